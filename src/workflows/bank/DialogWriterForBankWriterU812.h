#pragma once
// The U812 Bank writer page (speech chips of the ICP family, writer mode 2)
// as a plain object on the shared Bank page frame. Its writer
// (CBankWriterU812Cmd) keeps the SPI Flash data in storage flash 1 and a
// 0x120000-byte chip image (flash data, information block with checksums and
// the option word, fixed bytes) in storage flash 2; the data of both files
// come through the ICE library bridge. A download reads and builds both
// images (every check) before it erases or writes a storage. The page also
// checks and updates the writer's firmware and reads a storage flash back
// into a file.
//
// Threads and error contract: as CBankPageFrame.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "workflows/bank/BankPageFrame.h"
#include "writers/bank/BankWriterU812Cmd.h"
#include "writers/ice/U812OnlineICECmd.h"

namespace bw {

class CDialogWriterForBankWriterU812 : public CBankPageFrame {
public:
    static constexpr const char* kSpiFlashMiddleFile = "Temp_SPIFlash1Write.bin";
    static constexpr const char* kChipImageMiddleFile = "Temp_SPIFlash2Write.bin";

    // The ICE library bridge is loaded from the station folder.
    explicit CDialogWriterForBankWriterU812(BankPageEnvironment environment);
    // Uses `ice` as the ICE library bridge (tests).
    CDialogWriterForBankWriterU812(BankPageEnvironment environment,
                                   std::unique_ptr<CU812OnlineICECmd> ice);
    ~CDialogWriterForBankWriterU812() override;

    void StopAll() { StopWorker(); }
    void OnChipChanged(const std::string&) {}
    void OnCheckFirmware() { QueueCommand(kFirmwareCheck); }

    int DoDownloadProcess() override;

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
    bool EraseStorages();
    // Reads the SPI Flash file through the ICE library (nothing when none is
    // in use); false with the status set.
    bool LoadSpiFlash(std::vector<uint8_t>& spi);
    bool ProgramSpiFlash(const CheckBoxes& boxes, const std::vector<uint8_t>& spi);
    bool BuildChipImage(const std::vector<uint8_t>& spi, std::vector<uint8_t>& image);
    bool ProgramChipImage(const CheckBoxes& boxes, const std::vector<uint8_t>& image);

    CBankWriterU812Cmd writer_;
    std::unique_ptr<CU812OnlineICECmd> ice_;
};

}  // namespace bw
