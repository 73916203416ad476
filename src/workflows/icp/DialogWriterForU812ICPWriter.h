#pragma once
// CDialogWriterForU812ICPWriter: the ICP writer page as a plain object. It
// owns the three command objects (online ICP dongle, offline dongle, ICE
// library), one worker thread that takes pending commands, the device lock,
// and the two interrupt watchers. It never touches a widget: a window view
// observes it through IPageObserver; in console mode it writes console lines
// itself ("Information:", "Error:", "Progress:" lines ending "\r\n").
//
// Error contract: every operation returns 1 (success) or 0 and leaves the
// operator text in the status (StatusText) or, for the Start rules, returns
// the message-box text. Nothing throws.
//
// Threads: device work runs on the worker thread (or, for the console
// helpers, on the caller's thread) and only while the device lock is held; the
// lock is waited for at most 2000 ms, after which the action reports "Already
// other process access" instead of blocking. Status and progress members are
// read by the view under the page's state mutex (Snapshot()).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/ChipConfigInfo.h"
#include "config/StationPaths.h"
#include "config/UiSettings.h"
#include "log/Prompt.h"
#include "platform/TimedLock.h"
#include "transport/DeviceBuses.h"
#include "workflows/InterruptWatchers.h"
#include "workflows/ManageThread.h"
#include "workflows/PageObserver.h"
#include "workflows/RunWitness.h"
#include "workflows/icp/IcpCompatibility.h"
#include "workflows/icp/IcpRunOptions.h"
#include "writers/ice/U812OnlineICECmd.h"
#include "writers/icp/U812OfflineICPCmd.h"
#include "writers/icp/U812OnlineICPCmd.h"

namespace bw {

// What a page needs of the process. The references must outlive the page.
struct IcpPageEnvironment {
    DeviceBuses buses;
    const UiSettings* settings = nullptr;  // CurrentChip, SkipDownloadCheck, CompatibleMode, paths
    const ChipConfigList* chips = nullptr;
    I_Prompt* prompt = nullptr;
    ConsoleTextFn console;              // set in console mode (no window)
    IPageObserver* observer = nullptr;  // set in window mode
    // Told about every run (kCmdRun) for the production records; none: no
    // records (and no serial number from them).
    IRunWitness* witness = nullptr;
    bool consoleMode = false;
    int windowInstance = 0;  // 1 for the page of the main window
};

// What the view shows between runs.
struct IcpPageSnapshot {
    std::string StatusText;
    unsigned StatusColour = kStatusColourOk;
    bool ProgressVisible = false;
    int LastPercent = -1;
    std::string PercentText;
    int bFindDongle = 0;
    int bFindBoard = 0;
    IcpBoardInformation Board;
    std::string FirmwareVersion;
    // Why the last device check found no board size: the dongle held by
    // another run (with the line saying which), no dongle found (with what
    // was looked for), or a board whose answers were no valid answers.
    int DongleHeld = 0;
    std::string DongleNote;
    std::string BoardProblem;
};

class CDialogWriterForU812ICPWriter {
public:
    enum Mode : int { kModeOnlineIce = 0, kModeOnlineIcp = 1, kModeOffline = 2 };
    // What the last firmware check found.
    enum class FirmwareCheck : int {
        None,            // no check yet
        Skipped,         // "UpgradeFWFlag" is 2: the operator declined before
        Busy,            // the device lock was not had
        NotHid,          // no dongle over HID answered (before the ICE fallback)
        CheckedByIce,    // the ICE library checked its dongle
        IceCheckFailed,  // ... and that check failed
        Unknown,         // the file or the dongle's version could not be read
        Same,            // the dongle runs the bundled firmware
        Differs,         // it does not, and was not updated
        Updated,         // it was updated to the bundled firmware
        UpdateFailed,    // the update failed (its text is the status)
    };
    enum Command : int {
        kCmdIdle = 0,
        kCmdCheckDevice = 1,
        kCmdCheckFirmware = 2,
        kCmdRun = 3,
        kCmdUpload = 4,
        kCmdTest = 5,
    };

    explicit CDialogWriterForU812ICPWriter(IcpPageEnvironment env);
    ~CDialogWriterForU812ICPWriter();  // StopAll
    CDialogWriterForU812ICPWriter(const CDialogWriterForU812ICPWriter&) = delete;
    CDialogWriterForU812ICPWriter& operator=(const CDialogWriterForU812ICPWriter&) = delete;

