#include "workflows/icp/DialogWriterForU812ICPWriter.h"
#include "workflows/icp/IcpPageParts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

#include "config/ObjFile.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/Console.h"
#include "platform/Paths.h"
#include "platform/PrivateFolder.h"
#include "platform/PrivateProfile.h"
#include "platform/StopSignals.h"
#include "platform/SystemError.h"

namespace bw {
namespace {

using namespace icp_page;
using platform::Clock;

bool EndsWithObj(const std::string& path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    return lower.find(".obj") != std::string::npos;
}

}  // namespace

// ---- probes for the compatibility check ----

class CDialogWriterForU812ICPWriter::DongleProbe : public IcpTargetProbe {
public:
    explicit DongleProbe(CU812OnlineICPCmd& icp) : icp_(icp) {}
    int GetCID(uint32_t& cid) override { return icp_.GetCID(cid) == 1 ? 1 : 0; }
    int GetPDID(uint32_t& pdid) override { return icp_.GetPDID(pdid) == 1 ? 1 : 0; }

private:
    CU812OnlineICPCmd& icp_;
};

class CDialogWriterForU812ICPWriter::IceProbe : public IcpTargetProbe {
public:
    explicit IceProbe(CU812OnlineICECmd& ice) : ice_(ice) {}
    int GetCID(uint32_t&) override { return 0; }  // the ICE library has no board CID
    int GetPDID(uint32_t& pdid) override { return ice_.GetChipConnectionID(pdid) == 1 ? 1 : 0; }

private:
    CU812OnlineICECmd& ice_;
};

// ---- construction ----

CDialogWriterForU812ICPWriter::CDialogWriterForU812ICPWriter(IcpPageEnvironment env)
    : env_(std::move(env)),
      icp_(env_.buses, env_.consoleMode, env_.console, env_.settings->Paths.diagIni,
           env_.settings->Paths.exeFolder, env_.prompt),
      offline_(env_.buses, env_.consoleMode, env_.console),
      ice_(env_.settings->Mode, env_.settings->Paths.exeFolder, env_.prompt),
      shmWatcher_(flags_, CShareMemory::kDefaultName,
                  [this](const std::string& text) {
                      Console(StrFormat("%s %s %s", "Warning:", text.c_str(), "\r\n"));
                  }),
      fileWatcher_(flags_, env_.settings->Paths.interruptIni),
      worker_([this] { WorkerStep(); }) {
    uint32_t loop = 1;
    worker_.SetLoop(&loop);
    ice_.SetDongleLockFolder(env_.buses.lockFolder);
    if (!env_.buses.writer.empty())
        ice_.ExcludeDongle();  // the chosen writer is a dongle of the buses
    options_.MiddleDataDirectory = env_.settings->Paths.storeFolder;
    options_.ConsoleMode = env_.consoleMode ? 1 : 0;
}

CDialogWriterForU812ICPWriter::~CDialogWriterForU812ICPWriter() {
    StopAll();
}

// ---- Start ----

std::string CDialogWriterForU812ICPWriter::StartRefusal(const IcpRunOptions& options) const {
    IcpPageSnapshot s = Snapshot();
    if (s.bFindDongle != 1 || (s.bFindBoard != 1 && m_ICPMode.load() != kModeOffline))
        return "Please check device exists.";
    if (options.LimitEnabled == 1 && (options.LimitCount < 1 || options.LimitCount > 4294967294LL))
        return StrFormat("Limit Number Range 1 ~ %u", 4294967294u);
    return {};
}

int CDialogWriterForU812ICPWriter::OnStart(const IcpRunOptions& options) {
    std::lock_guard<std::mutex> lock(StartLock);
    std::string refusal = StartRefusal(options);
    if (!refusal.empty()) {
        if (env_.prompt)
            env_.prompt->Message(refusal, PromptIcon::Error);
        return 0;
    }
    SetRunOptions(options);
    PendingCommand.store(kCmdRun);
    return 1;
}

void CDialogWriterForU812ICPWriter::SetRunOptions(const IcpRunOptions& options) {
    options_ = options;
    if (options_.MiddleDataDirectory.empty())
        options_.MiddleDataDirectory = env_.settings->Paths.storeFolder;
    options_.ConsoleMode = env_.consoleMode ? 1 : 0;
    flags_.SetEnabled(options_.EnableInterrupt == 1);
}

void CDialogWriterForU812ICPWriter::SetICPMode(int mode) {
    m_ICPMode.store(mode);
    GetLogger()->Log("%s: mode = %d", kLogTrace, Fn("SetICPMode").c_str(), mode);
}

// ---- worker and watchers ----

bool CDialogWriterForU812ICPWriter::StartWorker() {
    return worker_.Start();
}

int CDialogWriterForU812ICPWriter::StopWorker(const CManageThread::PumpHook& pump) {
    return worker_.Stop(pump);
}

void CDialogWriterForU812ICPWriter::WorkerStep() {
    switch (PendingCommand.load()) {
        case kCmdIdle:
            // Idle: a fixed pause, but never a busy loop when pauses are scaled away.
            std::this_thread::sleep_for(Clock::Limit(500));
            break;
        case kCmdCheckDevice:
            CheckFirmwareOnlyThread();
            CheckDevice();
            std::this_thread::sleep_for(Clock::Limit(2000));
            break;
        case kCmdCheckFirmware:
            PendingCommand.store(kCmdCheckDevice);
            lastRunResult_.store(CheckFirmwareOnlyThread());
            break;
        case kCmdRun:
            PendingCommand.store(kCmdCheckDevice);
            RunDispatcher();
            break;
        case kCmdUpload:
            PendingCommand.store(kCmdCheckDevice);
            UploadDispatcher();
            break;
        case kCmdTest:
            PendingCommand.store(kCmdCheckDevice);
            break;
        default:
            std::this_thread::sleep_for(Clock::Limit(500));
            break;
    }
}

void CDialogWriterForU812ICPWriter::StartInterruptWatchers() {
    flags_.SetEnabled(true);
    shmWatcher_.Start();
    fileWatcher_.Start();
}

void CDialogWriterForU812ICPWriter::StopAll() {
    auto log = GetLogger();
    worker_.Stop();
    log->Log("%s: worker stopped", kLogTrace, Fn("StopAll").c_str());
    shmWatcher_.Stop();
    log->Log("%s: shared memory watcher stopped", kLogTrace, Fn("StopAll").c_str());
    fileWatcher_.Stop();
    log->Log("%s: interrupt file watcher stopped", kLogTrace, Fn("StopAll").c_str());
    const StationPaths& paths = env_.settings->Paths;
    if (env_.windowInstance == 1 && platform::FileExists(paths.diagIni)) {
        log->Log("Write UpgradeFWFlag %d", kLogDebug, 1);
        platform::PrivateProfile::WriteString("U812", "UpgradeFWFlag", "1", paths.diagIni);
    }
    if (platform::FileExists(paths.interruptIni))
        platform::PrivateProfile::WriteString("Interrupt", "IsInterrupt", "0", paths.interruptIni);
}

// ---- status and progress ----

IcpPageSnapshot CDialogWriterForU812ICPWriter::Snapshot() const {
    std::lock_guard<std::mutex> lock(stateMutex_);
    return state_;
}

void CDialogWriterForU812ICPWriter::Console(const std::string& line) const {
    if (env_.consoleMode && env_.console)
        env_.console(line);
}

void CDialogWriterForU812ICPWriter::ShowStatus(const std::string& text, bool ok) {
    bool changed;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        changed = state_.StatusText != text;
        state_.StatusText = text;
    }
    if (env_.consoleMode) {
        if (!text.empty())
            Console(StrFormat(
                "%s %s %s", ok ? "Information:" : "Error:", EscapeControls(text).c_str(), "\r\n"));
    } else if (changed && env_.observer) {
        env_.observer->OnStatusRepaint();
    }
}

