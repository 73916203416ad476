#pragma once
// What every Bank writer page shares: the worker with its command word, the
// page lock taken within 2000 ms ("Already other process access" when it is
// not obtained), the status line (text, percent, colour) reported to the
// observer, the connection check with its labels, the check boxes, and
// Start, which runs nothing before a good connection check. A page adds its
// writer (OpenWriter, CloseWriter, the labels of its connection check) and
// its commands (RunCommand); the firmware check and update
// (BankPageFirmware.cpp) serve the pages whose writer has firmware of its
// own, the read-back (BankUpload.cpp) the pages that offer one.
//
// Threads: the view's thread calls the page operations; the worker
// (CManageThread) runs WorkerStep in a loop and with it the page's processes,
// which hold the page lock. The command word, the flags and the status are
// safe to read from any thread. A derived page must stop the worker in its
// own destructor (the worker calls its virtual functions).
//
// Error contract: the processes return 1 on success and 0 otherwise; the
// reason is the status text shown in red and reported to the observer.
// Nothing throws.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/UiSettings.h"
#include "log/KaLog.h"
#include "log/Prompt.h"
#include "log/StrFormat.h"
#include "platform/TimedLock.h"
#include "transport/DeviceBuses.h"
#include "workflows/ManageThread.h"
#include "workflows/RunWitness.h"
#include "workflows/bank/BankFlashTransfer.h"
#include "workflows/bank/BankPageObserver.h"
#include "workflows/bank/BankStorageTransfer.h"
#include "workflows/bank/BankUpload.h"

namespace bw {

// What a page works with; everything must outlive the page.
struct BankPageEnvironment {
    UiSettings* settings = nullptr;  // job settings; the check boxes are written back by Start
    const ChipConfigList* chips = nullptr;  // the chip database
    DeviceBuses buses;
    IBankPageObserver* observer = nullptr;  // never null
    I_Prompt* prompt = nullptr;             // never null
    bool consoleMode = false;               // no window: values are taken, nothing is shown
    std::shared_ptr<I_KaLog> log;           // the process logger when null
    // Told about every download for the production records; none: no records.
    IRunWitness* witness = nullptr;
};

// The check boxes of a Bank writer page.
struct BankCheckBoxes {
    bool wholeChipErase = false;
    bool download = false;
    bool verify = false;
    bool storeMiddleData = false;
    bool programConfig = false;
    bool operator==(const BankCheckBoxes&) const = default;
};

// How the firmware workflows reach an open writer's firmware (pages whose
// writer has firmware of its own). Every function returns 1 on success.
struct BankFirmwareOps {
    std::function<int(const uint8_t*, uint32_t, uint32_t)> writeFirmware;
    std::function<int(uint8_t*, uint32_t, uint32_t)> readFirmware;
    std::function<int()> chipReset;
};

// What a page's writer answered to a connection check.
struct BankWriterProbe {
    bool found = false;
    bool busy = false;                // a matching writer another run holds
    std::string labels;               // "Firmware Version: ..." and further labels, one a line
    std::string note;                 // a remark for the operator (which writer answered)
    std::optional<uint32_t> version;  // the writer's firmware version when it answered
};

class CBankPageFrame : protected IBankTransferSink {
public:
    enum Command : uint32_t {
        kIdle = 0,
        kDownload = 1,
        kCheckConnection = 2,
        kFirmwareUpdate = 3,
        kUpload = 4,         // pages with a read-back
        kFirmwareCheck = 5,  // pages whose writer has firmware
        kPowerAction = 6,    // the OTP page
    };

    static constexpr uint32_t kLockLimitMs = 2000;
    static constexpr uint32_t kIdlePollMs = 500;
    // The pause between the steps of a process; the station's StepPause
    // setting shortens it (0: none) but never lengthens it.
    static constexpr uint32_t kStepPauseMs = 200;
    static constexpr const char* kBusyText = "Already other process access";
    static constexpr const char* kStopText = "Exist external interrupt";
    static constexpr const char* kNotConnectedText =
        "Last check connect status is disconnect.\nCheck connection status again....";
    // The line after "All Process Success!!!" of a download with neither
    // Download nor Verify ticked: such a run leaves the writer's storage as
    // it was, so it must not end green.
    static constexpr const char* kNothingWrittenText =
        "Download and Verify are not ticked: nothing was written to the writer or compared with "
        "it.";

