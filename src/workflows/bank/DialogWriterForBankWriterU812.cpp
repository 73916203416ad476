#include "workflows/bank/DialogWriterForBankWriterU812.h"

#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "workflows/bank/BankChipImages.h"
#include "workflows/bank/BankFlashTransfer.h"

namespace bw {
namespace {

constexpr const char* kClass = "CDialogWriterForBankWriterU812";

BankPieceLabel ChipImageLabel(const char* action) {
    return [action](uint32_t offset) {
        return StrFormat("%s %s", offset < kU812InfoOffset ? "Flash Data" : "Information Block",
                         action);
    };
}

}  // namespace

CDialogWriterForBankWriterU812::CDialogWriterForBankWriterU812(BankPageEnvironment environment)
    : CDialogWriterForBankWriterU812(environment, nullptr) {}

CDialogWriterForBankWriterU812::CDialogWriterForBankWriterU812(
    BankPageEnvironment environment, std::unique_ptr<CU812OnlineICECmd> ice)
    : CBankPageFrame(std::move(environment), kClass),
      writer_(env_.buses, log_),
      ice_(ice ? std::move(ice)
               : std::make_unique<CU812OnlineICECmd>(
                     env_.settings->Mode, env_.settings->Paths.exeFolder, env_.prompt)) {}

CDialogWriterForBankWriterU812::~CDialogWriterForBankWriterU812() {
    StopWorker();
}

void CDialogWriterForBankWriterU812::OnUpload(const BankUploadRequest& request) {
    {
        std::lock_guard<std::mutex> hold(fieldsMutex_);
        upload_ = request;
    }
    QueueCommand(kUpload);
}

bool CDialogWriterForBankWriterU812::RunCommand(uint32_t command) {
    switch (command) {
        case kDownload:
            DoDownloadProcess();
            return true;
        case kCheckConnection:
            CheckConnection();
            return true;
        case kFirmwareUpdate:
            FirmwareUpdateProcess();
            return true;
        case kFirmwareCheck:
            CheckFirmwareProcess();
            return true;
        case kUpload:
            UploadProcess();
            return true;
        default:
            return false;
    }
}

BankWriterProbe CDialogWriterForBankWriterU812::ProbeWriter() {
    BankWriterProbe probe;
    probe.found = writer_.OpenDevice() == 1;
    probe.busy = !probe.found && writer_.deviceBusy();
    if (!probe.found) {
        if (!probe.busy)
            probe.note = writer_.notFoundText();
        return probe;
    }
    std::string text;
    uint32_t value = 0;
    std::string labels;
    if (writer_.GetFirmwareVersion(text, &value) == 1) {
        probe.version = value;
        labels = "Firmware Version: " + EscapeControls(text);
    }
    if (writer_.GetSPIFlash1DeviceInfo(text) == 1)
        labels += "\nSPIFlash1 ID: " + EscapeControls(text);
    if (writer_.GetSPIFlash2DeviceInfo(text) == 1)
        labels += "\nSPIFlash2 ID: " + EscapeControls(text);
    probe.labels = labels;
    writer_.CloseDevice();
    return probe;
}

std::optional<BankFirmwareOps> CDialogWriterForBankWriterU812::FirmwareOps() {
    BankFirmwareOps ops;
    ops.open = [this] { return writer_.OpenDevice(); };
    ops.close = [this] { writer_.CloseDevice(); };
    ops.busy = [this] { return writer_.deviceBusy(); };
    ops.writeFirmware = [this](const uint8_t* b, uint32_t n, uint32_t a) {
        return writer_.WriteFirmware(b, n, a);
    };
    ops.readFirmware = [this](uint8_t* b, uint32_t n, uint32_t a) {
        return writer_.ReadFirmware(b, n, a);
    };
    ops.chipReset = [this] { return writer_.ChipReset(); };
    return ops;
}

bool CDialogWriterForBankWriterU812::StepDone(const char* name, bool ok, const std::string& text) {
    Step(name, ok);
    SetStatus(text, ok ? kStatusColourOk : kStatusColourFail);
    return ok;
}

// ------------------------------------------------------------- download

int CDialogWriterForBankWriterU812::DoDownloadProcess() {
    auto hold = LockPage();
    if (!hold.owns_lock())
        return 0;
    BeginProcess("DoDownloadProcess");
    bool ok = OpenForProcess(writer_.OpenDevice(), writer_.deviceBusy(), writer_.notFoundText());
    if (ok) {
        const CheckBoxes boxes = checkBoxes();
        if (boxes.wholeChipErase)
            ok = EraseStorages();
        if (ok && (boxes.download || boxes.verify || boxes.storeMiddleData)) {
            std::vector<uint8_t> spi;
            std::vector<uint8_t> image;
            ok = ProgramSpiFlash(boxes, spi) && BuildChipImage(spi, image) &&
                 ProgramChipImage(boxes, image);
        }
        if (ok)
            SetStatus("All Process Success!!!", kStatusColourOk);
        writer_.CloseDevice();
    }
    return EndProcess("DoDownloadProcess", ok);
}

bool CDialogWriterForBankWriterU812::EraseStorages() {
    SetStatus("Erase SPI Flash 1", kStatusColourOk);
    if (writer_.EraseSPIFlash1() != 1)
        return StepDone("EraseSPIFlash1", false, "Erase SPI Flash 1 Fail!!!");
    SetStatus("Erase SPI Flash 2", kStatusColourOk);
    if (writer_.EraseSPIFlash2() != 1)
        return StepDone("EraseSPIFlash2", false, "Erase SPI Flash 2 Fail!!!");
    return StepDone("EraseAllSPIFlash", true, "Erase All SPI Flash OK");
}

bool CDialogWriterForBankWriterU812::ProgramSpiFlash(const CheckBoxes& boxes,
                                                     std::vector<uint8_t>& spi) {
    const UiSettings& s = *env_.settings;
    spi.clear();
    if (!s.ImageInUse[kSlotSpiFlash])
        return true;
    const std::string& path = s.ImagePath[kSlotSpiFlash];
    if (!platform::FileExists(path))
        return StepDone("LoadSPIFlash", false, "SPIFlash File is not exist!!!");
    SetStatus("Load SPIFlash Pure Data...", kStatusColourOk);
    if (ice_->LoadPureData(s.CurrentChip.ChipName, path, spi) != 1)
        return StepDone("LoadSPIFlash", false, "Load SPIFlash Pure Data Fail!!!");
    const BankFlashOps ops{
        [this](const uint8_t* b, uint32_t n, uint32_t a) {
            return writer_.WriteSPIFlash1(b, n, a);
        },
        [this](uint8_t* b, uint32_t n, uint32_t a) { return writer_.ReadSPIFlash1(b, n, a); }};
    SetStatus("SPIFlash Write...", kStatusColourOk);
    if (boxes.download && !WriteFlashPieces(ops, spi, 0, *this, {}, nullptr))
        return StepDone("SPIFlashWrite", false, "SPIFlash Write Fail!!!");
    if (boxes.storeMiddleData &&
        !WriteBankMiddleFile(s.Paths.storeFolder, kSpiFlashMiddleFile, spi))
        return StepDone("SPIFlashWrite", false, "SPIFlash Write Middle File Fail!!!");
    StepDone("SPIFlashWrite", true, "SPIFlash File Write Success!!!");
    if (!boxes.verify)
        return true;
    SetStatus("SPIFlash Verify...", kStatusColourOk);
    BankTransferFault fault;
    if (!VerifyFlashPieces(ops, spi, 0, *this, {}, &fault))
        return StepDone("SPIFlashVerify", false,
                        fault.readFailed ? "SPIFlash Read Fail!!!" : "SPIFlash Verify Fail!!!");
    return StepDone("SPIFlashVerify", true, "SPIFlash File Verify Success!!!");
}

bool CDialogWriterForBankWriterU812::BuildChipImage(const std::vector<uint8_t>& spi,
                                                    std::vector<uint8_t>& image) {
    const UiSettings& s = *env_.settings;
    U812ImageInput input;
    input.chipPid = s.CurrentChip.ChipPID;
    input.spiFlashId = s.CurrentChip.SPIFlashID;
    input.optionWord = U812FallbackOptionWord(s.ConfigWords.U812);
    if (s.ImageInUse[kSlotFlash]) {
        const std::string& path = s.ImagePath[kSlotFlash];
        if (!platform::FileExists(path))
            return StepDone("ProcessSPIFlash2", false, "Flash File is not exist!!!");
        std::vector<uint8_t> flash;
        if (ice_->LoadPureData(s.CurrentChip.ChipName, path, flash) != 1)
            return StepDone("ProcessSPIFlash2", false, "Load Flash Pure Data Fail!!!");
        input.flash = std::move(flash);
        // The option word the flash file carries; the edited configuration
        // bytes when it carries none.
        uint32_t option = 0;
        if (ice_->LoadObjFile(s.CurrentChip.ChipName, path, option) == 1)
            input.optionWord = option;
    }
    if (s.ImageInUse[kSlotSpiFlash]) {
        if (!platform::FileExists(s.ImagePath[kSlotSpiFlash]))
            return StepDone("ProcessSPIFlash2", false, "DataFlash File is not exist!!!");
        if (spi.empty()) {
            std::vector<uint8_t> data;
            if (ice_->LoadPureData(s.CurrentChip.ChipName, s.ImagePath[kSlotSpiFlash], data) != 1)
                return StepDone("ProcessSPIFlash2", false, "Load SPIFlash Pure Data Fail!!!");
            input.spi = std::move(data);
        } else {
            input.spi = spi;
        }
    }
    std::string text;
    if (!BuildU812ChipImage(input, image, text))
        return StepDone("ProcessSPIFlash2", false, text);
    return StepDone("ProcessSPIFlash2", true, "Process SPI-Flash2 Success!!!");
}

bool CDialogWriterForBankWriterU812::ProgramChipImage(const CheckBoxes& boxes,
                                                      const std::vector<uint8_t>& image) {
    const BankFlashOps ops{
        [this](const uint8_t* b, uint32_t n, uint32_t a) {
            return writer_.WriteSPIFlash2(b, n, a);
        },
        [this](uint8_t* b, uint32_t n, uint32_t a) { return writer_.ReadSPIFlash2(b, n, a); }};
    SetStatus("SPIFlash 2 Write", kStatusColourOk);
    if (boxes.storeMiddleData &&
        !WriteBankMiddleFile(env_.settings->Paths.storeFolder, kChipImageMiddleFile, image))
        return StepDone("SPIFlash2Write", false, "Write Middle File Fail!!!");
    // Store Middle Data alone produces the middle file only.
    if (boxes.download && !WriteFlashPieces(ops, image, 0, *this, ChipImageLabel("Write"), nullptr))
        return StepDone("SPIFlash2Write", false, "Write Fail!!!");
    StepDone("SPIFlash2Write", true, "SPIFlash 2 Write Success!!!");
    if (!boxes.verify)
        return true;
    SetStatus("SPIFlash 2 Verify", kStatusColourOk);
    BankTransferFault fault;
    if (!VerifyFlashPieces(ops, image, 0, *this, ChipImageLabel("Verify"), &fault))
        return StepDone(
            "SPIFlash2Verify", false,
            fault.readFailed ? "SPIFlash 2 Write Fail!!!" : "SPIFlash 2 Verify Fail!!!");
    return StepDone("SPIFlash2Verify", true, "SPIFlash 2 Verify Success!!!");
}

// ------------------------------------------------------------- upload

int CDialogWriterForBankWriterU812::UploadProcess() {
    auto hold = LockPage();
    if (!hold.owns_lock())
        return 0;
    BankUploadRequest request;
    {
        std::lock_guard<std::mutex> fields(fieldsMutex_);
        request = upload_;
    }
    BeginProcess("UploadProcess");
    bool ok = OpenForProcess(writer_.OpenDevice(), writer_.deviceBusy(), writer_.notFoundText());
    if (ok) {
        BankFlashOps ops;
        if (request.storage == 2)
            ops.read = [this](uint8_t* b, uint32_t n, uint32_t a) {
                return writer_.ReadSPIFlash2(b, n, a);
            };
        else
            ops.read = [this](uint8_t* b, uint32_t n, uint32_t a) {
                return writer_.ReadSPIFlash1(b, n, a);
            };
        std::string text;
        ok = Step("Upload", ReadBackToFile(ops, request, *this, text));
        SetStatus(text, ok ? kStatusColourOk : kStatusColourFail);
        writer_.CloseDevice();
    }
    return EndProcess("UploadProcess", ok);
}

}  // namespace bw
