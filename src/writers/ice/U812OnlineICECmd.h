#pragma once
// CU812OnlineICECmd: online ICE mode, where the chip is driven through the
// ICE library "ICEDriver.so" of the station folder. The object loads the
// library (writer modes 1 and 2 only), obtains its I_YIce / I_YIce_ICP
// interfaces for a chip name, and wraps each call in an operation that
// returns 1 or its own failure code.
//
// Error contract: every operation returns 1 on success; without the
// interfaces (library missing, or acquisition failed) an operation makes no
// call and returns 0; a failed library call returns the code listed beside
// the operation. Message boxes ("Can't find U812 ICE Library", "Fail to get
// I_YIce interface", "Fail to get I_YIce_ICP interface") go through the
// I_Prompt given at construction (error icon). Nothing throws.
//
// Threads: every library call runs under the object's mutex, so the page's
// worker and its watcher threads may share one object.
//
// One run per dongle across processes: the library reaches "the" ICE dongle
// of the machine by its port ("USB"), with no device node of ours to lock,
// so the dongle is locked by that identity in a lock file of a folder every
// user can reach (FileLock::LockShared: /run/lock or /tmp, sticky; users of
// one machine share one dongle whoever started the run). Connect takes the
// lock, waiting at most kDeviceLockWaitMs, and holds it until Disconnect;
// the calls that need no connection (GetFirmwareVersion, CheckFirmware,
// FreeRun) hold it for their own duration. A dongle another run holds fails
// the call with kDongleBusy (or its own code) and dongleBusy() is true.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "log/Prompt.h"
#include "platform/DynamicLibrary.h"
#include "platform/FileLock.h"
#include "writers/ice/YIce.h"

namespace bw {

class CU812OnlineICECmd {
public:
    static constexpr const char* kLibraryName = "ICEDriver.so";
    static constexpr const char* kMissingLibraryText = "Can't find U812 ICE Library";
    static constexpr const char* kNoYIceText = "Fail to get I_YIce interface";
    static constexpr const char* kNoYIceIcpText = "Fail to get I_YIce_ICP interface";

    // Failure codes.
    static constexpr uint32_t kFirmwareVersionFailed = 3;
    static constexpr uint32_t kConnectFailed = 4;
    static constexpr uint32_t kWriteSPIFlashFailed = 9;
    static constexpr uint32_t kReadSPIFlashFailed = 10;
    static constexpr uint32_t kEraseAllFailed = 11;
    static constexpr uint32_t kWriteFlashFailed = 12;
    static constexpr uint32_t kReadFlashFailed = 13;
    static constexpr uint32_t kLoadPureDataFailed = 14;
    static constexpr uint32_t kLoadObjFileFailed = 15;
    static constexpr uint32_t kReadConfigFailed = 16;
    static constexpr uint32_t kChipConnectionIdFailed = 17;
    static constexpr uint32_t kWriteConfigFailed = 18;
    static constexpr uint32_t kEnableLDO33Failed = 19;
    static constexpr uint32_t kCheckFirmwareFailed = 21;
    static constexpr uint32_t kFreeRunFailed = 23;
    static constexpr uint32_t kDongleBusy = 24;

    // Loads stationFolder/ICEDriver.so when writerMode is 1 or 2; a missing
    // file shows "Can't find U812 ICE Library". prompt may be null.
    CU812OnlineICECmd(int writerMode, const std::string& stationFolder, I_Prompt* prompt);
    // Uses `entry` in place of a loaded library (a library linked into the
    // caller, or a test double).
    CU812OnlineICECmd(LoadYIceFn entry, I_Prompt* prompt);
    ~CU812OnlineICECmd();
    CU812OnlineICECmd(const CU812OnlineICECmd&) = delete;
    CU812OnlineICECmd& operator=(const CU812OnlineICECmd&) = delete;

    // The library was loaded and exports its entry point.
    bool HasLibrary() const { return entry_ != nullptr; }
    const std::string& libraryPath() const { return libraryPath_; }

