#pragma once
// The second Bank writer page (chips of the P27333, UWJx, U892Q, U803O and
// U803Q series) as a plain object: it builds the programming package of the
// M4 Bank writer (BankPackage.h), writes it into the writer's storage flash,
// reads it back for verification, and checks the connection. A window view
// or the console operation drives it; it reports through IBankPageObserver.
//
// Threads: the view's thread calls the page operations (OnInitDialog,
// OnChipChanged, Start, StopAll, settings); the page's worker (CManageThread)
// runs WorkerStep in a loop and with it the download process and the
// connection check, which hold the page lock (taken within 2000 ms, else the
// status "Already other process access"). The pending command word, the
// connected flag and the status are safe to read from any thread.
//
// Error contract: DoDownloadProcess and CheckConnection return 1 on success
// and 0 otherwise; the reason is the status text (status().text) shown in red
// and reported to the observer. Nothing throws.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/UiSettings.h"
#include "log/KaLog.h"
#include "log/Prompt.h"
#include "platform/PrivateProfile.h"
#include "platform/TimedLock.h"
#include "transport/DeviceBuses.h"
#include "workflows/ManageThread.h"
#include "workflows/bank/BankFileAccess.h"
#include "workflows/bank/BankPackage.h"
#include "workflows/bank/BankPageObserver.h"
#include "workflows/bank/BankStorageTransfer.h"
#include "writers/bank/BankWriterM4Cmd.h"
#include "writers/bank/BankWriterU8EECmd.h"
#include "writers/chipinfo/ChipInfoSource.h"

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
};

class CDialogWriterForBankWriterSonaric2 : private IBankTransferSink {
public:
    enum Command : uint32_t { kIdle = 0, kDownload = 1, kCheckConnection = 2, kFirmwareUpdate = 3 };

    static constexpr uint32_t kLockLimitMs = 2000;
    static constexpr uint32_t kIdlePollMs = 500;
    // The page's own pause between the steps of a download; the station's
    // StepPause setting shortens it (0: none) but never lengthens it.
    static constexpr uint32_t kStepPauseMs = 200;
    static constexpr uint32_t kDefaultSpiFlashSize = 0x100000;
    static constexpr const char* kSettingsSection = "WRITER_CONFIG";
    static constexpr const char* kSpiFlashIdKey = "SPIFLASH_ID";
    static constexpr const char* kSpiFlashSizeKey = "SPIFLASH_MAXSIZE";
    static constexpr const char* kNotConnectedText =
        "Last check connect status is disconnect.\nCheck connection status again....";

    // The check boxes of the page.
    struct CheckBoxes {
        bool wholeChipErase = false;
        bool download = false;
        bool verify = false;
        bool storeMiddleData = false;
        bool programConfig = false;
        bool operator==(const CheckBoxes&) const = default;
    };

    // What the view shows of the SPI Flash fields after a chip change.
    struct SpiFlashFields {
        bool visible = false;
        bool idEditable = true;
        bool sizeEditable = true;
        std::string idText;    // "SPIFlash ID:", hexadecimal, at most 8 digits
        std::string sizeText;  // "SPIFlash Size:"
    };

    explicit CDialogWriterForBankWriterSonaric2(BankPageEnvironment environment);
    // Stops the worker and releases the chip information library.
    ~CDialogWriterForBankWriterSonaric2() override;
    CDialogWriterForBankWriterSonaric2(const CDialogWriterForBankWriterSonaric2&) = delete;
    CDialogWriterForBankWriterSonaric2& operator=(const CDialogWriterForBankWriterSonaric2&) =
        delete;

    // ---- page operations (view thread) ----
    // Check boxes from the job settings (erase, program, verify, store middle
    // data; Program Config from its UI setting); starts the worker when asked.
    void OnInitDialog(bool startWorker);
    // The check box states of the UI settings (Erase, Download, Verify,
    // Store, ProgramConfig).
    void ApplyCheckBoxSettings();
    // Takes the SPI Flash ID and size of the named chip (first record of that
    // name) when it has SPI Flash; the fields show only when the UI settings
    // allow it and never in console mode.
    void OnChipChanged(const std::string& chipName);
    // Queues a connection check (and tells the operator) while not connected;
    // otherwise stores the check boxes into the job settings, takes the two
    // hexadecimal fields and queues the download.
    void Start();
    // Stops the worker, releases the chip information manager and the library.
    void StopAll();
    void OnDestroy();

