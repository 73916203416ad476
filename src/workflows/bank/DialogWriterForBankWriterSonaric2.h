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
#include "workflows/bank/BankPageFrame.h"
#include "workflows/bank/BankPageObserver.h"
#include "workflows/bank/BankStorageTransfer.h"
#include "writers/bank/BankWriterM4Cmd.h"
#include "writers/bank/BankWriterU8EECmd.h"
#include "writers/chipinfo/ChipInfoSource.h"

namespace bw {

class CDialogWriterForBankWriterSonaric2 : public CBankPageFrame {
public:
    static constexpr uint32_t kDefaultSpiFlashSize = 0x100000;
    static constexpr const char* kSettingsSection = "WRITER_CONFIG";
    static constexpr const char* kSpiFlashIdKey = "SPIFLASH_ID";
    static constexpr const char* kSpiFlashSizeKey = "SPIFLASH_MAXSIZE";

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
    // Takes the SPI Flash ID and size of the named chip (first record of that
    // name) when it has SPI Flash; the fields show only when the UI settings
    // allow it and never in console mode.
    void OnChipChanged(const std::string& chipName);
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
    int DoDownloadProcess() override;

    // ---- fields ----
    SpiFlashFields spiFlashFields() const;
    // The texts of the two hexadecimal fields (cut to 8 characters).
    void SetSpiFlashTexts(const std::string& idText, const std::string& sizeText);
    uint32_t spiFlashId() const;
    uint32_t spiFlashSize() const;
    BankPackageLayout layout() const;
    std::string CrcSummary() const { return CrcSummaryText(layout()); }
    std::string packagePath() const;

    // ---- seams ----
    // Replaces the chip information library (tests).
    void SetChipInfoSource(std::unique_ptr<IChipInfoSource> source);
    // Replaces how files are opened (tests make a file unavailable).
    void SetFileOpen(BankFileAccess::OpenFunction open);

protected:
    int OpenWriter() override { return writer_.OpenDevice(); }
    WriterIdentity OpenWriterIdentity() override { return BankWriterIdentityOf(writer_); }
    void CloseWriter() override { writer_.CloseDevice(); }
    bool WriterBusy() const override { return writer_.deviceBusy(); }
    std::string WriterNotFoundText() const override { return writer_.notFoundText(); }
    // A writer of the first page's family is named when none of this one answers.
    BankWriterProbe ProbeWriter() override;
    // The two hexadecimal fields become the SPI Flash ID and size.
    void TakeStartFields() override;

private:
    bool BuildPackage(const BankPackageJob& job, std::vector<uint8_t>& block,
                      BankPackageLayout& layout, std::string& error);
    BankPackageJob CurrentJob() const;
    IChipInfoSource& ChipInfo();

    CBankWriterM4Cmd writer_;
    CBankWriterU8EECmd otherFamily_;

    // Under fieldsMutex_: the SPI Flash fields, the layout, the package path.
    SpiFlashFields spi_;
    uint32_t spiFlashId_ = 0;
    uint32_t spiFlashSize_ = 0;
    BankPackageLayout layout_;
    std::string packagePath_;

    std::unique_ptr<IChipInfoSource> chipInfo_;
    BankFileAccess files_;
};

}  // namespace bw
