/*
 * Wraps the ICE library for online ICE mode: the constructor resolves the entry point,
 * AcquireLocked turns it into an I_YIce and its I_YIce_ICP for a chip name, and each public
 * operation takes the object's mutex, checks that the needed interface exists and maps the
 * library's result onto 1 or the operation's failure code. Connect takes the cross-process dongle
 * lock and keeps it until Disconnect, while CheckFirmware, GetFirmwareVersion and FreeRun hold it
 * only for their own call through CallLock. ExcludeDongle turns the dongle calls into failures
 * that neither take the lock nor call the library.
 */
#include "writers/ice/U812OnlineICECmd.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <thread>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "transport/DeviceOpen.h"

namespace bw {

namespace {
constexpr const char* kPort = "USB";

// The dongle's identity as the library addresses it.
std::string DongleLockName() {
    // Every process derives the same name from "burnwright-ice-USB", so runs on one machine meet
    // on one lock file.
    return platform::FileLock::NameFor(std::string("burnwright-ice-") + kPort) + ".lock";
}

// Takes the dongle's lock for one call that needs no connection and lets it
// go afterwards, unless the object already held it (a connection).
class CallLock {
public:
    // `alreadyHeld` is read before the lock is taken; when a connection already held it, the
    // destructor leaves it alone, otherwise it releases it on every return path, failures
    // included.
    CallLock(platform::FileLock& lock, bool alreadyHeld) : lock_(lock), release_(!alreadyHeld) {}
    ~CallLock() {
        if (release_)
            lock_.Release();
    }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

private:
    platform::FileLock& lock_;
    bool release_;
};

std::string Lower(std::string text) {
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
}  // namespace

CU812OnlineICECmd::CU812OnlineICECmd(int writerMode, const std::string& stationFolder,
                                     I_Prompt* prompt)
    : prompt_(prompt) {
    // With any other mode entry_ stays null, so every operation returns 0 without calling
    // anything.
    if (writerMode != 1 && writerMode != 2)
        return;
    libraryPath_ = platform::JoinPath(stationFolder, kLibraryName);
    if (!platform::FileExists(libraryPath_)) {
        Show(kMissingLibraryText);
        return;
    }
    std::string why;
    if (!library_.Open(libraryPath_, &why)) {
        // A library that exists but fails to load is only logged; unlike a missing file it shows
        // no message box.
        GetLogger()->Log("%s, %s", kLogError, "CU812OnlineICECmd::CU812OnlineICECmd", why.c_str());
        return;
    }
    entry_ = reinterpret_cast<LoadYIceFn>(library_.Symbol(kLoadYIceSymbol));
    if (!entry_)
        GetLogger()->Log("%s, %s has no %s", kLogError, "CU812OnlineICECmd::CU812OnlineICECmd",
                         libraryPath_.c_str(), kLoadYIceSymbol);
}

CU812OnlineICECmd::CU812OnlineICECmd(LoadYIceFn entry, I_Prompt* prompt)
    : prompt_(prompt), entry_(entry) {}

CU812OnlineICECmd::~CU812OnlineICECmd() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The interfaces are released before the library is closed, because their Release slot is
        // code inside the library.
        ReleaseLocked();
    }
    library_.Close();
    GetLogger()->Log("%s", kLogTrace, "CU812OnlineICECmd::~CU812OnlineICECmd");
}

void CU812OnlineICECmd::Show(const char* text) {
    GetLogger()->Log("%s, %s", kLogError, "CU812OnlineICECmd", text);
    if (prompt_)
        prompt_->Message(text, PromptIcon::Error);
}

void CU812OnlineICECmd::SetDongleLockFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    lockFolder_ = folder;
}

void CU812OnlineICECmd::ExcludeDongle() {
    std::lock_guard<std::mutex> lock(mutex_);
    excluded_ = true;
}

bool CU812OnlineICECmd::dongleBusy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return busy_;
}