void CDialogWriterForU812ICPWriter::ShowProgress(int percent) {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_.ProgressVisible = true;
        if (percent == state_.LastPercent)
            return;
        state_.LastPercent = percent;
        state_.PercentText = StrFormat("%d %%", percent);
    }
    if (env_.consoleMode) {
        Console(StrFormat("%s %s %s", "Progress:", StrFormat("%d %%", percent).c_str(), "\r\n"));
    } else if (env_.observer) {
        env_.observer->OnProgress(percent);
        env_.observer->OnStatusRepaint();
    }
}

void CDialogWriterForU812ICPWriter::HideProgress() {
    std::lock_guard<std::mutex> lock(stateMutex_);
    state_.ProgressVisible = false;
}

void CDialogWriterForU812ICPWriter::SetColour(unsigned colour) {
    if (env_.consoleMode)
        return;
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_.StatusColour = colour;
    }
    if (env_.observer)
        env_.observer->OnStatusRepaint();
}

// ---- helpers ----

std::string CDialogWriterForU812ICPWriter::IceChipName() const {
    return chip().MapTo.empty() ? chip().ChipName : chip().MapTo;
}

int CDialogWriterForU812ICPWriter::BoardFamily() const {
    uint32_t series = chip().SeriesEnum;
    if (series == 0x900005 || series == 0x900006)
        return 1;  // UZW
    if (series == 0x900007)
        return 3;  // UZJ
    return 0;      // U812
}

IcpCompatibilityCheck CDialogWriterForU812ICPWriter::MakeCheck() const {
    IcpCheckSettings settings{env_.settings->SkipDownloadCheck, env_.settings->CompatibleMode};
    return IcpCompatibilityCheck(options_, settings, *env_.chips, chip(), BoardPartNumber);
}

bool CDialogWriterForU812ICPWriter::Interrupted() const {
    // Ctrl-C or a stop request of the system ends the run like the external
    // interrupt: after the current block, with the device closed and unlocked.
    if (platform::StopSignals::Received() != 0)
        return true;
    return options_.EnableInterrupt == 1 && flags_.IsInterrupted();
}

bool CDialogWriterForU812ICPWriter::LoadPureData(const std::string& path,
                                                 std::vector<uint8_t>& image) {
    image.clear();
    if (ice_.HasLibrary())
        return ice_.LoadPureData(IceChipName(), path, image) == 1;
    // Without the ICE library the page reads the image itself: the image of an
    // object file, or the raw bytes of any other file.
    if (EndsWithObj(path)) {
        ParsedObj obj;
        if (!ReadObjectFile(path, obj))
            return false;
        image = std::move(obj.Image);
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

uint32_t CDialogWriterForU812ICPWriter::ConfigurationWord() {
    uint32_t low = static_cast<uint32_t>(options_.UserConfigLow[0]) |
                   (static_cast<uint32_t>(options_.UserConfigLow[1]) << 8);
    uint32_t word = 0xFFFF0000u | low;
    if (EndsWithObj(options_.FlashFilePath)) {
        uint32_t fromObj = 0;
        bool ok = false;
        if (ice_.HasLibrary()) {
            ok = ice_.LoadObjFile(IceChipName(), options_.FlashFilePath, fromObj) == 1;
        } else {
            ParsedObj obj;
            ok = ReadObjectFile(options_.FlashFilePath, obj);
            if (ok)
                fromObj = obj.ConfigWord;
        }
        if (ok)
            word = fromObj;
    }
    return word;
}

int CDialogWriterForU812ICPWriter::OpenMiddleFile(const char* name) {
    if (options_.StoreMiddleData != 1)
        return -1;
    std::string folder = options_.MiddleDataDirectory;
    if (folder.empty())
        return -1;
    // A fresh file put in place at once: a link or another run's file under
    // the name is replaced, never written through or into.
    platform::PrivateFolder dir(folder, true);
    platform::PrivateFile fresh(dir, name);
    if (!fresh.ok() || !fresh.Commit()) {
        // The step goes on without a middle file.
        GetLogger()->Log("%s: %s", kLogError, Fn("OpenMiddleFile").c_str(), fresh.error().c_str());
        return -1;
    }
    return fresh.Release();
}

// ---- the run dispatcher and the frame ----

int CDialogWriterForU812ICPWriter::DispatchLocked(const std::function<int()>& byMode) {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        state_.LastPercent = -1;
        state_.StatusText.clear();
        state_.ProgressVisible = false;
    }
    std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
    int result = 0;
    if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
        ShowStatus(kBusyText, false);
        HideProgress();
    } else {
        result = byMode();
    }
    lastRunResult_.store(result);
    if (env_.observer)
        env_.observer->OnProcessEnded(result);
    return result;
}