    // ---- Start ----
    // The Start rules: the message-box text that refuses the run, or empty.
    std::string StartRefusal(const IcpRunOptions& options) const;
    // Start under StartLock: refuses with a message box (through the prompt),
    // or stores the options and sets the pending command to 3. 1 when queued.
    int OnStart(const IcpRunOptions& options);
    // Stores the options of the next run directly (console mode).
    void SetRunOptions(const IcpRunOptions& options);
    // The Upload button once the file is chosen: stores the upload options
    // and sets the pending command to 4.
    void OnUpload(const IcpRunOptions& options);

    void SetICPMode(int mode);
    int icpMode() const { return m_ICPMode.load(); }
    void SetPendingCommand(int command) { PendingCommand.store(command); }
    int pendingCommand() const { return PendingCommand.load(); }

    // ---- worker ----
    bool StartWorker();
    // Stops the worker after the command it is running. `pump` services the
    // caller's event queue while waiting.
    int StopWorker(const CManageThread::PumpHook& pump = {});
    // One pass of the worker loop (what the worker thread repeats).
    void WorkerStep();
    // The interrupt watchers (console /EnableInterrupt).
    void StartInterruptWatchers();
    InterruptFlags& interruptFlags() { return flags_; }
    // Stops worker and watchers; resets the interrupt file; records the
    // firmware-update flag for the main window's page.
    void StopAll();
    // The window is closing: a run in progress ends at its next block or step
    // as an interrupted one (the device closed and unlocked), so the window
    // waits for one step, not for the whole run.
    void RequestStop() { stopRequested_.store(true); }

    // ---- runs and checks ----
    int RunDispatcher();
    int ProcessOnlineICPThread();
    int ProcessOnlineICEThread();
    // One complete offline run (run mode 2): fills the offline writer's two
    // SPI flashes. 1 on success.
    int ProcessOfflineICPThread();
    // Upload (read-back into UploadPath) by mode; the dispatcher takes the
    // device lock. 1 when the file holds what was read.
    int UploadDispatcher();
    int ProcessOnlineICPUploadThread();
    int ProcessOnlineICEUploadThread();
    int ProcessOfflineICPUploadThread();
    int CheckDevice();
    int CheckUseOnlineMode();
    // Compares the HID dongle's firmware with the bundled file and offers the
    // update (the ICE library checks its own dongle otherwise). 1 when the
    // firmware checked is current (or was made so), else 0.
    int CheckFirmwareOnlyThread();
    // result is set to 1 when a dongle over HID took part.
    void CompareAndUpdateFirmware(int& result);
    FirmwareCheck lastFirmwareCheck() const { return lastFirmwareCheck_.load(); }
    // Console helpers (they take the device lock themselves).
    // `setReset` asks the ICE library's device probe to reset the target.
    int DirectCheckDevice(bool setReset = false);
    int FreeRun();

    // ---- UZW speech chips (console helpers: each takes the device lock,
    // opens and closes the dongle itself, and shows its texts as status) ----
    // Writes every segment of an update-resource file (file data, then the
    // 16-bit sum of it, big-endian). 1 when every segment was written, read
    // back equal and checksummed by the chip.
    int RunUZWUpdateResource(const std::string& path, uint32_t projectId, uint32_t chipPdid);
    // Reads a partial-update file and writes its data (the last type-2 chunk)
    // into resource `index`.
    int CheckAndRunUZWUpdatePartialResource(const std::string& path, uint32_t index);
    int RunUZWUpdatePartialResource(const uint8_t* data, uint32_t length, uint32_t index,
                                    uint16_t checksum);
    int SaveUserData(const uint8_t* data, uint32_t length);
    // At most `count` bytes (no more than the user space holds) into `out`.
    int LoadUserData(uint32_t count, std::vector<uint8_t>& out);
    int GetUserDataInformation(uint32_t& address, uint32_t& size);
    int GetResourceDataInformation(uint32_t index, uint32_t& address, uint32_t& space);
    // A raw command: the two-wire one with `replyLength` answer bytes (the
    // multiplay commands 0x7D / 0x7A go through the dongle's multiplay relay
    // and answer the chip's echo), the one-wire one and its multiplay.
    int RunUZWCmdTwoWire(const uint8_t* frame, uint32_t length, uint8_t* reply,
                         uint32_t replyLength);
    int RunUZWCmdOneWire(uint8_t pullLevel, const uint8_t* frame, uint32_t length);
    int RunUZWCmdOneWireMultiplay(uint8_t pullLevel, const uint8_t* frame, uint32_t length);