bool CU812OnlineICECmd::LockDongleLocked(uint32_t waitMs) {
    // busy_ is cleared on every attempt, so dongleBusy() reflects only the latest call that needed
    // the dongle.
    busy_ = false;
    if (dongleLock_.held())
        return true;
    const std::string folder =
        lockFolder_.empty() ? platform::FileLock::SharedFolder() : lockFolder_;
    // With waitMs 0 the deadline is already reached, so a busy lock is tried exactly once before
    // busy_ is set.
    const auto deadline = platform::Clock::Now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        std::string why;
        auto r = dongleLock_.LockShared(folder, DongleLockName(), &why);
        if (r == platform::FileLock::Result::Locked)
            return true;
        // A lock that cannot be taken at all is not a busy dongle: busy_ stays false and the
        // caller reports its own failure code.
        if (r == platform::FileLock::Result::Failed) {
            // Without the lock two runs could drive one dongle: refuse.
            GetLogger()->Log("%s, %s", kLogError, "CU812OnlineICECmd::LockDongle", why.c_str());
            return false;
        }
        if (platform::Clock::Now() >= deadline) {
            busy_ = true;
            GetLogger()->Log("%s, %s", kLogError, "CU812OnlineICECmd::LockDongle", why.c_str());
            return false;
        }
        std::this_thread::sleep_for(platform::Clock::Limit(kDeviceLockPollMs));
    }
}

std::string CU812OnlineICECmd::chipName() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return chip_;
}

void CU812OnlineICECmd::SetProgress(const YIceProgress* progress) {
    std::lock_guard<std::mutex> lock(mutex_);
    progress_ = progress;
}

void CU812OnlineICECmd::ReleaseLocked() {
    if (yice_)
        yice_->Release();
    yice_ = nullptr;
    icp_ = nullptr;
}

bool CU812OnlineICECmd::AcquireLocked(const std::string& chip) {
    // A different chip name discards both interfaces, so a fresh I_YIce is created for the new
    // chip.
    if (chip != chip_)
        ReleaseLocked();
    if (yice_ && icp_)
        return true;
    // chip_ is recorded before the entry check, so chipName() names the requested chip even when
    // acquisition fails.
    chip_ = chip;
    if (!entry_)
        return false;
    // An I_YIce kept from an earlier call is reused; only the ICP interface is asked for again.
    if (!yice_) {
        I_YIce* yice = nullptr;
        if (entry_(&yice, chip.c_str()) < 0 || !yice) {
            Show(kNoYIceText);
            return false;
        }
        yice_ = yice;
    }
    void* icp = nullptr;
    if (yice_->QueryInterface(kYIceInterfaceIcp, &icp) < 0 || !icp) {
        Show(kNoYIceIcpText);
        return false;
    }
    icp_ = static_cast<I_YIce_ICP*>(icp);
    return true;
}

void CU812OnlineICECmd::ProgressLocked() {
    // The progress pointer is handed over before each operation, so a SetProgress call takes
    // effect at the next operation.
    icp_->SetProgress(progress_);
}

uint32_t CU812OnlineICECmd::Connect(const std::string& chip) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!entry_)
        return 0;
    // An excluded dongle fails the connection without taking the lock or calling the library.
    if (excluded_)
        return kConnectFailed;
    const uint32_t wait = static_cast<uint32_t>(platform::Clock::Limit(kDeviceLockWaitMs).count());
    if (!LockDongleLocked(wait))
        return busy_ ? kDongleBusy : kConnectFailed;
    // A connection kept from before is ended first, so connecting again does not stack
    // connections.
    if (yice_)
        yice_->Disconnect();
    if (!AcquireLocked(chip)) {
        // On any failure the dongle lock is given back, so it is held only across a successful
        // connection.
        dongleLock_.Release();
        return kConnectFailed;
    }
    std::array<char, kYIceTextSize> text{};
    uint32_t option = 0;
    if (yice_->Connect(kPort, chip.c_str(), text.data(), &option) < 0) {
        // The last byte is forced to NUL so the logged message stays terminated even if the
        // library filled all 256 bytes.
        text.back() = '\0';
        GetLogger()->Log("%s, %s: %s", kLogError, "CU812OnlineICECmd::Connect", chip.c_str(),
                         text.data());
        dongleLock_.Release();
        return kConnectFailed;
    }
    return 1;
}