int CDialogWriterForU812ICPWriter::RunDispatcher() {
    return DispatchLocked([this] {
        switch (m_ICPMode.load()) {
            case kModeOnlineIce:
                return ProcessOnlineICEThread();
            case kModeOnlineIcp:
                ice_.CheckFirmware(IceChipName());  // its result does not steer the run
                return ProcessOnlineICPThread();
            default:
                return ProcessOfflineICPThread();
        }
    });
}

int CDialogWriterForU812ICPWriter::RunFrame(
    const char* function, bool (CDialogWriterForU812ICPWriter::*open)(std::string&),
    void (CDialogWriterForU812ICPWriter::*close)(),
    int (CDialogWriterForU812ICPWriter::*steps)(std::string&)) {
    auto log = GetLogger();
    std::string fn = Fn(function);
    log->Log("%s: enter", kLogTrace, fn.c_str());
    if (env_.observer)
        env_.observer->OnControlsBusy(true);
    SetColour(kStatusColourOk);

    int result = 0;
    std::string text;
    pausePending_ = false;
    if ((this->*open)(text)) {
        auto start = Clock::Now();
        if ((this->*steps)(text) == 1) {
            double seconds =
                std::chrono::duration<double, std::milli>(Clock::Now() - start).count() / 1000.0;
            HideProgress();
            ShowStatus(StrFormat("All Process Success...%.3f sec", seconds), true);
            result = 1;
        }
    } else {
        ShowStatus(text, false);
        if (!openNote_.empty())
            Console(StrFormat("%s %s %s", "Information:", openNote_.c_str(), "\r\n"));
    }
    HideProgress();
    (this->*close)();
    checkedFlash_ = {};
    checkedSpiFlash_ = {};
    SetColour(result == 1 ? kStatusColourOk : kStatusColourFail);
    if (env_.observer)
        env_.observer->OnControlsBusy(false);
    log->Log("%s: exit %d", kLogTrace, fn.c_str(), result);
    return result;
}

bool CDialogWriterForU812ICPWriter::Step(int result, const std::string& text) {
    HideProgress();
    if (!text.empty())
        ShowStatus(text, result == 1);
    if (result != 1) {
        if (text.empty())
            ShowStatus("Process Fail!!!", false);
        return false;
    }
    pausePending_ = true;
    return true;
}

void CDialogWriterForU812ICPWriter::PauseBeforeStep() {
    if (pausePending_)
        Clock::Sleep(env_.settings->StepPauseMs);
    pausePending_ = false;
}

bool CDialogWriterForU812ICPWriter::RunStep(
    int (CDialogWriterForU812ICPWriter::*step)(std::string&), std::string& text) {
    PauseBeforeStep();
    // Between steps too: an interrupt that came during the pause must not
    // let the next step (an erase, say) begin.
    if (Interrupted()) {
        text = kInterruptText;
        return Step(0, text);
    }
    return Step((this->*step)(text), text);
}

bool CDialogWriterForU812ICPWriter::OpenIcp(std::string& text) {
    openNote_.clear();
    if (icp_.OpenDevice() != 1) {
        // Another run (this process or another) holds the dongle: it was
        // waited for as long as the page's own lock and is left untouched.
        if (icp_.deviceBusy()) {
            text = kBusyText;
        } else {
            text = "Open Device Fail!!!";
            openNote_ = icp_.notFoundText();
        }
        return false;
    }
    IcpInterface = static_cast<int>(icp_.transportMode());
    return true;
}

void CDialogWriterForU812ICPWriter::CloseIcp() {
    icp_.CloseDevice();
}

bool CDialogWriterForU812ICPWriter::OpenIce(std::string& text) {
    openNote_.clear();
    const uint32_t connected = ice_.Connect(IceChipName());
    if (connected == CU812OnlineICECmd::kDongleBusy) {
        text = kBusyText;  // another run has the ICE dongle
        return false;
    }
    if (connected != 1) {
        text = StrFormat(
            "Forbidden: You are downloading a %s obj file, but the download target chip %s is "
            "not compatible with this obj file.",
            chip().ChipName.c_str(), BoardPartNumber.c_str());
        return false;
    }
    return true;
}

void CDialogWriterForU812ICPWriter::CloseIce() {
    ice_.Disconnect();
}

int CDialogWriterForU812ICPWriter::ProcessOnlineICPThread() {
    return RunFrame("ProcessOnlineICPThread", &CDialogWriterForU812ICPWriter::OpenIcp,
                    &CDialogWriterForU812ICPWriter::CloseIcp,
                    &CDialogWriterForU812ICPWriter::IcpSteps);
}

int CDialogWriterForU812ICPWriter::ProcessOnlineICEThread() {
    return RunFrame("ProcessOnlineICEThread", &CDialogWriterForU812ICPWriter::OpenIce,
                    &CDialogWriterForU812ICPWriter::CloseIce,
                    &CDialogWriterForU812ICPWriter::IceSteps);
}

int CDialogWriterForU812ICPWriter::IcpSteps(std::string& text) {
    using Self = CDialogWriterForU812ICPWriter;
    DongleProbe probe(icp_);
    if (MakeCheck().IsSuitableBodyNameOnlineMode(kModeOnlineIcp, probe, text) != 1) {
        ShowStatus(text, false);
        // Say why the identity could not be read (a busy or refusing dongle).
        if ((text == "Read PDID Fail" || text == "Read CID Fail") && !icp_.lastText().empty())
            Console(
                StrFormat("%s %s. %s", "Error:", EscapeControls(icp_.lastText()).c_str(), "\r\n"));
        return 0;
    }
    GetLogger()->Log("%s:%s", kLogTrace, Fn("ProcessOnlineICPThread").c_str(), text.c_str());
    if (CheckImagesBeforeErase(text) != 1)
        return 0;
    pausePending_ = true;
    const IcpRunOptions& o = options_;
    if (o.EraseEnabled && !RunStep(&Self::EraseWholeChipAndBlankCheck, text))
        return 0;
    if (o.ProgramEnabled && !RunStep(&Self::ProgramFlash, text))
        return 0;
    if (o.VerifyEnabled && !RunStep(&Self::VerifyFlash, text))
        return 0;
    if (o.IncreaseNumberEnabled && !IncreaseNumberSteps(text))
        return 0;
    if (o.ProgramEnabled && !RunStep(&Self::ProgramConfiguration, text))
        return 0;
    if (o.VerifyEnabled && !RunStep(&Self::VerifyConfiguration, text))
        return 0;
    return 1;
}