    // The result of the last run (1 success), -1 before any.
    int lastRunResult() const { return lastRunResult_.load(); }
    IcpPageSnapshot Snapshot() const;
    const IcpRunOptions& runOptions() const { return options_; }
    int icpInterface() const { return IcpInterface; }

    // ---- steps (public for tests; each 1/0 with the result text) ----
    int EraseWholeChipAndBlankCheck(std::string& text);
    int EraseAllFlashICE(std::string& text);
    int ProgramFlash(std::string& text);
    int VerifyFlash(std::string& text);
    int ProgramSPIFlash(std::string& text);
    int VerifySPIFlash(std::string& text);
    int ProgramConfiguration(std::string& text);
    int VerifyConfiguration(std::string& text);
    int ProgramIncreaseNumber(uint32_t address, std::string& text);
    int VerifyIncreaseNumber(uint32_t address, std::string& text);
    // Offline steps: the SPI flash image to and from the writer's first SPI
    // flash; the image of the second SPI flash built, written and compared.
    int ProgramSPIFlash1Offline(std::string& text);
    int VerifySPIFlash1Offline(std::string& text);
    int BuildOfflineImage(std::string& text);
    int ProgramSPIFlash2Offline(std::string& text);
    int VerifySPIFlash2Offline(std::string& text);
    // The board size of the last device check (bytes; 0 before any).
    uint32_t boardSize() const;
    // After a device check that found no board size: the console lines that
    // say why (another run holds the dongle, none was found, the board's
    // answers were no valid answers, or there is no board).
    std::string NoBoardSizeLines() const;
    // The image the last BuildOfflineImage made.
    const std::vector<uint8_t>& offlineImage() const { return offlineImage_; }

    CU812OnlineICPCmd& icpCommands() { return icp_; }
    CU812OfflineICPCmd& offlineCommands() { return offline_; }
    CU812OnlineICECmd& iceCommands() { return ice_; }

private:
    class DongleProbe;
    class IceProbe;
    // One image and where its blocks go: the flash of the chip (online ICP
    // dongle or ICE library), the SPI flash behind the ICE library, or the
    // offline writer's first SPI flash.
    struct BlockTarget {
        const char* label;  // "Flash" or "SPIFlash", the first word of every text
        bool enabled;
        std::string path;
        uint32_t sizeLimit;      // 0: none
        const char* middleName;  // middle file of the programming step
        bool interruptWhileProgramming;
        std::function<bool(const uint8_t*, uint32_t, uint32_t)> write;  // data, length, address
        std::function<bool(uint8_t*, uint32_t, uint32_t)> read;
        std::function<std::string(uint32_t, uint32_t)> writeFailed;  // address, length
        std::function<std::string(uint32_t, uint32_t)> readFailed;
        std::function<std::string(uint32_t, uint32_t)> differs;
        std::function<void()> beforeProgramming;
    };
    // An image read and checked before the erase of a run.
    struct CheckedImage {
        bool loaded = false;
        std::vector<uint8_t> bytes;
    };
    BlockTarget FlashTarget();
    BlockTarget SpiFlashTarget();
    BlockTarget OfflineSpiFlash1Target();
    // Block programming and verifying of one image, 16 KiB at a time.
    int ProgramBlocks(const BlockTarget& target, std::string& text);
    int VerifyBlocks(const BlockTarget& target, std::string& text);

    const ChipConfigInfo& chip() const { return env_.settings->CurrentChip; }
    std::string IceChipName() const;
    int BoardFamily() const;
    IcpCompatibilityCheck MakeCheck() const;

    // Status and progress.
    void ShowStatus(const std::string& text, bool ok = true);
    void ShowProgress(int percent);
    void HideProgress();
    void SetColour(unsigned colour);
    void Console(const std::string& line) const;

