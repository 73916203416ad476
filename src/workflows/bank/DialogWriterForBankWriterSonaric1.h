#pragma once
// The first Bank writer page (chips of the U892, U803, U805 and U808 series)
// as a plain object on the shared Bank page frame. Its writer (the M0 Bank
// writer, CBankWriterU8EECmd) keeps the SPI Flash image in storage flash 1
// and a chip image (APROM at 0, LDROM at 0x40000, Data Flash at the series'
// base address, an information block at 0x60000) in storage flash 2. The
// page also checks and updates the writer's firmware and reads a storage
// flash back into a file.
//
// Threads and error contract: as CBankPageFrame. The processes return 1 on
// success and 0 otherwise, with the reason in the status text.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "workflows/bank/BankFileAccess.h"
#include "workflows/bank/BankPageFrame.h"
#include "workflows/bank/BankUpload.h"
#include "writers/bank/BankWriterU8EECmd.h"

namespace bw {

class CDialogWriterForBankWriterSonaric1 : public CBankPageFrame {
public:
    static constexpr uint32_t kDefaultSpiFlashMaxSize = 0x100000;
    static constexpr const char* kSpiFlashMiddleFile = "Temp_SPIFlash1Write.bin";
    static constexpr const char* kChipImageMiddleFile = "Temp_SPIFlash2Write.bin";

    explicit CDialogWriterForBankWriterSonaric1(BankPageEnvironment environment);
    ~CDialogWriterForBankWriterSonaric1() override;

    // True for a chip series this page serves.
    static bool ServesSeries(uint32_t seriesEnum);

    // Takes the SPI Flash ID and maximum size of the named chip (first record
    // of that name): its SPIFlashID, its EmbeddedSPIFSize or 1 MiB.
    void OnChipChanged(const std::string& chipName);
    // "SPIFlash ID:" and "SPIFlash Max Size:" (hexadecimal texts).
    void SetSpiFlashTexts(const std::string& idText, const std::string& maxSizeText);
    uint32_t spiFlashId() const;
    uint32_t spiFlashMaxSize() const;
    // Stops the worker.
    void StopAll();

    // Queues a firmware check (the page's firmware button).
    void OnCheckFirmware() { QueueCommand(kFirmwareCheck); }
    // Queues a read-back of a storage flash into request.path.
    void OnUpload(const BankUploadRequest& request);

    int DoDownloadProcess();
    int UploadProcess();

    // Replaces how the image files are opened (tests).
    void SetFileOpen(BankFileAccess::OpenFunction open) {
        files_ = BankFileAccess(std::move(open));
    }

protected:
    bool RunCommand(uint32_t command) override;
    BankWriterProbe ProbeWriter() override;
    std::optional<BankFirmwareOps> FirmwareOps() override;

private:
    bool ProgramSpiFlash(const CheckBoxes& boxes);
    bool BuildChipImage(std::vector<uint8_t>& image);
    bool ProgramChipImage(const CheckBoxes& boxes, const std::vector<uint8_t>& image);
    // Ends a step: its text in the status (red on failure) and the pause.
    bool StepDone(const char* name, bool ok, const std::string& text);

    CBankWriterU8EECmd writer_;
    BankFileAccess files_;
    // Under fieldsMutex_.
    uint32_t spiFlashId_ = 0;
    uint32_t spiFlashMaxSize_ = kDefaultSpiFlashMaxSize;
    BankUploadRequest upload_;
};

}  // namespace bw