int CDialogWriterForU812ICPWriter::IceSteps(std::string& text) {
    using Self = CDialogWriterForU812ICPWriter;
    IceProbe probe(ice_);
    if (MakeCheck().IsSuitableBodyNameOnlineMode(kModeOnlineIce, probe, text) != 1) {
        ShowStatus(text, false);
        return 0;
    }
    if (!text.empty()) {
        ShowStatus(text, true);
        GetLogger()->Log("%s:%s", kLogTrace, Fn("ProcessOnlineICEThread").c_str(), text.c_str());
    }
    const IcpRunOptions& o = options_;
    if (!o.ProgramEnabled && !o.VerifyEnabled && !o.EraseEnabled)
        return 1;
    if (CheckImagesBeforeErase(text) != 1)
        return 0;
    pausePending_ = true;
    if (o.EraseEnabled && o.FlashFileEnabled && !RunStep(&Self::EraseAllFlashICE, text))
        return 0;
    if (!RunStep(&Self::EnableLDO33, text))
        return 0;
    if (o.ProgramEnabled && o.FlashFileEnabled && !RunStep(&Self::ProgramFlash, text))
        return 0;
    if (o.VerifyEnabled && o.FlashFileEnabled && !RunStep(&Self::VerifyFlash, text))
        return 0;
    if (o.IncreaseNumberEnabled && !IncreaseNumberSteps(text))
        return 0;
    if (o.ProgramEnabled && o.SPIFlashFileEnabled && !RunStep(&Self::ProgramSPIFlash, text))
        return 0;
    if (o.VerifyEnabled && o.SPIFlashFileEnabled && !RunStep(&Self::VerifySPIFlash, text))
        return 0;
    if (o.ProgramEnabled && o.FlashFileEnabled && !RunStep(&Self::ProgramConfiguration, text))
        return 0;
    if (o.VerifyEnabled && o.FlashFileEnabled && !RunStep(&Self::VerifyConfiguration, text))
        return 0;
    return 1;
}

int CDialogWriterForU812ICPWriter::EnableLDO33(std::string& text) {
    bool ldo = ice_.EnableLDO33() == 1;
    text = ldo ? "Enable LDO33 Success!!!" : "Enable LDO33 Fail!!!";
    return ldo ? 1 : 0;
}

int CDialogWriterForU812ICPWriter::IncreaseNumberSteps(std::string& text) {
    uint32_t address = 0;
    PauseBeforeStep();
    if (MakeCheck().GetIncreaseNumberAddress(options_.IncreaseNumberOffset, address, text) != 1) {
        Step(0, text);
        return 0;
    }
    if (!Step(1, text))
        return 0;
    increaseNumberAddress_ = address;
    if (!RunStep(&CDialogWriterForU812ICPWriter::ProgramIncreaseNumberStep, text))
        return 0;
    if (!RunStep(&CDialogWriterForU812ICPWriter::VerifyIncreaseNumberStep, text))
        return 0;
    return 1;
}

int CDialogWriterForU812ICPWriter::ProgramIncreaseNumberStep(std::string& text) {
    return ProgramIncreaseNumber(increaseNumberAddress_, text);
}

int CDialogWriterForU812ICPWriter::VerifyIncreaseNumberStep(std::string& text) {
    return VerifyIncreaseNumber(increaseNumberAddress_, text);
}

// ---- steps ----

int CDialogWriterForU812ICPWriter::EraseWholeChipAndBlankCheck(std::string& text) {
    ShowStatus("Erase Whole Chip...");
    if (icp_.EraseWholeChip() != 1) {
        text = icp_.lastText().empty() ? "Flash Whole Chip Erase Fail!!!" : icp_.lastText();
        return 0;
    }
    ShowStatus("Blank Check...");
    ShowProgress(0);
    const uint32_t total = chip().ApRomSize;
    std::vector<uint8_t> block(kBlockSize);
    for (uint32_t done = 0; done < total;) {
        uint32_t n = std::min(kBlockSize, total - done);
        if (icp_.UploadICP(block.data(), n, done) != 1) {
            text = StrFormat("UploadICP Fail Address:0x%.8X Size:0x%.8X", done, n);
            return 0;
        }
        if (std::any_of(block.begin(), block.begin() + n, [](uint8_t b) { return b != 0xFF; })) {
            text = StrFormat("Blank Check Fail Address:0x%.8X Size:0x%.8X", done, n);
            return 0;
        }
        done += n;
        ShowProgress(static_cast<int>(uint64_t(done) * 100 / total));
        if (Interrupted()) {
            text = kInterruptText;
            return 0;
        }
    }
    text = "Blank Check Success!!!";
    return 1;
}

int CDialogWriterForU812ICPWriter::EraseAllFlashICE(std::string& text) {
    ShowStatus("Erasing Start...");
    if (ice_.EraseAll() != 1) {
        text = "Erasing All Flash Fail!!!";
        return 0;
    }
    if (Interrupted()) {
        text = kInterruptText;
        return 0;
    }
    ShowStatus("Erasing End...");
    text.clear();  // "Erasing End..." is the step's last word
    return 1;
}

