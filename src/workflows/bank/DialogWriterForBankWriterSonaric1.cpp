/*
 * Runs the first Bank writer page's download. The SPI Flash file goes to storage flash 1, and a
 * chip image goes to storage flash 2; that image is built from the APROM, LDROM and Data Flash
 * files plus an information block. DoDownloadProcess loads the SPI Flash file and builds the whole
 * chip image first, so every file and configuration check is done before ProgramSpiFlash and then
 * ProgramChipImage touch either storage. The SPI Flash ID and maximum size are shared with the
 * view thread under fieldsMutex_. They are set either from the chip record by OnChipChanged or
 * from the typed hexadecimal texts. Each step reports through EndStep, and a false result from it
 * ends the run.
 */
#include "workflows/bank/DialogWriterForBankWriterSonaric1.h"

#include <algorithm>
#include <cstdlib>

#include "log/StrFormat.h"
#include "workflows/bank/BankChipImages.h"
#include "workflows/bank/BankFlashTransfer.h"

namespace bw {
namespace {

// The class name passed to the page frame.
constexpr const char* kClass = "CDialogWriterForBankWriterSonaric1";

// Series codes this page serves; ServesSeries searches them in order.
constexpr uint32_t kSeries[] = {0x00200001, 0x00200002, 0x00400001,
                                0x00500001, 0x00800001, 0x00600001};

// Reads at most the first 8 characters as hexadecimal and stops at the first non-hex character:
// "001234567" becomes 0x123456, and an empty or non-hex text becomes 0.
uint32_t ParseHexField(const std::string& text) {
    return static_cast<uint32_t>(std::strtoul(text.substr(0, 8).c_str(), nullptr, 16));
}

// What the status names while the chip image is written or verified.
BankPieceLabel ChipImageLabel(const char* action) {
    // The returned label maps a byte offset in the chip image to its region. For example, an
    // offset below kSonaric1LdromOffset with "Programming" gives "APROM Data Programming", and an
    // offset at or past kSonaric1InfoOffset names the information block. The action pointer is
    // captured, so it must outlive the label; the callers pass string literals.
    return [action](uint32_t offset) {
        const char* part = offset < kSonaric1LdromOffset  ? "APROM Data"
                           : offset < kSonaric1InfoOffset ? "LDROM Data"
                                                          : "Information Block";
        return StrFormat("%s %s", part, action);
    };
}

}  // namespace

CDialogWriterForBankWriterSonaric1::CDialogWriterForBankWriterSonaric1(
    BankPageEnvironment environment)
    : CBankPageFrame(std::move(environment), kClass), writer_(env_.buses, log_) {}

CDialogWriterForBankWriterSonaric1::~CDialogWriterForBankWriterSonaric1() {
    // Stops the worker before writer_ and files_ are destroyed, so a running process never reaches
    // a destroyed member.
    StopAll();
}

bool CDialogWriterForBankWriterSonaric1::ServesSeries(uint32_t seriesEnum) {
    return std::find(std::begin(kSeries), std::end(kSeries), seriesEnum) != std::end(kSeries);
}

void CDialogWriterForBankWriterSonaric1::OnChipChanged(const std::string& chipName) {
    // An unknown name, or no chip list, leaves the current ID and size unchanged.
    const ChipConfigInfo* chip = env_.chips ? env_.chips->FindByName(chipName) : nullptr;
    if (!chip)
        return;
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    spiFlashId_ = chip->SPIFlashID;
    // A chip with EmbeddedSPIFSize 0 falls back to kDefaultSpiFlashMaxSize.
    spiFlashMaxSize_ =
        chip->EmbeddedSPIFSize != 0 ? chip->EmbeddedSPIFSize : kDefaultSpiFlashMaxSize;
}

void CDialogWriterForBankWriterSonaric1::SetSpiFlashTexts(const std::string& idText,
                                                          const std::string& maxSizeText) {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    // Both values are replaced, even by 0 when a text holds no hexadecimal digits.
    spiFlashId_ = ParseHexField(idText);
    spiFlashMaxSize_ = ParseHexField(maxSizeText);
}

uint32_t CDialogWriterForBankWriterSonaric1::spiFlashId() const {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    return spiFlashId_;
}

uint32_t CDialogWriterForBankWriterSonaric1::spiFlashMaxSize() const {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    return spiFlashMaxSize_;
}

void CDialogWriterForBankWriterSonaric1::StopAll() {
    StopWorker();
}

// ------------------------------------------------------------- download

int CDialogWriterForBankWriterSonaric1::DoDownloadProcess() {
    return RunDownloadProcess([this] {
        const CheckBoxes boxes = checkBoxes();
        // Every image file and every configuration word is checked before
        // the first storage is written: a refused Data Flash never leaves
        // the writer with a new SPI Flash image beside an old chip image.
        const bool spiStep = (boxes.download || boxes.verify || boxes.storeMiddleData) &&
                             env_.settings->ImageInUse[kSlotSpiFlash];
        std::vector<uint8_t> spi;
        if (spiStep && !LoadSpiFlash(spi))
            return false;
        std::vector<uint8_t> image;
        // The SPI Flash size is passed only when the file was loaded here, so the information
        // block records the size of the data actually read. Otherwise BuildChipImage looks up the
        // file's size itself.
        if (!BuildChipImage(
                spiStep ? std::optional<uint32_t>(static_cast<uint32_t>(spi.size())) : std::nullopt,
                image))
            return false;
        const UiSettings& s = *env_.settings;
        if (spiStep)
            ReportImage("SPI Flash", s.ImagePath[kSlotSpiFlash], spi);
        // Both images are reported before either storage is written.
        ReportImage("Chip Image", ChipImageFiles(s), image);
        // Storage flash 1 is programmed before storage flash 2, so a failure there leaves the chip
        // image unwritten.
        if (spiStep && !ProgramSpiFlash(boxes, spi))
            return false;
        if (!ProgramChipImage(boxes, image))
            return false;
        SetStatus("All Process Success!!!", kStatusColourOk);
        return true;
    });
}

bool CDialogWriterForBankWriterSonaric1::LoadSpiFlash(std::vector<uint8_t>& data) {
    const UiSettings& s = *env_.settings;
    std::string text;
    // The file may be at most spiFlashMaxSize() bytes; on failure the loader's text becomes the
    // step's reason.
    if (!LoadBankImageFile({"SPIFlash", "SPIFlash Data ReadFile Fail!!!"},
                           s.ImagePath[kSlotSpiFlash], spiFlashMaxSize(), files_, data, text))
        return EndStep("SPIFlashProgramming", false, text, true);
    return true;
}

bool CDialogWriterForBankWriterSonaric1::ProgramSpiFlash(const CheckBoxes& boxes,
                                                         const std::vector<uint8_t>& data) {
    const UiSettings& s = *env_.settings;
    // Storage 1 holds the SPI Flash image.
    const BankFlashOps ops = *StorageOps(1);
    SetStatus("SPIFlash Programming...", kStatusColourOk);
    // The middle file is written before programming, so it exists even when programming then
    // fails.
    if (boxes.storeMiddleData &&
        !WriteBankMiddleFile(s.Paths.storeFolder, kSpiFlashMiddleFile, data))
        return EndStep("SPIFlashProgramming", false, "SPIFlash Data Write Middle File Fail!!!",
                       true);
    if (boxes.download && !WriteFlashPieces(ops, data, 0, *this, {}, nullptr))
        return EndStep("SPIFlashProgramming", false, "SPIFlash Programming Fail!!!", true);
    // EndStep can end the run even after a success, so its result is checked before verifying.
    if (!EndStep("SPIFlashProgramming", true, "SPIFlash Programming Success!!!", true))
        return false;
    if (!boxes.verify)
        return true;
    SetStatus("SPIFlash Verifying...", kStatusColourOk);
    BankTransferFault fault;
    // Verification reads back from offset 0 with no region labels. The fault record tells a failed
    // read from a mismatch, and that chooses the status text.
    if (!VerifyFlashPieces(ops, data, 0, *this, {}, &fault))
        return EndStep(
            "SPIFlashVerifying", false,
            fault.readFailed ? "SPIFlash Memory Read Fail!!!" : "SPIFlash Verifying Fail!!!", true);
    return EndStep("SPIFlashVerifying", true, "SPIFlash Verifying Success!!!", true);
}

bool CDialogWriterForBankWriterSonaric1::BuildChipImage(std::optional<uint32_t> spiFlashSize,
                                                        std::vector<uint8_t>& image) {
    const UiSettings& s = *env_.settings;
    const ChipConfigInfo& chip = s.CurrentChip;
    // Bytes that no file covers stay 0xFF.
    image.assign(kSonaric1ImageSize, 0xFF);
    Sonaric1Files files;
    std::vector<uint8_t> data;
    std::string text;

    if (s.ImageInUse[kSlotFlash]) {
        // APROM may not grow past the chip's APROM size nor into the LDROM region at
        // kSonaric1LdromOffset. A chip whose ApRomSize exceeds that offset is still held to it.
        const uint64_t room = std::min<uint64_t>(chip.ApRomSize, kSonaric1LdromOffset);
        if (!LoadBankImageFile({"APROM", "APROM ReadFile Fail!!!"}, s.ImagePath[kSlotFlash], room,
                               files_, data, text))
            return EndStep("ProcessAPROM", false, text, true);
        std::copy(data.begin(), data.end(), image.begin());
        files.aprom = static_cast<uint32_t>(data.size());
        if (!EndStep("ProcessAPROM", true, "Process APROM Data Success!!!", true))
            return false;
    }
    if (s.ImageInUse[kSlotLdrom]) {
        // LDROM is limited to its chip size and to the gap between the LDROM region and the
        // information block.
        const uint64_t room =
            std::min<uint64_t>(chip.LdRomSize, kSonaric1InfoOffset - kSonaric1LdromOffset);
        if (!LoadBankImageFile({"LDROM", "LDROM ReadFile Fail!!!"}, s.ImagePath[kSlotLdrom], room,
                               files_, data, text))
            return EndStep("ProcessLDROM", false, text, true);
        std::copy(data.begin(), data.end(), image.begin() + kSonaric1LdromOffset);
        files.ldrom = static_cast<uint32_t>(data.size());
        if (!EndStep("ProcessLDROM", true, "Process LDROM Data Success!!!", true))
            return false;
    }
    if (s.ImageInUse[kSlotDataFlash]) {
        // The Data Flash file is read with kSonaric1LdromOffset as its limit, then placed at the
        // series' base taken from the configuration words. Placement gets the loaded APROM size (0
        // with no APROM file) and the chip's APROM size. On refusal, its text becomes the step's
        // reason.
        if (!LoadBankImageFile({"DataFlash", "DataFlash ReadFile Fail!!!"},
                               s.ImagePath[kSlotDataFlash], kSonaric1LdromOffset, files_, data,
                               text) ||
            !PlaceSonaric1DataFlash(image, data,
                                    Sonaric1DataFlashBase(chip.SeriesEnum, s.ConfigWords),
                                    files.aprom.value_or(0), chip.ApRomSize, text))
            return EndStep("ProcessDataFlash", false, text, true);
        files.dataFlash = static_cast<uint32_t>(data.size());
        if (!EndStep("ProcessDataFlash", true, "Process DataFlash Data Success!!!", true))
            return false;
    }
    // With no size given, the SPI Flash file's size on disk is recorded when its slot is in use;
    // if FileSizeOf finds none, that size stays unset.
    if (spiFlashSize) {
        // The size of the image that goes into storage flash 1.
        files.spiFlash = *spiFlashSize;
    } else if (s.ImageInUse[kSlotSpiFlash]) {
        if (const auto size = FileSizeOf(s.ImagePath[kSlotSpiFlash]))
            files.spiFlash = static_cast<uint32_t>(*size);
    }
    // The information block is filled last, from the chip record, the SPI Flash ID, the recorded
    // file sizes and the series' configuration pair. Images not in use leave their sizes unset.
    FillSonaric1InfoBlock(image, chip, spiFlashId(), files,
                          Sonaric1ConfigPair(chip.SeriesEnum, s.ConfigWords));
    return EndStep("ProcessInformationBlock", true, "Process Information Block Success!!!", true);
}

bool CDialogWriterForBankWriterSonaric1::ProgramChipImage(const CheckBoxes& boxes,
                                                          const std::vector<uint8_t>& image) {
    const BankFlashOps ops = *StorageOps(2);
    // Writing is skipped when neither download nor the middle file is asked for; verification
    // below runs on its own.
    if (boxes.download || boxes.storeMiddleData) {
        SetStatus("SPIFlash 2 Write", kStatusColourOk);
        if (boxes.storeMiddleData &&
            !WriteBankMiddleFile(env_.settings->Paths.storeFolder, kChipImageMiddleFile, image))
            return EndStep("SPIFlash2Write", false, "Write Middle File Fail!!!", true);
        // The region label lets progress name APROM, LDROM or the information block by offset.
        if (boxes.download &&
            !WriteFlashPieces(ops, image, 0, *this, ChipImageLabel("Programming"), nullptr))
            return EndStep("SPIFlash2Write", false, "Programming Fail!!!", true);
        if (!EndStep("SPIFlash2Write", true, "SPIFlash 2 Programming Success!!!", true))
            return false;
    }
    if (!boxes.verify)
        return true;
    SetStatus("SPIFlash 2 Verifying", kStatusColourOk);
    BankTransferFault fault;
    // On a verify failure, fault.readFailed chooses between the two status texts.
    if (!VerifyFlashPieces(ops, image, 0, *this, ChipImageLabel("Verifying"), &fault))
        return EndStep(
            "SPIFlash2Verify", false,
            fault.readFailed ? "SPIFlash 2 Write Fail!!!" : "SPIFlash 2 Verifying Fail!!!", true);
    return EndStep("SPIFlash2Verify", true, "SPIFlash 2 Verifying Success!!!", true);
}

}  // namespace bw