    // "WRITER_CONFIG": "SPIFLASH_ID" and "SPIFLASH_MAXSIZE" hold the texts of
    // the two fields; an empty text is not written. False when the file
    // cannot be written.
    bool SaveSettings(const std::string& iniPath) const;
    void LoadSettings(const platform::ProfileDocument& settings);

    // "Support Chip Series (P27333,UWJx,U892Q,U803O,U803Q)".
    static std::string SupportedSeriesLabel();
    // True for a chip series this page serves.
    static bool ServesSeries(uint32_t seriesEnum);

    // ---- worker ----
    void QueueCommand(uint32_t command) { command_.store(command); }
    uint32_t PendingCommand() const { return command_.load(); }
    bool StartWorker();
    // Stops the worker; `pump` keeps a GUI thread's queue serviced meanwhile.
    int StopWorker(const CManageThread::PumpHook& pump = {});
    // One turn of the worker: idle wait, or take the command and run it.
    void WorkerStep();
    int DoDownloadProcess();
    int CheckConnection();
    // Result of the last download process or connection check run (1/0).
    int lastResult() const { return lastResult_.load(); }

    // ---- fields ----
    CheckBoxes checkBoxes() const;
    void SetCheckBoxes(const CheckBoxes& boxes);
    SpiFlashFields spiFlashFields() const;
    // The texts of the two hexadecimal fields (cut to 8 characters).
    void SetSpiFlashTexts(const std::string& idText, const std::string& sizeText);
    uint32_t spiFlashId() const;
    uint32_t spiFlashSize() const;
    BankPageStatus status() const;
    bool connected() const { return connected_.load(); }
    bool startBusy() const { return startBusy_.load(); }
    uint32_t firmwareVersion() const { return firmwareVersion_.load(); }
    BankPackageLayout layout() const;
    std::string CrcSummary() const { return CrcSummaryText(layout()); }
    std::string packagePath() const;

    // ---- seams ----
    // Replaces the chip information library (tests).
    void SetChipInfoSource(std::unique_ptr<IChipInfoSource> source);
    // Replaces how files are opened (tests make a file unavailable).
    void SetFileOpen(BankFileAccess::OpenFunction open);

private:
    uint32_t StepPauseMs() const;
    // IBankTransferSink: the transfer steps' reports.
    void Status(const std::string& text) override;
    void ShowPercent(bool show) override;
    void Percent(int percent) override;

    void SetStatus(const std::string& text, uint32_t colour);
    void SetColour(uint32_t colour);
    void SetShowPercent(bool show);
    void PublishStatus();
    bool BuildPackage(const BankPackageJob& job, std::vector<uint8_t>& block,
                      BankPackageLayout& layout, std::string& error);
    BankPackageJob CurrentJob() const;
    bool Step(const char* name, bool ok);
    IChipInfoSource& ChipInfo();

    BankPageEnvironment env_;
    std::shared_ptr<I_KaLog> log_;
    CBankWriterM4Cmd writer_;
    CBankWriterU8EECmd otherFamily_;
    CManageThread worker_;
    platform::TimedLock lock_;

    std::atomic<uint32_t> command_{kIdle};
    std::atomic<bool> connected_{false};
    std::atomic<bool> startBusy_{false};
    std::atomic<uint32_t> firmwareVersion_{0};
    std::atomic<int> lastResult_{0};

    mutable std::mutex fieldsMutex_;  // check boxes, SPI Flash fields, layout, package path
    CheckBoxes boxes_;
    SpiFlashFields spi_;
    uint32_t spiFlashId_ = 0;
    uint32_t spiFlashSize_ = 0;
    BankPackageLayout layout_;
    std::string packagePath_;

    mutable std::mutex statusMutex_;
    BankPageStatus status_;
    int lastPercent_ = -1;

    std::unique_ptr<IChipInfoSource> chipInfo_;
    BankFileAccess files_;
};

}  // namespace bw