    using CheckBoxes = BankCheckBoxes;

    CBankPageFrame(BankPageEnvironment environment, const char* className);
    ~CBankPageFrame() override;
    CBankPageFrame(const CBankPageFrame&) = delete;
    CBankPageFrame& operator=(const CBankPageFrame&) = delete;

    // ---- page operations (view thread) ----
    // Check boxes from the job settings; starts the worker when asked.
    void OnInitDialog(bool startWorker);
    // The check box states of the UI settings (Erase, Download, Verify,
    // Store, ProgramConfig).
    void ApplyCheckBoxSettings();
    // Queues a connection check (and tells the operator) while not
    // connected; otherwise stores the check boxes into the job settings,
    // takes the page's fields (TakeStartFields) and queues the download.
    // True when the download was queued.
    bool Start();
    // The window is closing: a process in progress ends after the piece it
    // is moving (the writer closed and unlocked), as on a stop signal.
    void RequestStop() { stopRequested_.store(true); }

    // ---- worker ----
    void QueueCommand(uint32_t command) { command_.store(command); }
    uint32_t PendingCommand() const { return command_.load(); }
    bool StartWorker();
    // Stops the worker; `pump` keeps a GUI thread's queue serviced meanwhile.
    int StopWorker(const CManageThread::PumpHook& pump = {});
    // One turn of the worker: idle wait, or take the command and run it.
    void WorkerStep();
    // Connection check: "Connect"/"Disconnect" and the writer's labels.
    int CheckConnection();
    // The page's download (worker command kDownload).
    virtual int DoDownloadProcess() = 0;
    // Result of the last process the worker ran (1/0).
    int lastResult() const { return lastResult_.load(); }

    // ---- firmware (pages whose writer has firmware; BankPageFirmware.cpp) ----
    // Reads a firmware file and compares its version with the writer's.
    // True (and the file remembered as the pending update) when it holds a
    // marker and another version; a file without the marker is logged as
    // "<path>:F/W file corrupted", one that cannot be read as "<path>:Read
    // total file to buffer fail".
    bool CheckFirmwareFile(const std::string& path);
    // Connection check, then every ".bin" file of the program folder (in
    // name order) until one holds an update: the observer is asked with both
    // versions. 1 when an update was offered.
    int CheckFirmwareProcess();
    // Writes the pending firmware file into the writer as the check boxes
    // say (Download writes and resets, Verify with Download reads back and
    // compares, Store Middle Data keeps "Temp_FirmwareUpdate.bin" in the
    // per-user temporary folder). After the reset the writer must report the
    // file's version (asked for at most kRestartLimitMs). "Firmware Update
    // Process Success." or the failing step's text.
    int FirmwareUpdateProcess();
    static constexpr uint32_t kRestartLimitMs = 10000;
    static constexpr uint32_t kRestartPollMs = 250;
    // The question of the firmware prompt (a Yes/No box titled
    // kFirmwarePromptTitle) with the writer's and the file's versions.
    static std::string FirmwarePromptText(uint32_t current, uint32_t found);
    static constexpr const char* kFirmwarePromptTitle = "Firmware Update";
    // The operator's answer to the firmware prompt: Yes stores the check
    // boxes into the job settings and queues the update; No ends the start.
    void AnswerFirmwarePrompt(bool update);
    // The file of a pending update (empty when none) and its version.
    std::string pendingFirmware() const;
    uint32_t pendingFirmwareVersion() const;

    // ---- read-back (pages with storages to read; BankUpload.cpp) ----
    // Queues a read-back of a storage flash into request.path.
    void OnUpload(const BankUploadRequest& request);
    // Reads the storage back as ReadBackToFile does, with the writer opened
    // and closed around it.
    int UploadProcess();