CDialogWriterForU812ICPWriter::BlockTarget CDialogWriterForU812ICPWriter::FlashTarget() {
    bool ice = m_ICPMode.load() == kModeOnlineIce;
    BlockTarget t{"Flash",
                  options_.FlashFileEnabled == 1,
                  options_.FlashFilePath,
                  chip().ApRomSize,
                  ice ? "Temp_OnlineICEFlash.bin" : "Temp_OnlineICPFlash.bin",
                  true,
                  {},
                  {},
                  {},
                  {},
                  {},
                  {}};
    if (ice) {
        t.write = [this](const uint8_t* d, uint32_t n, uint32_t a) {
            return ice_.WriteFlash(d, n, a) == 1;
        };
        t.read = [this](uint8_t* d, uint32_t n, uint32_t a) {
            return ice_.ReadFlash(d, n, a) == 1;
        };
        t.writeFailed = [](uint32_t, uint32_t) { return std::string("Flash Programming Fail!!!"); };
        t.readFailed = [](uint32_t, uint32_t) { return std::string("Flash Read Fail!!!"); };
        t.differs = [](uint32_t, uint32_t) { return std::string("Flash Verifying Fail!!!"); };
    } else {
        t.write = [this](const uint8_t* d, uint32_t n, uint32_t a) {
            return icp_.DownloadICP(d, a, n) == 1;
        };
        t.read = [this](uint8_t* d, uint32_t n, uint32_t a) {
            return icp_.UploadICP(d, n, a) == 1;
        };
        t.writeFailed = [](uint32_t a, uint32_t n) {
            return StrFormat("DownloadICP Fail Address:0x%X, Size:0x%X", a, n);
        };
        t.readFailed = [](uint32_t a, uint32_t n) {
            return StrFormat("UploadICP Fail, Address:0x%X, Size:0x%X", a, n);
        };
        t.differs = [](uint32_t a, uint32_t n) {
            return StrFormat("Flash Verifying Fail, Address:0x%X, Size:0x%X", a, n);
        };
    }
    return t;
}

CDialogWriterForU812ICPWriter::BlockTarget CDialogWriterForU812ICPWriter::SpiFlashTarget() {
    BlockTarget t{
        "SPIFlash",
        options_.SPIFlashFileEnabled == 1,
        options_.SPIFlashFilePath,
        0,
        "Temp_OnlineICESPIFlash.bin",
        false,
        [this](const uint8_t* d, uint32_t n, uint32_t a) {
            return ice_.WriteSPIFlash(d, n, a) == 1;
        },
        [this](uint8_t* d, uint32_t n, uint32_t a) { return ice_.ReadSPIFlash(d, n, a) == 1; },
        [](uint32_t, uint32_t) { return std::string("SPIFlash Programming Fail!!!"); },
        [](uint32_t, uint32_t) { return std::string("SPIFlash Read Fail!!!"); },
        [](uint32_t, uint32_t) { return std::string("SPIFlash Verifying Fail!!!"); },
        [this] { ice_.SetSPIFlashParameter(chip().SPIFlashID); }};
    return t;
}

const CDialogWriterForU812ICPWriter::CheckedImage& CDialogWriterForU812ICPWriter::CheckedImageOf(
    const BlockTarget& t) const {
    return std::strcmp(t.label, "Flash") == 0 ? checkedFlash_ : checkedSpiFlash_;
}

int CDialogWriterForU812ICPWriter::LoadImage(const BlockTarget& t, std::vector<uint8_t>& image,
                                             std::string& text, std::string& why) {
    image.clear();
    why.clear();
    if (!platform::FileExists(t.path)) {
        text = StrFormat("%s File is not exist!!!", t.label);
        why = StrFormat("the file \"%s\" cannot be found", t.path.c_str());
        return 0;
    }
    if (!LoadPureData(t.path, image)) {
        text = StrFormat("Load %s Pure Data Fail!!!", t.label);
        // Say which check failed: our own reading of the file knows the reason.
        std::string reason;
        if (EndsWithObj(t.path)) {
            ParsedObj obj;
            if (!ReadObjectFile(t.path, obj, &reason))
                why = StrFormat("the object file \"%s\" is refused: %s", t.path.c_str(),
                                reason.c_str());
        } else {
            std::ifstream in(t.path, std::ios::binary);
            if (!in)
                why = StrFormat("the file \"%s\" cannot be read: %s", t.path.c_str(),
                                platform::LastSystemErrorText().c_str());
        }
        if (why.empty())
            why = StrFormat("the image of \"%s\" could not be loaded for %s", t.path.c_str(),
                            IceChipName().c_str());
        return 0;
    }
    if (t.sizeLimit != 0 && image.size() > t.sizeLimit) {
        text = StrFormat("Load %s Pure Data Fail!!!", t.label);
        why = StrFormat("the image of \"%s\" holds %zu bytes, more than the %u bytes of %s",
                        t.path.c_str(), image.size(), t.sizeLimit, chip().ChipName.c_str());
        image.clear();
        return 0;
    }
    return 1;
}

int CDialogWriterForU812ICPWriter::CheckImagesBeforeErase(std::string& text) {
    checkedFlash_ = {};
    checkedSpiFlash_ = {};
    const bool uses = options_.ProgramEnabled == 1 || options_.VerifyEnabled == 1;
    const int mode = m_ICPMode.load();
    struct Slot {
        BlockTarget target;
        CheckedImage* image;
    };
    std::vector<Slot> slots;
    // Offline, the flash image only goes into the image that programming
    // builds; verifying alone compares the first SPI flash only.
    const bool flashUsed = mode == kModeOffline ? options_.ProgramEnabled == 1 : uses;
    if (flashUsed && options_.FlashFileEnabled == 1)
        slots.push_back({FlashTarget(), &checkedFlash_});
    if (uses && mode == kModeOnlineIce && options_.SPIFlashFileEnabled == 1)
        slots.push_back({SpiFlashTarget(), &checkedSpiFlash_});
    if (uses && mode == kModeOffline && options_.SPIFlashFileEnabled == 1)
        slots.push_back({OfflineSpiFlash1Target(), &checkedSpiFlash_});
    for (Slot& slot : slots) {
        std::string why;
        if (LoadImage(slot.target, slot.image->bytes, text, why) != 1) {
            ShowStatus(text, false);
            Console(StrFormat("%s %s; nothing was erased or written. %s",
                              "Error:", EscapeControls(why).c_str(), "\r\n"));
            GetLogger()->Log("%s: %s", kLogError, Fn("CheckImagesBeforeErase").c_str(),
                             why.c_str());
            checkedFlash_ = {};
            checkedSpiFlash_ = {};
            return 0;
        }
        slot.image->loaded = true;
    }
    return 1;
}