    // The external interrupt (when enabled) or a stop signal to the process.
    bool Interrupted() const;
    bool LoadPureData(const std::string& path, std::vector<uint8_t>& image);
    // Reads and checks the image of `target`: 1 with the image, or 0 with the
    // step's own text in `text` and the reason (which check failed) in `why`.
    int LoadImage(const BlockTarget& target, std::vector<uint8_t>& image, std::string& text,
                  std::string& why);
    // Every image the run will write or compare, read and checked before the
    // first erase; a refusal shows the step's text and an Error line with the
    // reason, and the chip stays untouched.
    int CheckImagesBeforeErase(std::string& text);
    const CheckedImage& CheckedImageOf(const BlockTarget& target) const;
    uint32_t ConfigurationWord();
    // Creates a middle file in the store folder; -1 when not asked or not possible.
    int OpenMiddleFile(const char* name);

    // Clears status and progress, takes the device lock (or reports it busy)
    // and runs `byMode`; its result is the last run result. A `recorded` one
    // (a run, not a read-back) is told to the witness from its beginning to
    // its end, before the observer hears that it ended.
    int DispatchLocked(const std::function<int()>& byMode, bool recorded = false);
    // The witness hears of a run beginning: false (the status says why) when
    // the run cannot be recorded and must not touch the chip.
    bool WitnessBegins();
    // The records are ready for the run to change its chip; false (status
    // and `text` say why) ends the run with the chip unchanged.
    bool WitnessReady(std::string& text);
    // The witness hears how the run ended; the result becomes 0 when its
    // record could not be written.
    int WitnessEnds(int result);
    // The Information line naming the writer the run opened, told to the
    // witness too.
    void ReportWriter();
    WriterIdentity OpenWriterIdentity();
    // The serial number of the run: given (told to the witness) or taken
    // from the records' series before the chip is written. 1, or 0 with the
    // status saying why no number could be had.
    int SerialForRun(std::string& text);
    // Every image of the run, once checked, told to the witness.
    void ReportImages();
    // The frame of the process threads around `steps`.
    int RunFrame(const char* function, bool (CDialogWriterForU812ICPWriter::*open)(std::string&),
                 void (CDialogWriterForU812ICPWriter::*close)(),
                 int (CDialogWriterForU812ICPWriter::*steps)(std::string&));
    bool OpenIcp(std::string& text);
    void CloseIcp();
    bool OpenIce(std::string& text);
    void CloseIce();
    int IcpSteps(std::string& text);
    int IceSteps(std::string& text);
    // The flash size of the target the run found (0: not known yet, e.g. a
    // locked chip before its erase) from its PDID.
    void TakeTargetSize(std::optional<uint32_t> pdid);
    // The flash size a run blank-checks and fits images into: the target's
    // when known, else the chip item's.
    uint32_t FlashSizeOfRun() const;
    // Reads [UploadStart, UploadStart + UploadSize) with `read` in 16 KiB
    // blocks into the upload file: 1 with the success text, or 0 with the
    // failure text. The file appears at UploadPath only when every block was
    // read and written.
    int UploadToFile(const std::function<bool(uint8_t*, uint32_t, uint32_t)>& read,
                     const char* readFailed, std::string& text);
    // The range check against `limit`, the pause, then UploadToFile.
    int UploadWithin(uint32_t limit, const std::function<bool(uint8_t*, uint32_t, uint32_t)>& read,
                     const char* readFailed, std::string& text);
    // The size refusal of an upload beyond `limit`; empty when it fits.
    std::string UploadRangeRefusal(uint32_t limit) const;
    // The frame of the upload threads around `body` (open, body, close).
    int UploadFrame(const char* function, const std::function<bool(std::string&)>& open,
                    const std::function<void()>& close,
                    const std::function<int(std::string&)>& body);
    bool OpenOffline(std::string& text);
    void CloseOffline();
    int OfflineSteps(std::string& text);
    // The offline writer's reset line (0 holds the target in reset) and its
    // second SPI flash, through the transport the writer was opened with.
    uint32_t SetOfflineReset(uint8_t level);
    bool WriteOfflineSpi2(const uint8_t* data, uint32_t length, uint32_t address);
    bool ReadOfflineSpi2(uint8_t* data, uint32_t length, uint32_t address);
    // Shows a step's result text as status; after a success the next step
    // starts after the fixed pause (none follows the last step of a run).
    bool Step(int result, const std::string& text);
    // A line that explains the failing step's text; shown right after it
    // (console) and logged. A step that succeeds drops its notes.
    void AddStepNote(std::string note);
    // After a failed transfer: whether the dongle still answers a short
    // question (online ICP and offline; the ICE library is not asked). When
    // it does not, the step gets the note that the writer stopped answering.
    void NoteWhenTheWriterStoppedAnswering();
    // The pause between two steps, taken when the next step begins.
    void PauseBeforeStep();
    // Pause, interrupt test, the step, its status.
    bool RunStep(int (CDialogWriterForU812ICPWriter::*step)(std::string&), std::string& text);
    int EnableLDO33(std::string& text);
    int ProgramIncreaseNumberStep(std::string& text);
    int VerifyIncreaseNumberStep(std::string& text);
    int IncreaseNumberSteps(std::string& text);
    // Board information through the ICE library (connects and disconnects),
    // or from the open dongle (`readings` receives what was read).
    IcpBoardInformation ReadIceBoard();
    // `problem` (when given) receives why the readings are no valid answers
    // (BoardReadingsProblem with the dongle's reason); the size is then 0.
    IcpBoardInformation ReadIcpBoard(IcpBoardReadings& readings, std::string* problem = nullptr);
    // Why an upload cannot know the chip's size (board size 0).
    std::string UnknownBoardSizeText() const;

