#include "workflows/bank/DialogWriterForBankWriterSonaric1.h"

#include <algorithm>
#include <cstdlib>

#include "log/StrFormat.h"
#include "workflows/bank/BankChipImages.h"
#include "workflows/bank/BankFlashTransfer.h"

namespace bw {
namespace {

constexpr const char* kClass = "CDialogWriterForBankWriterSonaric1";

constexpr uint32_t kSeries[] = {0x00200001, 0x00200002, 0x00400001,
                                0x00500001, 0x00800001, 0x00600001};

uint32_t ParseHexField(const std::string& text) {
    return static_cast<uint32_t>(std::strtoul(text.substr(0, 8).c_str(), nullptr, 16));
}

// What the status names while the chip image is written or verified.
BankPieceLabel ChipImageLabel(const char* action) {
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
    StopAll();
}

bool CDialogWriterForBankWriterSonaric1::ServesSeries(uint32_t seriesEnum) {
    return std::find(std::begin(kSeries), std::end(kSeries), seriesEnum) != std::end(kSeries);
}

void CDialogWriterForBankWriterSonaric1::OnChipChanged(const std::string& chipName) {
    const ChipConfigInfo* chip = env_.chips ? env_.chips->FindByName(chipName) : nullptr;
    if (!chip)
        return;
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    spiFlashId_ = chip->SPIFlashID;
    spiFlashMaxSize_ =
        chip->EmbeddedSPIFSize != 0 ? chip->EmbeddedSPIFSize : kDefaultSpiFlashMaxSize;
}

void CDialogWriterForBankWriterSonaric1::SetSpiFlashTexts(const std::string& idText,
                                                          const std::string& maxSizeText) {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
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

void CDialogWriterForBankWriterSonaric1::OnUpload(const BankUploadRequest& request) {
    {
        std::lock_guard<std::mutex> hold(fieldsMutex_);
        upload_ = request;
    }
    QueueCommand(kUpload);
}

bool CDialogWriterForBankWriterSonaric1::RunCommand(uint32_t command) {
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

BankWriterProbe CDialogWriterForBankWriterSonaric1::ProbeWriter() {
    BankWriterProbe probe;
    probe.found = writer_.OpenDevice() == 1;
    probe.busy = !probe.found && writer_.deviceBusy();
    if (!probe.found) {
        if (!probe.busy)
            probe.note = writer_.notFoundText();
        return probe;
    }
    std::string version;
    uint32_t value = 0;
    std::string labels;
    if (writer_.GetFirmwareVersion(version, &value) == 1) {
        probe.version = value;
        labels = "Firmware Version: " + EscapeControls(version);
    }
    std::string info;
    if (writer_.GetSPIFlash1DeviceInfo(info) == 1)
        labels += "\nSPIFlash1 ID: " + EscapeControls(info);
    if (writer_.GetSPIFlash2DeviceInfo(info) == 1)
        labels += "\nSPIFlash2 ID: " + EscapeControls(info);
    probe.labels = labels;
    writer_.CloseDevice();
    return probe;
}

std::optional<BankFirmwareOps> CDialogWriterForBankWriterSonaric1::FirmwareOps() {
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

bool CDialogWriterForBankWriterSonaric1::StepDone(const char* name, bool ok,
                                                  const std::string& text) {
    Step(name, ok);
    SetStatus(text, ok ? kStatusColourOk : kStatusColourFail);
    if (ok)
        StepPause();
    return ok;
}

// ------------------------------------------------------------- download

int CDialogWriterForBankWriterSonaric1::DoDownloadProcess() {
    auto hold = LockPage();
    if (!hold.owns_lock())
        return 0;
    BeginProcess("DoDownloadProcess");
    bool ok = OpenForProcess(writer_.OpenDevice(), writer_.deviceBusy(), writer_.notFoundText());
    if (ok) {
        const CheckBoxes boxes = checkBoxes();
        if (boxes.download || boxes.verify || boxes.storeMiddleData)
            ok = ProgramSpiFlash(boxes);
        std::vector<uint8_t> image;
        ok = ok && BuildChipImage(image);
        ok = ok && ProgramChipImage(boxes, image);
        if (ok)
            SetStatus("All Process Success!!!", kStatusColourOk);
        writer_.CloseDevice();
    }
    return EndProcess("DoDownloadProcess", ok);
}

bool CDialogWriterForBankWriterSonaric1::ProgramSpiFlash(const CheckBoxes& boxes) {
    const UiSettings& s = *env_.settings;
    if (!s.ImageInUse[kSlotSpiFlash])
        return true;
    const BankFlashOps ops{
        [this](const uint8_t* b, uint32_t n, uint32_t a) {
            return writer_.WriteSPIFlash1(b, n, a);
        },
        [this](uint8_t* b, uint32_t n, uint32_t a) { return writer_.ReadSPIFlash1(b, n, a); }};
    SetStatus("SPIFlash Programming...", kStatusColourOk);
    std::vector<uint8_t> data;
    std::string text;
    if (!LoadBankImageFile({"SPIFlash", "SPIFlash Data ReadFile Fail!!!"},
                           s.ImagePath[kSlotSpiFlash], spiFlashMaxSize(), files_, data, text))
        return StepDone("SPIFlashProgramming", false, text);
    if (boxes.storeMiddleData &&
        !WriteBankMiddleFile(s.Paths.storeFolder, kSpiFlashMiddleFile, data))
        return StepDone("SPIFlashProgramming", false, "SPIFlash Data Write Middle File Fail!!!");
    if (boxes.download && !WriteFlashPieces(ops, data, 0, *this, {}, nullptr))
        return StepDone("SPIFlashProgramming", false, "SPIFlash Programming Fail!!!");
    if (!StepDone("SPIFlashProgramming", true, "SPIFlash Programming Success!!!"))
        return false;
    if (!boxes.verify)
        return true;
    SetStatus("SPIFlash Verifying...", kStatusColourOk);
    BankTransferFault fault;
    if (!VerifyFlashPieces(ops, data, 0, *this, {}, &fault))
        return StepDone(
            "SPIFlashVerifying", false,
            fault.readFailed ? "SPIFlash Memory Read Fail!!!" : "SPIFlash Verifying Fail!!!");
    return StepDone("SPIFlashVerifying", true, "SPIFlash Verifying Success!!!");
}

bool CDialogWriterForBankWriterSonaric1::BuildChipImage(std::vector<uint8_t>& image) {
    const UiSettings& s = *env_.settings;
    const ChipConfigInfo& chip = s.CurrentChip;
    image.assign(kSonaric1ImageSize, 0xFF);
    Sonaric1Files files;
    std::vector<uint8_t> data;
    std::string text;

    if (s.ImageInUse[kSlotFlash]) {
        const uint64_t room = std::min<uint64_t>(chip.ApRomSize, kSonaric1LdromOffset);
        if (!LoadBankImageFile({"APROM", "APROM ReadFile Fail!!!"}, s.ImagePath[kSlotFlash], room,
                               files_, data, text))
            return StepDone("ProcessAPROM", false, text);
        std::copy(data.begin(), data.end(), image.begin());
        files.aprom = static_cast<uint32_t>(data.size());
        if (!StepDone("ProcessAPROM", true, "Process APROM Data Success!!!"))
            return false;
    }
    if (s.ImageInUse[kSlotLdrom]) {
        const uint64_t room =
            std::min<uint64_t>(chip.LdRomSize, kSonaric1InfoOffset - kSonaric1LdromOffset);
        if (!LoadBankImageFile({"LDROM", "LDROM ReadFile Fail!!!"}, s.ImagePath[kSlotLdrom], room,
                               files_, data, text))
            return StepDone("ProcessLDROM", false, text);
        std::copy(data.begin(), data.end(), image.begin() + kSonaric1LdromOffset);
        files.ldrom = static_cast<uint32_t>(data.size());
        if (!StepDone("ProcessLDROM", true, "Process LDROM Data Success!!!"))
            return false;
    }
    if (s.ImageInUse[kSlotDataFlash]) {
        if (!LoadBankImageFile({"DataFlash", "DataFlash ReadFile Fail!!!"},
                               s.ImagePath[kSlotDataFlash], kSonaric1LdromOffset, files_, data,
                               text) ||
            !PlaceSonaric1DataFlash(image, data,
                                    Sonaric1DataFlashBase(chip.SeriesEnum, s.ConfigWords),
                                    files.aprom.value_or(0), chip.ApRomSize, text))
            return StepDone("ProcessDataFlash", false, text);
        files.dataFlash = static_cast<uint32_t>(data.size());
        if (!StepDone("ProcessDataFlash", true, "Process DataFlash Data Success!!!"))
            return false;
    }
    if (s.ImageInUse[kSlotSpiFlash]) {
        if (const auto size = FileSizeOf(s.ImagePath[kSlotSpiFlash]))
            files.spiFlash = static_cast<uint32_t>(*size);
    }
    FillSonaric1InfoBlock(image, chip, spiFlashId(), files,
                          Sonaric1ConfigPair(chip.SeriesEnum, s.ConfigWords));
    return StepDone("ProcessInformationBlock", true, "Process Information Block Success!!!");
}

bool CDialogWriterForBankWriterSonaric1::ProgramChipImage(const CheckBoxes& boxes,
                                                          const std::vector<uint8_t>& image) {
    const BankFlashOps ops{
        [this](const uint8_t* b, uint32_t n, uint32_t a) {
            return writer_.WriteSPIFlash2(b, n, a);
        },
        [this](uint8_t* b, uint32_t n, uint32_t a) { return writer_.ReadSPIFlash2(b, n, a); }};
    if (boxes.download || boxes.storeMiddleData) {
        SetStatus("SPIFlash 2 Write", kStatusColourOk);
        if (boxes.storeMiddleData &&
            !WriteBankMiddleFile(env_.settings->Paths.storeFolder, kChipImageMiddleFile, image))
            return StepDone("SPIFlash2Write", false, "Write Middle File Fail!!!");
        if (boxes.download &&
            !WriteFlashPieces(ops, image, 0, *this, ChipImageLabel("Programming"), nullptr))
            return StepDone("SPIFlash2Write", false, "Programming Fail!!!");
        if (!StepDone("SPIFlash2Write", true, "SPIFlash 2 Programming Success!!!"))
            return false;
    }
    if (!boxes.verify)
        return true;
    SetStatus("SPIFlash 2 Verifying", kStatusColourOk);
    BankTransferFault fault;
    if (!VerifyFlashPieces(ops, image, 0, *this, ChipImageLabel("Verifying"), &fault))
        return StepDone(
            "SPIFlash2Verify", false,
            fault.readFailed ? "SPIFlash 2 Write Fail!!!" : "SPIFlash 2 Verifying Fail!!!");
    return StepDone("SPIFlash2Verify", true, "SPIFlash 2 Verifying Success!!!");
}

// ------------------------------------------------------------- upload

int CDialogWriterForBankWriterSonaric1::UploadProcess() {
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