int CDialogWriterForU812ICPWriter::ProgramBlocks(const BlockTarget& t, std::string& text) {
    text.clear();
    if (!t.enabled)
        return 1;
    const CheckedImage& checked = CheckedImageOf(t);
    if (!checked.loaded && !platform::FileExists(t.path)) {
        text = StrFormat("%s File is not exist!!!", t.label);
        return 0;
    }
    HideProgress();
    ShowStatus(StrFormat("Load %s Pure Data...", t.label));
    std::vector<uint8_t> loaded;
    std::string why;
    if (!checked.loaded && LoadImage(t, loaded, text, why) != 1) {
        if (!why.empty())
            Console(StrFormat("%s %s %s", "Error:", EscapeControls(why).c_str(), "\r\n"));
        return 0;
    }
    const std::vector<uint8_t>& image = checked.loaded ? checked.bytes : loaded;
    if (t.beforeProgramming)
        t.beforeProgramming();
    MiddleFile middle(OpenMiddleFile(t.middleName));
    ShowStatus(StrFormat("%s Programming...", t.label));
    ShowProgress(0);
    const uint32_t total = static_cast<uint32_t>(image.size());
    for (uint32_t done = 0; done < total;) {
        uint32_t n = std::min(kBlockSize, total - done);
        const uint8_t* data = image.data() + done;
        if (!t.write(data, n, done)) {
            text = t.writeFailed(done, n);
            return 0;
        }
        if (!middle.Write(data, n)) {
            text = StrFormat("%s Write Middle File Fail!!!", t.label);
            return 0;
        }
        done += n;
        ShowProgress(static_cast<int>(uint64_t(done) * 100 / total));
        if (t.interruptWhileProgramming && Interrupted()) {
            text = kInterruptText;
            return 0;
        }
    }
    HideProgress();
    text = StrFormat("%s Programming Success!!!", t.label);
    return 1;
}

int CDialogWriterForU812ICPWriter::VerifyBlocks(const BlockTarget& t, std::string& text) {
    text.clear();
    if (!t.enabled)
        return 1;
    const CheckedImage& checked = CheckedImageOf(t);
    if (!checked.loaded && !platform::FileExists(t.path)) {
        text = StrFormat("%s File is not exist!!!", t.label);
        return 0;
    }
    // The image checked before the erase is what was programmed; compare
    // the chip with it, not with a file that may have changed since.
    std::vector<uint8_t> loaded;
    if (!checked.loaded && !LoadPureData(t.path, loaded)) {
        text = StrFormat("Load %s Pure Data Fail!!!", t.label);
        return 0;
    }
    const std::vector<uint8_t>& image = checked.loaded ? checked.bytes : loaded;
    ShowStatus(StrFormat("%s Verifying...", t.label));
    ShowProgress(0);
    const uint32_t total = static_cast<uint32_t>(image.size());
    std::vector<uint8_t> block(kBlockSize);
    for (uint32_t done = 0; done < total;) {
        uint32_t n = std::min(kBlockSize, total - done);
        if (!t.read(block.data(), n, done)) {
            text = t.readFailed(done, n);
            return 0;
        }
        if (std::memcmp(block.data(), image.data() + done, n) != 0) {
            text = t.differs(done, n);
            return 0;
        }
        done += n;
        ShowProgress(static_cast<int>(uint64_t(done) * 100 / total));
        if (Interrupted()) {
            text = kInterruptText;
            return 0;
        }
    }
    text = StrFormat("%s Verifying Success!!!", t.label);
    return 1;
}

int CDialogWriterForU812ICPWriter::ProgramFlash(std::string& text) {
    return ProgramBlocks(FlashTarget(), text);
}

int CDialogWriterForU812ICPWriter::VerifyFlash(std::string& text) {
    return VerifyBlocks(FlashTarget(), text);
}

int CDialogWriterForU812ICPWriter::ProgramSPIFlash(std::string& text) {
    return ProgramBlocks(SpiFlashTarget(), text);
}

int CDialogWriterForU812ICPWriter::VerifySPIFlash(std::string& text) {
    return VerifyBlocks(SpiFlashTarget(), text);
}

int CDialogWriterForU812ICPWriter::ProgramConfiguration(std::string& text) {
    text = "Programming Configuration Setting Success!!!";
    if (!options_.FlashFileEnabled)
        return 1;
    ShowStatus("Programming Configuration Setting...");
    uint32_t word = ConfigurationWord();
    bool ice = m_ICPMode.load() == kModeOnlineIce;
    MiddleFile middle(OpenMiddleFile(ice ? "Temp_OnlineICECfg.bin" : "Temp_OnlineICPCfg.bin"));
    uint8_t bytes[4];
    StoreLE32(bytes, word);
    bool ok = ice ? ice_.WriteConfig(word) == 1
                  : icp_.DownloadICP(bytes, CU812OnlineICPCmd::kConfigAddress, 4) == 1;
    if (!ok) {
        text = "Programming Configuration Setting Fail!!!";
        return 0;
    }
    if (!middle.Write(bytes, 4)) {
        text = "Configuration Write Middle File Fail!!!";
        return 0;
    }
    text = "Programming Configuration Setting Success!!!";
    return 1;
}

int CDialogWriterForU812ICPWriter::VerifyConfiguration(std::string& text) {
    text = "Verifying Configuration Setting Success!!!";
    if (!options_.FlashFileEnabled)
        return 1;
    ShowStatus("Verifying Configuration Setting...");
    uint32_t expected = ConfigurationWord();
    uint32_t read = 0;
    bool ok;
    if (m_ICPMode.load() == kModeOnlineIce) {
        ok = ice_.ReadConfig(read) == 1;
    } else {
        uint8_t bytes[4];
        ok = icp_.UploadICP(bytes, 4, CU812OnlineICPCmd::kConfigAddress) == 1;
        read = LoadLE32(bytes);
    }
    if (!ok) {
        text = "Read Configuration Setting Fail!!!";
        return 0;
    }
    if (read != expected) {
        text = "Configuration Setting Verifying Fail!!!";
        return 0;
    }
    text = "Verifying Configuration Setting Success!!!";
    return 1;
}

int CDialogWriterForU812ICPWriter::ProgramIncreaseNumber(uint32_t address, std::string& text) {
    uint8_t bytes[4];
    StoreLE32(bytes, options_.IncreaseNumberStart);
    bool ok = m_ICPMode.load() == kModeOnlineIce ? ice_.WriteFlash(bytes, 4, address) == 1
                                                 : icp_.DownloadICP(bytes, address, 4) == 1;
    text = ok ? "Programming Increase Number Success!!!" : "Programming Increase Number Fail!!!";
    return ok ? 1 : 0;
}