    // The frame of the speech-chip operations: the device lock (2000 ms), the
    // dongle opened (else `openFailText`), `body`, the dongle closed and the
    // lock released on every path.
    int SpeechFrame(const char* function, const char* openFailText,
                    const std::function<int()>& body);
    // A status line for a failed speech-chip command: its own text, or
    // `fallback` when it left none. Always 0.
    int SpeechFailed(const char* fallback);
    // Reads a whole speech-chip update file (at most 64 MiB; an empty one is
    // refused when `emptyRefused`): 1, or 0 with the status shown
    // (`readFail` when the bytes cannot be read).
    int LoadSpeechFile(const std::string& path, bool emptyRefused, const char* readFail,
                       std::vector<uint8_t>& file);
    // The partial update with the lock held (opens and closes the dongle).
    int PartialUpdateLocked(const uint8_t* data, uint32_t length, uint32_t index,
                            uint16_t checksum);
    // Shows the progress rule of the resource updates: 0, 100, or at least
    // 5 above the last one shown.
    void SpeechProgress(uint64_t done, uint64_t total, int& lastShown);
    // The failure texts of WriteSpeechArea: formats that may name the
    // piece's address and then its size (each is given both, in that order).
    struct SpeechWriteTexts {
        const char* backupFail;
        const char* partialFail;
        const char* pageWriteFail;
        const char* pageReadFail;
        const char* differs;
    };
    // Writes [data, data + length) at `address`: first a backed-up partial
    // piece of min(firstPieceBytes, length) bytes when firstPieceBytes is not
    // 0, then whole pages, then a backed-up partial piece of the rest; every
    // piece is read back and compared. 1, or 0 with the status shown.
    int WriteSpeechArea(uint32_t address, const uint8_t* data, uint32_t length,
                        uint32_t firstPieceBytes, const SpeechWriteTexts& texts);

    IcpPageEnvironment env_;
    CU812OnlineICPCmd icp_;
    CU812OfflineICPCmd offline_;
    CU812OnlineICECmd ice_;

    std::atomic<int> m_ICPMode{kModeOnlineIcp};
    std::atomic<int> PendingCommand{kCmdIdle};
    std::atomic<int> lastRunResult_{-1};
    std::atomic<bool> stopRequested_{false};
    std::atomic<FirmwareCheck> lastFirmwareCheck_{FirmwareCheck::None};
    IcpRunOptions options_;
    // Images checked before the erase of the current run.
    CheckedImage checkedFlash_;
    CheckedImage checkedSpiFlash_;
    std::vector<uint8_t> offlineImage_;
    bool pausePending_ = false;
    uint32_t increaseNumberAddress_ = 0;
    // The flash size of the current run's target (worker thread; 0: not known).
    uint32_t targetFlashSize_ = 0;
    int IcpInterface = 0;
    std::string BoardPartNumber;
    // What the last failed open looked for, printed after its status.
    std::string openNote_;
    std::vector<std::string> stepNotes_;

    mutable std::mutex stateMutex_;
    IcpPageSnapshot state_;

    platform::TimedLock DeviceLock;
    std::mutex StartLock;

    InterruptFlags flags_;
    SharedMemoryWatcher shmWatcher_;
    InterruptFileWatcher fileWatcher_;
    CManageThread worker_;
};

}  // namespace bw
