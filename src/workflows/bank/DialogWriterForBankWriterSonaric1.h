#pragma once
// The first Bank writer page (chips of the U892, U803, U805 and U808 series)
// as a plain object on the shared Bank page frame. Its writer (the M0 Bank
// writer, CBankWriterU8EECmd) keeps the SPI Flash image in storage flash 1
// and a chip image (APROM at 0, LDROM at 0x40000, Data Flash at the series'
// base address, an information block at 0x60000) in storage flash 2. The
// page also checks and updates the writer's firmware and reads a storage
// flash back into a file. A download checks every image file and every
// configuration word before it writes the first storage.
//
// Threads and error contract: as CBankPageFrame. The processes return 1 on
// success and 0 otherwise, with the reason in the status text.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "workflows/bank/BankFileAccess.h"
#include "workflows/bank/BankPageFrame.h"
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

    int DoDownloadProcess() override;

    // Replaces how the image files are opened (tests).
    void SetFileOpen(BankFileAccess::OpenFunction open) {
        files_ = BankFileAccess(std::move(open));
    }

protected:
    int OpenWriter() override { return writer_.OpenDevice(); }
    WriterIdentity OpenWriterIdentity() override { return BankWriterIdentityOf(writer_); }
    void CloseWriter() override { writer_.CloseDevice(); }
    bool WriterBusy() const override { return writer_.deviceBusy(); }
    std::string WriterNotFoundText() const override { return writer_.notFoundText(); }
    void ReadWriterLabels(BankWriterProbe& probe) override { ReadTwoStorageLabels(writer_, probe); }
    std::optional<BankFirmwareOps> FirmwareOps() override { return FirmwareOpsOf(writer_); }
    std::optional<BankFlashOps> StorageOps(int storage) override {
        return TwoStorageOps(writer_, storage);
    }

private:
    // Reads the SPI Flash file (its checks); false with the status set.
    bool LoadSpiFlash(std::vector<uint8_t>& data);
    bool ProgramSpiFlash(const CheckBoxes& boxes, const std::vector<uint8_t>& data);
    // The chip image from the APROM, LDROM and Data Flash files and the
    // configuration words; `spiFlashSize` is the size of the SPI Flash image
    // read for storage flash 1 (none: the file's size, when one is in use).
    bool BuildChipImage(std::optional<uint32_t> spiFlashSize, std::vector<uint8_t>& image);
    bool ProgramChipImage(const CheckBoxes& boxes, const std::vector<uint8_t>& image);

    CBankWriterU8EECmd writer_;
    BankFileAccess files_;
    // Under fieldsMutex_.
    uint32_t spiFlashId_ = 0;
    uint32_t spiFlashMaxSize_ = kDefaultSpiFlashMaxSize;
};

}  // namespace bw