int CDialogWriterForU812ICPWriter::VerifyIncreaseNumber(uint32_t address, std::string& text) {
    uint8_t bytes[4] = {};
    bool ok = m_ICPMode.load() == kModeOnlineIce ? ice_.ReadFlash(bytes, 4, address) == 1
                                                 : icp_.UploadICP(bytes, 4, address) == 1;
    ok = ok && LoadLE32(bytes) == options_.IncreaseNumberStart;
    text = ok ? "Verifying Increase Number Success!!!" : "Verifying Increase Number Fail!!!";
    return ok ? 1 : 0;
}

// ---- device detection ----

IcpBoardInformation CDialogWriterForU812ICPWriter::ReadIceBoard() {
    // The library is opened for the chip items that cover every board, in
    // turn, until one opening succeeds.
    static const char* const kBoardItems[] = {"U812K404", "U812K403", "U812H233", "U812K714",
                                              "U812L313"};
    std::string fn = Fn("GetBoardInformationFromICEMode");
    bool connected = false;
    for (const char* item : kBoardItems) {
        if (ice_.Connect(item) == 1) {
            connected = true;
            break;
        }
    }
    if (!connected) {
        GetLogger()->Log("%s: the ICE library opens for no board item", kLogError, fn.c_str());
        return {};
    }
    IcpBoardReadings r;
    uint32_t pdid = 0, cfg = 0;
    r.PdidRead = ice_.GetChipConnectionID(pdid) == 1;
    r.Pdid = pdid;
    GetLogger()->Log("%s:PDID:0x%.8X", kLogTrace, fn.c_str(), pdid);
    // The library reports no board CID of its own: the board is the one the
    // chip item of this PDID sits on.
    for (const auto& c : *env_.chips) {
        if (r.PdidRead && c.ChipPID == pdid && c.IceId != 0) {
            r.CidRead = true;
            r.Cid = c.IceId;
            GetLogger()->Log("%s:CID=0x%.8X", kLogTrace, fn.c_str(), r.Cid);
            break;
        }
    }
    r.ConfigRead = ice_.ReadConfig(cfg) == 1;
    r.ConfigWord = cfg;
    ice_.Disconnect();
    return ResolveBoardInformation(r, *env_.chips, BoardFamily(), "UnknowChip");
}

IcpBoardInformation CDialogWriterForU812ICPWriter::ReadIcpBoard(IcpBoardReadings& r) {
    r.CidRead = icp_.GetCID(r.Cid) == 1;
    r.PdidRead = icp_.GetPDID(r.Pdid) == 1;
    uint8_t cfg[4] = {};
    r.ConfigRead = icp_.UploadICP(cfg, 4, CU812OnlineICPCmd::kConfigAddress) == 1;
    r.ConfigWord = LoadLE32(cfg);
    return ResolveBoardInformation(r, *env_.chips, BoardFamily());
}

int CDialogWriterForU812ICPWriter::CheckUseOnlineMode() {
    std::string fn = Fn("CheckUseOnlineMode");
    auto log = GetLogger();
    std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
    if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
        ShowStatus(kBusyText, false);
        return 1;
    }
    std::string text;
    uint32_t version = 0;
    int32_t dongle = 0, board = 0;
    uint32_t status = ice_.GetFirmwareVersion(IceChipName(), text, version, &dongle, &board);
    // Every run probes the ICE dongle's port under its lock, whether or not
    // an ICE dongle is attached: a run that finds the lock held by another
    // run's short probe asks again (within the lock's limit) rather than take
    // the other run's probe for an ICE dongle at work.
    const auto deadline = Clock::Now() + Clock::Limit(kLockWaitMs);
    while (status != 1 && ice_.dongleBusy() && Clock::Now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        status = ice_.GetFirmwareVersion(IceChipName(), text, version, &dongle, &board);
    }
    log->Log("%s, status:%d, bFindDongle:%d,bFindBoard:%d,dwCurrentVersion:0x%X", kLogTrace,
             fn.c_str(), status, dongle, board, version);
    if (status == 1 && dongle && board)
        return 0;
    if (ice_.dongleBusy())
        return 0;  // another run has the ICE dongle: the run reports it busy

    // Detection does not wait for a dongle another run holds: a held dongle
    // is an ICP dongle, and the run that follows waits for it and reports it.
    uint32_t opened = icp_.OpenDevice(false);
    log->Log("%s:status:%d", kLogTrace, fn.c_str(), opened);
    if (opened != 1)
        return 1;
    IcpInterface = static_cast<int>(icp_.transportMode());
    int answer = 1;
    uint32_t cid = 0;
    if (icp_.GetCID(cid) == 1) {
        log->Log("%s, dwCID = 0x%X", kLogTrace, fn.c_str(), cid);
        if (IsIcpBoardCid(cid) || IcpInterface == 2) {
            log->Log("%s: Is Mode_OnlineICPMode", kLogTrace, fn.c_str());
            answer = 1;
        } else if (cid == 0xFFFF) {
            log->Log("%s: Is Mode_OnlineICEMode", kLogTrace, fn.c_str());
            answer = 0;
        }
    }
    icp_.CloseDevice();
    return answer;
}