    // Where the library reports progress (set by the page); null for none.
    void SetProgress(const YIceProgress* progress);

    uint32_t Connect(const std::string& chip);                                      // 4
    uint32_t Disconnect();                                                          // never fails
    uint32_t EraseAll();                                                            // 11
    uint32_t WriteFlash(const uint8_t* buffer, uint32_t length, uint32_t address);  // 12
    uint32_t ReadFlash(uint8_t* buffer, uint32_t length, uint32_t address);         // 13
    // The image of a .bin or .obj file, copied into `image`.
    uint32_t LoadPureData(const std::string& chip, const std::string& file,
                          std::vector<uint8_t>& image);  // 14
    // The configuration word of an object file; the file must exist and its
    // lower-cased name contain ".obj" (else 15, `config` unchanged). The
    // library's own result is not judged.
    uint32_t LoadObjFile(const std::string& chip, const std::string& file, uint32_t& config);
    uint32_t ReadConfig(uint32_t& config);              // 16
    uint32_t WriteConfig(uint32_t config);              // 18
    uint32_t GetChipConnectionID(uint32_t& id);         // 17
    uint32_t SetSPIFlashParameter(uint32_t parameter);  // result not judged: 1 with interfaces
    uint32_t WriteSPIFlash(const uint8_t* buffer, uint32_t length, uint32_t address);  // 9
    uint32_t ReadSPIFlash(uint8_t* buffer, uint32_t length, uint32_t address);         // 10
    uint32_t CheckFirmware(const std::string& chip);                                   // 21
    // dongleFound / boardFound (and the two further values) receive what the
    // library reports; any may be null. On 1 `text` is the version as
    // "%.2X.%.2X.%.2X.%.2X" when it is not 0, else empty. 3 on failure.
    uint32_t GetFirmwareVersion(const std::string& chip, std::string& text, uint32_t& version,
                                int32_t* dongleFound, int32_t* boardFound,
                                int32_t* reserved1 = nullptr, int32_t* reserved2 = nullptr);
    uint32_t EnableLDO33();                                         // 19
    uint32_t FreeRun(const std::string& chip, uint32_t parameter);  // 23

    // The chip name the interfaces were obtained for (empty when none).
    std::string chipName() const;

    // Where the dongle's lock file lives (a bench folder for the simulated
    // bench); empty: FileLock::SharedFolder().
    void SetDongleLockFolder(const std::string& folder);
    // The run is kept on another writer (/Writer: names a writer of the
    // device buses): from now on the dongle calls (Connect, CheckFirmware,
    // GetFirmwareVersion, FreeRun) answer as without a dongle, neither
    // asking the library nor taking the dongle's lock, so that parallel runs
    // on chosen writers never meet on the ICE dongle's lock.
    void ExcludeDongle();
    // The last call that needed the dongle found it held by another run.
    bool dongleBusy() const;

private:
    // With the mutex held: makes sure the interfaces exist for `chip`.
    bool AcquireLocked(const std::string& chip);
    void ReleaseLocked();
    // With the mutex held: passes the progress pointer to the library.
    void ProgressLocked();
    void Show(const char* text);
    // With the mutex held: takes the dongle's lock unless this object holds
    // it, trying for `waitMs` (0: once). False when it stays busy or cannot
    // be taken (logged); busy_ tells which.
    bool LockDongleLocked(uint32_t waitMs);

    I_Prompt* prompt_;
    platform::DynamicLibrary library_;
    LoadYIceFn entry_ = nullptr;
    std::string libraryPath_;
    mutable std::mutex mutex_;
    I_YIce* yice_ = nullptr;
    I_YIce_ICP* icp_ = nullptr;
    const YIceProgress* progress_ = nullptr;
    std::string chip_;
    std::string lockFolder_;
    bool excluded_ = false;
    platform::FileLock dongleLock_;
    bool busy_ = false;
};

}  // namespace bw