    // ---- fields ----
    CheckBoxes checkBoxes() const;
    void SetCheckBoxes(const CheckBoxes& boxes);
    BankPageStatus status() const;
    bool connected() const { return connected_.load(); }
    bool startBusy() const { return startBusy_.load(); }
    uint32_t firmwareVersion() const { return firmwareVersion_.load(); }
    // The labels of the last connection check ("Firmware Version: ...").
    std::string connectionLabels() const;

protected:
    // Runs one command taken from the command word (not kIdle); false for a
    // command the page does not know (it is dropped). The frame runs the
    // download, the connection check, and the firmware check, update and
    // read-back where the page offers them; a page adds its own before these.
    virtual bool RunCommand(uint32_t command);
    // The page's writer: 1 when it opened; after a failed open whether
    // another run holds it and what was looked for.
    virtual int OpenWriter() = 0;
    virtual void CloseWriter() = 0;
    virtual bool WriterBusy() const = 0;
    virtual std::string WriterNotFoundText() const = 0;
    // The labels of the open writer (ReadVersionLabel and the storages').
    virtual void ReadWriterLabels(BankWriterProbe& /*probe*/) {}
    // The open writer as a run names it (kind, identifier, firmware).
    virtual WriterIdentity OpenWriterIdentity() = 0;
    // Opens the page's writer, reads its labels and closes it again.
    virtual BankWriterProbe ProbeWriter();
    // The fields Start takes (view thread, before the download is queued).
    virtual void TakeStartFields() {}
    // The writer's firmware operations; none for a writer without firmware.
    virtual std::optional<BankFirmwareOps> FirmwareOps() { return std::nullopt; }
    // Reading storage flash 1 or 2 of the open writer; none without read-back.
    virtual std::optional<BankFlashOps> StorageOps(int /*storage*/) { return std::nullopt; }
    // Stores the check boxes into the job settings (Start, firmware prompt).
    void StoreCheckBoxes();
    // After a firmware update's reset: asks the writer (closed) its version
    // until it answers or the restart limit passes; true when it is
    // `expected`, else false with the status saying what it reports.
    bool RunsFirmware(uint32_t expected);

    // Takes the page lock within its limit; when it is not obtained the
    // status shows kBusyText in red and the lock returned is not owned.
    std::unique_lock<platform::TimedLock> LockPage();
    // The connection check with the page lock already held.
    int CheckConnectionLocked();
    // Opens the writer for a process: on failure the status shows "Open
    // Device Fail!!!" (with what was looked for as a note) or, for a writer
    // another run holds, kBusyText.
    bool OpenForProcess();
    // A process on the open writer: takes the page lock, locks the controls,
    // opens the writer, runs `body` (which sets its own texts), closes the
    // writer and ends with the colour of the result. 1 when `body` succeeded.
    // A `recorded` process (a download) is told to the witness, from before
    // the writer is opened (a run that cannot be recorded does not open it)
    // to its end, and names its writer in a note before its first step.
    int RunWriterProcess(const char* name, const std::function<bool()>& body,
                         bool recorded = false);
    // What a download of the job is asked to do, for the witness.
    RunRequest RunRequestOfJob() const;
    // An image as it goes to the writer, told to the witness.
    void ReportImage(const std::string& slot, const std::string& file,
                     const std::vector<uint8_t>& bytes);
    // The page's download as RunWriterProcess runs it; one with neither
    // Download nor Verify ticked ends red with kNothingWrittenText after
    // the page's last text.
    int RunDownloadProcess(const std::function<bool()>& body);
    // Ends a step: logged, its text in the status (red on failure; kStopText
    // when a stop signal ended it) and, on success with `pause`, the pause
    // between steps. Returns `ok`.
    bool EndStep(const char* name, bool ok, const std::string& text, bool pause);
    // Start and end of a locked process: the controls are locked, the CRC
    // box hidden, the status cleared; at the end colour and controls.
    void BeginProcess(const char* name);
    int EndProcess(const char* name, bool ok);

    void SetStatus(const std::string& text, uint32_t colour);
    void SetColour(uint32_t colour);
    void SetShowPercent(bool show);
    void ResetPercent();
    void PublishStatus();
    // Logs the step's end at information level and passes `ok` on.
    bool Step(const char* name, bool ok);
    uint32_t StepPauseMs() const;
    void StepPause() const;
    void SetLastResult(int result) { lastResult_.store(result); }
    void SetFirmwareVersion(uint32_t version) { firmwareVersion_.store(version); }
    void SetConnected(bool connected) { connected_.store(connected); }

    // IBankTransferSink: the transfer steps' reports.
    void Status(const std::string& text) override;
    void ShowPercent(bool show) override;
    void Percent(int percent) override;
    bool StopRequested() const override { return stopRequested_.load(); }

