/*
 * Runs a download on the U812 Bank writer page, where storage 1 receives the SPI Flash file's data
 * and storage 2 receives a chip image built from the flash file, the SPI Flash data and the chosen
 * chip's identifiers. Both images are loaded and built first, and only then are the storages
 * erased, written, saved as middle files or verified, as the check boxes ask. Every step sets its
 * own status and returns false on failure, which ends the download at that step. The ICE library
 * bridge supplies each file's pure data and the flash file's option word, and the page frame
 * supplies the storage operations.
 */
#include "workflows/bank/DialogWriterForBankWriterU812.h"

#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "workflows/bank/BankChipImages.h"
#include "workflows/bank/BankFlashTransfer.h"

namespace bw {
namespace {

constexpr const char* kClass = "CDialogWriterForBankWriterU812";

// Makes the piece label used for chip image transfers. A piece whose offset is below
// kU812InfoOffset is named Flash Data and any later piece is named Information Block, followed by
// the action word, so a verify piece past that offset reads "Information Block Verify". The action
// pointer is captured as it is, so it must outlive the label; both callers pass string literals.
BankPieceLabel ChipImageLabel(const char* action) {
    return [action](uint32_t offset) {
        return StrFormat("%s %s", offset < kU812InfoOffset ? "Flash Data" : "Information Block",
                         action);
    };
}

}  // namespace

// Delegates with a null bridge, so the other constructor builds its own CU812OnlineICECmd.
CDialogWriterForBankWriterU812::CDialogWriterForBankWriterU812(BankPageEnvironment environment)
    : CDialogWriterForBankWriterU812(environment, nullptr) {}

// env_ and log_ belong to the CBankPageFrame base, which is constructed first, so they are ready
// when writer_ and ice_ are built from them. A bridge passed in is taken over; a null one is
// replaced by a bridge made from the settings' mode, the executable folder and the prompt.
CDialogWriterForBankWriterU812::CDialogWriterForBankWriterU812(
    BankPageEnvironment environment, std::unique_ptr<CU812OnlineICECmd> ice)
    : CBankPageFrame(std::move(environment), kClass),
      writer_(env_.buses, log_),
      ice_(ice ? std::move(ice)
               : std::make_unique<CU812OnlineICECmd>(
                     env_.settings->Mode, env_.settings->Paths.exeFolder, env_.prompt)) {}

// Stops the worker in the destructor body, before writer_ and ice_ are destroyed, so no running
// step is left using them.
CDialogWriterForBankWriterU812::~CDialogWriterForBankWriterU812() {
    StopWorker();
}

// ------------------------------------------------------------- download

int CDialogWriterForBankWriterU812::DoDownloadProcess() {
    // The whole sequence runs as one lambda handed to RunDownloadProcess. A false return stops at
    // the failing step, which has already set its own status.
    return RunDownloadProcess([this] {
        const CheckBoxes boxes = checkBoxes();
        // Both images are read and built (every file and word checked)
        // before the storages are erased or written.
        const bool images = boxes.download || boxes.verify || boxes.storeMiddleData;
        std::vector<uint8_t> spi;
        std::vector<uint8_t> image;
        // LoadSpiFlash leaves spi empty when the SPI Flash slot is off. BuildChipImage still runs
        // in that case and builds the image from the flash file and the chip identifiers alone.
        if (images && (!LoadSpiFlash(spi) || !BuildChipImage(spi, image)))
            return false;
        if (images) {
            const UiSettings& s = *env_.settings;
            // The SPI Flash report appears only when its slot is in use, while the chip image is
            // reported on every run that builds it.
            if (s.ImageInUse[kSlotSpiFlash])
                ReportImage("SPI Flash", s.ImagePath[kSlotSpiFlash], spi);
            ReportImage("Chip Image", ChipImageFiles(s), image);
        }
        // The erase comes after both images are built, so a missing or bad file fails the run
        // before any storage content is lost.
        if (boxes.wholeChipErase && !EraseStorages())
            return false;
        // Storage 1 is programmed before storage 2, so a failure in the SPI Flash step leaves
        // storage 2 untouched.
        if (images && (!ProgramSpiFlash(boxes, spi) || !ProgramChipImage(boxes, image)))
            return false;
        SetStatus("All Process Success!!!", kStatusColourOk);
        return true;
    });
}

// Erases storage 1 and then storage 2. A writer call counts as done only when it returns 1, and a
// failure on flash 1 skips flash 2.
bool CDialogWriterForBankWriterU812::EraseStorages() {
    SetStatus("Erase SPI Flash 1", kStatusColourOk);
    if (writer_.EraseSPIFlash1() != 1)
        return EndStep("EraseSPIFlash1", false, "Erase SPI Flash 1 Fail!!!", false);
    SetStatus("Erase SPI Flash 2", kStatusColourOk);
    if (writer_.EraseSPIFlash2() != 1)
        return EndStep("EraseSPIFlash2", false, "Erase SPI Flash 2 Fail!!!", false);
    return EndStep("EraseAllSPIFlash", true, "Erase All SPI Flash OK", false);
}

// Returns true with spi left empty when the SPI Flash slot is off. A missing file, or a
// LoadPureData result other than 1, ends the step as failed.
bool CDialogWriterForBankWriterU812::LoadSpiFlash(std::vector<uint8_t>& spi) {
    const UiSettings& s = *env_.settings;
    spi.clear();
    if (!s.ImageInUse[kSlotSpiFlash])
        return true;
    const std::string& path = s.ImagePath[kSlotSpiFlash];
    if (!platform::FileExists(path))
        return EndStep("LoadSPIFlash", false, "SPIFlash File is not exist!!!", false);
    SetStatus("Load SPIFlash Pure Data...", kStatusColourOk);
    if (ice_->LoadPureData(s.CurrentChip.ChipName, path, spi) != 1)
        return EndStep("LoadSPIFlash", false, "Load SPIFlash Pure Data Fail!!!", false);
    return true;
}

// Does nothing when the SPI Flash slot is off. With Download checked, the data is written to
// storage 1 from offset 0 with no piece labels; with Store Middle Data it is also saved as
// kSpiFlashMiddleFile in the store folder. The write is then reported as a success, and the verify
// follows only when Verify is checked.
bool CDialogWriterForBankWriterU812::ProgramSpiFlash(const CheckBoxes& boxes,
                                                     const std::vector<uint8_t>& spi) {
    const UiSettings& s = *env_.settings;
    if (!s.ImageInUse[kSlotSpiFlash])
        return true;
    const BankFlashOps ops = *StorageOps(1);
    SetStatus("SPIFlash Write...", kStatusColourOk);
    if (boxes.download && !WriteFlashPieces(ops, spi, 0, *this, {}, nullptr))
        return EndStep("SPIFlashWrite", false, "SPIFlash Write Fail!!!", false);
    if (boxes.storeMiddleData &&
        !WriteBankMiddleFile(s.Paths.storeFolder, kSpiFlashMiddleFile, spi))
        return EndStep("SPIFlashWrite", false, "SPIFlash Write Middle File Fail!!!", false);
    // The result is discarded here: reaching this line means every requested write part succeeded.
    EndStep("SPIFlashWrite", true, "SPIFlash File Write Success!!!", false);
    if (!boxes.verify)
        return true;
    SetStatus("SPIFlash Verify...", kStatusColourOk);
    // fault.readFailed separates a failed read-back from a content mismatch, and each gets its own
    // status text.
    BankTransferFault fault;
    if (!VerifyFlashPieces(ops, spi, 0, *this, {}, &fault))
        return EndStep("SPIFlashVerify", false,
                       fault.readFailed ? "SPIFlash Read Fail!!!" : "SPIFlash Verify Fail!!!",
                       false);
    return EndStep("SPIFlashVerify", true, "SPIFlash File Verify Success!!!", false);
}

// Collects the chip PID, the SPI Flash ID, the option word and both files' data into a
// U812ImageInput, then lets BuildU812ChipImage assemble the image. Every failure is reported under
// the step name ProcessSPIFlash2; a failure of the builder itself shows the builder's own text.
bool CDialogWriterForBankWriterU812::BuildChipImage(const std::vector<uint8_t>& spi,
                                                    std::vector<uint8_t>& image) {
    const UiSettings& s = *env_.settings;
    U812ImageInput input;
    input.chipPid = s.CurrentChip.ChipPID;
    input.spiFlashId = s.CurrentChip.SPIFlashID;
    // The fallback option word comes from the edited U812 configuration words. A flash file that
    // yields its own option word replaces it below.
    input.optionWord = U812FallbackOptionWord(s.ConfigWords.U812);
    if (s.ImageInUse[kSlotFlash]) {
        const std::string& path = s.ImagePath[kSlotFlash];
        if (!platform::FileExists(path))
            return EndStep("ProcessSPIFlash2", false, "Flash File is not exist!!!", false);
        std::vector<uint8_t> flash;
        if (ice_->LoadPureData(s.CurrentChip.ChipName, path, flash) != 1)
            return EndStep("ProcessSPIFlash2", false, "Load Flash Pure Data Fail!!!", false);
        input.flash = std::move(flash);
        // The option word the flash file carries; the edited configuration
        // bytes when it carries none.
        uint32_t option = 0;
        // Any LoadObjFile result other than 1 keeps the fallback word, so a flash file without an
        // option word still builds an image.
        if (ice_->LoadObjFile(s.CurrentChip.ChipName, path, option) == 1)
            input.optionWord = option;
    }
    if (s.ImageInUse[kSlotSpiFlash]) {
        if (!platform::FileExists(s.ImagePath[kSlotSpiFlash]))
            return EndStep("ProcessSPIFlash2", false, "DataFlash File is not exist!!!", false);
        // When the caller passed no SPI Flash bytes, the file is read here. Otherwise the caller's
        // bytes are copied into the input, so the file is not read twice.
        if (spi.empty()) {
            std::vector<uint8_t> data;
            if (ice_->LoadPureData(s.CurrentChip.ChipName, s.ImagePath[kSlotSpiFlash], data) != 1)
                return EndStep("ProcessSPIFlash2", false, "Load SPIFlash Pure Data Fail!!!", false);
            input.spi = std::move(data);
        } else {
            input.spi = spi;
        }
    }
    std::string text;
    if (!BuildU812ChipImage(input, image, text))
        return EndStep("ProcessSPIFlash2", false, text, false);
    return EndStep("ProcessSPIFlash2", true, "Process SPI-Flash2 Success!!!", false);
}

// The middle file is written before the download, so Store Middle Data saves the image even when
// the later write to storage 2 fails. ChipImageLabel names each piece by its region for both the
// write and the verify.
bool CDialogWriterForBankWriterU812::ProgramChipImage(const CheckBoxes& boxes,
                                                      const std::vector<uint8_t>& image) {
    const BankFlashOps ops = *StorageOps(2);
    SetStatus("SPIFlash 2 Write", kStatusColourOk);
    if (boxes.storeMiddleData &&
        !WriteBankMiddleFile(env_.settings->Paths.storeFolder, kChipImageMiddleFile, image))
        return EndStep("SPIFlash2Write", false, "Write Middle File Fail!!!", false);
    // Store Middle Data alone produces the middle file only.
    if (boxes.download && !WriteFlashPieces(ops, image, 0, *this, ChipImageLabel("Write"), nullptr))
        return EndStep("SPIFlash2Write", false, "Write Fail!!!", false);
    EndStep("SPIFlash2Write", true, "SPIFlash 2 Write Success!!!", false);
    if (!boxes.verify)
        return true;
    SetStatus("SPIFlash 2 Verify", kStatusColourOk);
    // fault.readFailed picks which failure text is shown, so a read problem and a mismatch are
    // reported differently.
    BankTransferFault fault;
    if (!VerifyFlashPieces(ops, image, 0, *this, ChipImageLabel("Verify"), &fault))
        return EndStep("SPIFlash2Verify", false,
                       fault.readFailed ? "SPIFlash 2 Write Fail!!!" : "SPIFlash 2 Verify Fail!!!",
                       false);
    return EndStep("SPIFlash2Verify", true, "SPIFlash 2 Verify Success!!!", false);
}

}  // namespace bw