uint32_t CU812OnlineICECmd::Disconnect() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without an I_YIce there is nothing to disconnect, but the lock is still released and 0
    // returned.
    if (!yice_) {
        dongleLock_.Release();
        return 0;
    }
    yice_->Disconnect();
    dongleLock_.Release();
    return 1;
}

uint32_t CU812OnlineICECmd::EraseAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!icp_)
        return 0;
    ProgressLocked();
    return icp_->EraseAll() < 0 ? kEraseAllFailed : 1;
}

uint32_t CU812OnlineICECmd::WriteFlash(const uint8_t* buffer, uint32_t length, uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!icp_)
        return 0;
    ProgressLocked();
    return icp_->WriteFlash(buffer, address, length) < 0 ? kWriteFlashFailed : 1;
}

uint32_t CU812OnlineICECmd::ReadFlash(uint8_t* buffer, uint32_t length, uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!icp_)
        return 0;
    ProgressLocked();
    return icp_->ReadFlash(buffer, address, length) < 0 ? kReadFlashFailed : 1;
}

uint32_t CU812OnlineICECmd::LoadPureData(const std::string& chip, const std::string& file,
                                         std::vector<uint8_t>& image) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Acquires interfaces without the dongle lock or a connection; the excluded flag is not
    // consulted here.
    if (!AcquireLocked(chip))
        return 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    // A null image with a nonzero length is refused; a null image of length 0 yields an empty
    // vector.
    if (icp_->LoadPureData(file.c_str(), &data, &length) < 0 || (!data && length > 0))
        return kLoadPureDataFailed;
    // The bytes are copied because the library's buffer is only valid until its next LoadPureData
    // or release.
    image.assign(data, data + length);
    return 1;
}

uint32_t CU812OnlineICECmd::LoadObjFile(const std::string& chip, const std::string& file,
                                        uint32_t& config) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!AcquireLocked(chip))
        return 0;
    // The extension test is a substring search on the lower-cased name: "A.OBJ" passes, and so
    // would any name containing ".obj" anywhere.
    if (!platform::FileExists(file) || Lower(file).find(".obj") == std::string::npos)
        return kLoadObjFileFailed;
    icp_->LoadObjFile(file.c_str(), &config);
    return 1;
}

uint32_t CU812OnlineICECmd::ReadConfig(uint32_t& config) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!icp_)
        return 0;
    ProgressLocked();
    return icp_->ReadConfig(&config) < 0 ? kReadConfigFailed : 1;
}

uint32_t CU812OnlineICECmd::WriteConfig(uint32_t config) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!icp_)
        return 0;
    ProgressLocked();
    return icp_->WriteConfig(config) < 0 ? kWriteConfigFailed : 1;
}

uint32_t CU812OnlineICECmd::GetChipConnectionID(uint32_t& id) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!icp_)
        return 0;
    ProgressLocked();
    return icp_->GetChipConnectionID(&id) < 0 ? kChipConnectionIdFailed : 1;
}

uint32_t CU812OnlineICECmd::SetSPIFlashParameter(uint32_t parameter) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!icp_)
        return 0;
    // No progress pointer is passed here and the library's result is ignored.
    icp_->SetSPIFlashParameter(parameter);
    return 1;
}