    BankPageEnvironment env_;
    std::shared_ptr<I_KaLog> log_;
    const char* className_;
    CManageThread worker_;
    mutable std::mutex fieldsMutex_;  // check boxes and the page's own fields
    CheckBoxes boxes_;

private:
    platform::TimedLock lock_;
    std::atomic<uint32_t> command_{kIdle};
    std::atomic<bool> connected_{false};
    std::atomic<bool> startBusy_{false};
    std::atomic<uint32_t> firmwareVersion_{0};
    std::atomic<int> lastResult_{0};
    std::atomic<bool> stopRequested_{false};

    mutable std::mutex statusMutex_;
    BankPageStatus status_;
    std::string labels_;
    int lastPercent_ = -1;

    std::string pendingFirmware_;  // under statusMutex_
    uint32_t pendingFirmwareVersion_ = 0;
    BankUploadRequest upload_;  // under statusMutex_
};

// The firmware operations of a writer class with WriteFirmware, ReadFirmware
// and ChipReset.
template <typename Writer>
BankFirmwareOps FirmwareOpsOf(Writer& writer) {
    BankFirmwareOps ops;
    ops.writeFirmware = [&writer](const uint8_t* b, uint32_t n, uint32_t a) {
        return writer.WriteFirmware(b, n, a);
    };
    ops.readFirmware = [&writer](uint8_t* b, uint32_t n, uint32_t a) {
        return writer.ReadFirmware(b, n, a);
    };
    ops.chipReset = [&writer] { return writer.ChipReset(); };
    return ops;
}

// The files a Bank writer's chip image is built from (APROM, LDROM, Data
// Flash as the job uses them), as a job names them.
std::string ChipImageFiles(const UiSettings& settings);

// The identity of an open Bank writer (a command class with
// GetFirmwareVersion and deviceIdentifier).
template <typename Writer>
WriterIdentity BankWriterIdentityOf(Writer& writer) {
    WriterIdentity identity{"Bank writer", writer.deviceIdentifier(), ""};
    std::string text;
    if (writer.GetFirmwareVersion(text, nullptr) == 1)
        identity.firmware = text;
    return identity;
}

// "Firmware Version: <text>" of an open writer, and its version.
template <typename Writer>
void ReadVersionLabel(Writer& writer, BankWriterProbe& probe) {
    std::string text;
    uint32_t value = 0;
    if (writer.GetFirmwareVersion(text, &value) == 1) {
        probe.version = value;
        probe.labels = "Firmware Version: " + EscapeControls(text);
    }
}

// The labels of a writer with two storage flashes (version, "SPIFlash1 ID: ",
// "SPIFlash2 ID: ").
template <typename Writer>
void ReadTwoStorageLabels(Writer& writer, BankWriterProbe& probe);

// Storage flash 1 or 2 (any other number) of a writer with two.
template <typename Writer>
BankFlashOps TwoStorageOps(Writer& writer, int storage) {
    if (storage == 1)
        return BankFlashOps{[&writer](const uint8_t* b, uint32_t n, uint32_t a) {
                                return writer.WriteSPIFlash1(b, n, a);
                            },
                            [&writer](uint8_t* b, uint32_t n, uint32_t a) {
                                return writer.ReadSPIFlash1(b, n, a);
                            }};
    return BankFlashOps{
        [&writer](const uint8_t* b, uint32_t n, uint32_t a) {
            return writer.WriteSPIFlash2(b, n, a);
        },
        [&writer](uint8_t* b, uint32_t n, uint32_t a) { return writer.ReadSPIFlash2(b, n, a); }};
}

// Appends "\n<label><text>" when `query` (a writer's identification) answers.
template <typename Query>
void AddLabel(BankWriterProbe& probe, const char* label, Query query) {
    std::string text;
    if (query(text) == 1)
        probe.labels += "\n" + std::string(label) + EscapeControls(text);
}

template <typename Writer>
void ReadTwoStorageLabels(Writer& writer, BankWriterProbe& probe) {
    ReadVersionLabel(writer, probe);
    AddLabel(probe, "SPIFlash1 ID: ", [&writer](std::string& text) {
        return writer.GetSPIFlash1DeviceInfo(text);
    });
    AddLabel(probe, "SPIFlash2 ID: ", [&writer](std::string& text) {
        return writer.GetSPIFlash2DeviceInfo(text);
    });
}

}  // namespace bw