int CDialogWriterForU812ICPWriter::CheckDevice() {
    std::string fn = Fn("CheckDevice");
    auto log = GetLogger();
    int mode = m_ICPMode.load();
    int dongle = 0, board = 0;
    if (mode == kModeOnlineIce || mode == kModeOnlineIcp) {
        int detected = CheckUseOnlineMode();
        if (detected != mode) {
            m_ICPMode.store(detected);
            log->Log("%s:CheckDevice Online Mode Change", kLogTrace, fn.c_str());
            std::lock_guard<std::mutex> l(stateMutex_);
            state_.bFindDongle = state_.bFindBoard = 0;
        } else {
            std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
            if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
                ShowStatus(kBusyText, false);
                HideProgress();
                return 0;
            }
            IcpBoardInformation info;
            std::string versionText;
            if (mode == kModeOnlineIce) {
                uint32_t version = 0;
                int32_t d = 0, b = 0;
                ice_.GetFirmwareVersion(IceChipName(), versionText, version, &d, &b);
                dongle = d ? 1 : 0;
                board = b ? 1 : 0;
                log->Log("%s:bFindDongle:%d,bFindBoard:%d,dwCurrentVersion:0x%X", kLogTrace,
                         fn.c_str(), dongle, board, version);
                if (dongle && board)
                    info = ReadIceBoard();
            } else {
                uint32_t status = icp_.OpenDevice();
                if (status == 1) {
                    IcpInterface = static_cast<int>(icp_.transportMode());
                    dongle = 1;
                    uint32_t version = 0;
                    icp_.GetFirmwareVersion(versionText, version);
                    IcpBoardReadings r;
                    info = ReadIcpBoard(r);
                    board = r.CidRead && IsIcpBoardCid(r.Cid) ? 1 : 0;
                    icp_.CloseDevice();
                }
                log->Log("%s:status=%d", kLogTrace, fn.c_str(), status);
            }
            BoardPartNumber = info.BoardPartNumber;
            std::lock_guard<std::mutex> l(stateMutex_);
            state_.Board = info;
            state_.FirmwareVersion = versionText;
            state_.bFindDongle = dongle;
            state_.bFindBoard = board;
            if (state_.StatusText == kBusyText)
                state_.StatusText.clear();
        }
    } else if (mode == kModeOffline) {
        // The offline writer needs no board: the dongle is what is found.
        std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
        if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
            ShowStatus(kBusyText, false);
            HideProgress();
            return 0;
        }
        uint32_t status = offline_.OpenDevice();
        std::string versionText;
        if (status == 1) {
            dongle = 1;
            uint32_t version = 0;
            if (offline_.transportMode() == kIcpTransportHid)
                offline_.HidGetFirmwareVersion(versionText, version);
            else
                offline_.MassGetFirmwareVersion(versionText, version);
            offline_.CloseDevice();
        }
        log->Log("%s:status=%d", kLogTrace, fn.c_str(), status);
        std::lock_guard<std::mutex> l(stateMutex_);
        state_.Board = {};
        state_.FirmwareVersion = versionText;
        state_.bFindDongle = dongle;
        state_.bFindBoard = board = dongle;
        if (state_.StatusText == kBusyText)
            state_.StatusText.clear();
    } else {
        log->Log("%s: m_ICPMode = %d", kLogTrace, fn.c_str(), mode);
        std::lock_guard<std::mutex> l(stateMutex_);
        state_.bFindDongle = state_.bFindBoard = 0;
    }
    if (env_.observer)
        env_.observer->OnDeviceStateChanged();
    return dongle == 1 && board == 1 ? 1 : 0;
}

int CDialogWriterForU812ICPWriter::DirectCheckDevice(bool setReset) {
    std::string fn = Fn("DirectCheckDevice");
    auto log = GetLogger();
    std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
    if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
        Console(StrFormat("%s %s. %s", "Error:", kBusyText, "\r\n"));
        return 0;
    }
    int result = 0;
    bool dongle = false, board = false;
    std::string boardText;
    std::string versionText;
    uint32_t version = 0;
    int32_t d = 0, b = 0;
    // The library's device probe takes the reset request in its third flag:
    // 1 resets the target while the dongle is asked for.
    int32_t reset = setReset ? 1 : 0;
    uint32_t status = ice_.GetFirmwareVersion(IceChipName(), versionText, version, &d, &b, &reset);
    log->Log("%s: bFindDongle:%d, bFindBoard:%d", kLogTrace, fn.c_str(), d, b);
    if (status == 1 && d && b) {
        dongle = board = true;
        IcpBoardInformation info = ReadIceBoard();
        boardText = StrFormat(" Board:%s. ", EscapeControls(info.BoardPartNumber).c_str());
        result = 1;
    } else {
        bool opened = icp_.OpenDevice() == 1;
        log->Log(opened ? "%s:open device success" : "%s:open device fail", kLogTrace, fn.c_str());
        if (!opened && (icp_.deviceBusy() || ice_.dongleBusy())) {
            Console(StrFormat("%s %s. %s", "Error:", kBusyText, "\r\n"));
            return 0;
        }
        if (!opened)
            Console(StrFormat("%s %s %s", "Information:", icp_.notFoundText().c_str(), "\r\n"));
        if (opened) {
            dongle = true;
            IcpBoardReadings r;
            IcpBoardInformation info = ReadIcpBoard(r);
            board = !info.BoardPartNumber.empty();
            if (board)
                boardText = StrFormat(" Board:%s. ", EscapeControls(info.BoardPartNumber).c_str());
            result = r.CidRead && r.Cid == chip().IceId ? 1 : 0;
            if (result == 0 && r.CidRead) {
                // Another chip's board answered: say which, not only "Invalid".
                std::string part = info.BoardPartNumber.empty() ? std::string()
                                                                : " (" + info.BoardPartNumber + ")";
                Console(StrFormat("%s The chip board reports CID 0x%04X%s; %s needs 0x%04X. %s",
                                  "Information:", r.Cid, part.c_str(), chip().ChipName.c_str(),
                                  chip().IceId, "\r\n"));
            }
            icp_.CloseDevice();
        }
    }
    const char* prefix = result == 1 ? "Information:" : "Error:";
    Console(StrFormat("%s Device %s. %s", prefix, result == 1 ? "Valid" : "Invalid", "\r\n"));
    Console(StrFormat("%s Dongle %s. ChipBoard %s.%s%s", prefix, dongle ? "Connect" : "Disconnect",
                      board ? "Connect" : "Disconnect", boardText.c_str(), "\r\n"));
    return result;
}

int CDialogWriterForU812ICPWriter::FreeRun() {
    std::unique_lock<platform::TimedLock> lock(DeviceLock, std::defer_lock);
    if (!lock.try_lock_for(Clock::Limit(kLockWaitMs))) {
        Console(StrFormat("%s %s. %s", "Error:", kBusyText, "\r\n"));
        return 0;
    }
    // A free run needs the ICE dongle: without an answer from it there is
    // nothing to run the chip with.
    std::string versionText;
    uint32_t version = 0;
    int32_t d = 0, b = 0;
    if (ice_.GetFirmwareVersion(IceChipName(), versionText, version, &d, &b) != 1 || !d) {
        Console(StrFormat("%s FreeRun %s", "Error:", "\r\n"));
        return 0;
    }
    bool ok = ice_.FreeRun(IceChipName(), 1) == 1;
    Console(StrFormat("%s FreeRun %s", ok ? "Information:" : "Error:", "\r\n"));
    return ok ? 1 : 0;
}

}  // namespace bw