uint32_t CU812OnlineICECmd::WriteSPIFlash(const uint8_t* buffer, uint32_t length,
                                          uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!icp_)
        return 0;
    ProgressLocked();
    return icp_->WriteSPIFlash(buffer, address, length) < 0 ? kWriteSPIFlashFailed : 1;
}

uint32_t CU812OnlineICECmd::ReadSPIFlash(uint8_t* buffer, uint32_t length, uint32_t address) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!icp_)
        return 0;
    ProgressLocked();
    return icp_->ReadSPIFlash(buffer, address, length) < 0 ? kReadSPIFlashFailed : 1;
}

uint32_t CU812OnlineICECmd::CheckFirmware(const std::string& chip) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!entry_)
        return 0;
    if (excluded_)
        return kCheckFirmwareFailed;
    CallLock call(dongleLock_, dongleLock_.held());
    // A waitMs of 0 makes the check fail at once, with kCheckFirmwareFailed, when another run
    // holds the dongle.
    if (!LockDongleLocked(0))
        return kCheckFirmwareFailed;
    // Returning 0 here still releases the lock through CallLock.
    if (!AcquireLocked(chip))
        return 0;
    return icp_->CheckFirmware(kPort) < 0 ? kCheckFirmwareFailed : 1;
}

uint32_t CU812OnlineICECmd::GetFirmwareVersion(const std::string& chip, std::string& text,
                                               uint32_t& version, int32_t* dongleFound,
                                               int32_t* boardFound, int32_t* reserved1,
                                               int32_t* reserved2) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!entry_)
        return 0;
    if (excluded_) {
        if (dongleFound)
            *dongleFound = 0;
        if (boardFound)
            *boardFound = 0;
        return kFirmwareVersionFailed;
    }
    // A check does not wait for a dongle another run holds: it reports it busy.
    CallLock call(dongleLock_, dongleLock_.held());
    if (!LockDongleLocked(0))
        return kFirmwareVersionFailed;
    if (!AcquireLocked(chip))
        return 0;
    int32_t dongle = 0;
    int32_t board = 0;
    uint32_t found = 0;
    const int32_t result = icp_->GetFirmwareVersion(&dongle, &board, &found, reserved1, reserved2);
    // The two found flags are written even when the call fails, while `version` and `text` change
    // only on success.
    if (dongleFound)
        *dongleFound = dongle;
    if (boardFound)
        *boardFound = board;
    if (result != 0)
        return kFirmwareVersionFailed;
    version = found;
    text = found != 0 ? StrFormat("%.2X.%.2X.%.2X.%.2X", (found >> 24) & 0xFF, (found >> 16) & 0xFF,
                                  (found >> 8) & 0xFF, found & 0xFF)
                      : std::string();
    return 1;
}

uint32_t CU812OnlineICECmd::EnableLDO33() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Needs an I_YIce obtained earlier by an acquiring call; it takes no dongle lock and ignores
    // the excluded flag.
    if (!yice_)
        return 0;
    YIceRegisterWrite block;
    block.Address = 0x10000000;
    block.Value = 0xFAF;
    block.Count = 1;
    block.Width = 2;
    return yice_->WriteRegister(&block) < 0 ? kEnableLDO33Failed : 1;
}

uint32_t CU812OnlineICECmd::FreeRun(const std::string& chip, uint32_t parameter) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!entry_)
        return 0;
    if (excluded_)
        return kFreeRunFailed;
    CallLock call(dongleLock_, dongleLock_.held());
    const uint32_t wait = static_cast<uint32_t>(platform::Clock::Limit(kDeviceLockWaitMs).count());
    // Unlike the two checks, FreeRun waits for the dongle like Connect and reports kDongleBusy
    // when it stays held.
    if (!LockDongleLocked(wait))
        return busy_ ? kDongleBusy : kFreeRunFailed;
    if (!AcquireLocked(chip))
        return 0;
    return yice_->Control(kYIceControlFreeRun, parameter) < 0 ? kFreeRunFailed : 1;
}

}  // namespace bw
