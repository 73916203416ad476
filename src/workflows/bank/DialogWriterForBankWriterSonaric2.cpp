#include "workflows/bank/DialogWriterForBankWriterSonaric2.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "log/StrFormat.h"
#include "platform/Clock.h"
#include "workflows/bank/BankPackageFile.h"
#include "writers/bank/BankWriterProtocol.h"
#include "writers/chipinfo/ChipInfoLibrary.h"

namespace bw {
namespace {

using platform::Clock;

constexpr const char* kClass = "CDialogWriterForBankWriterSonaric2";

struct SeriesName {
    uint32_t series;
    const char* name;
};
constexpr SeriesName kSeries[] = {
    {0x00100001, "P27333"}, {0x00100006, "UWJx"},  {0x00400002, "U892Q"},
    {0x00500002, "U803O"},  {0x00500003, "U803Q"}, {0x00800002, "U803O"},
};

// Hexadecimal field text as a number: leading hexadecimal digits, 0 when none.
uint32_t ParseHexField(const std::string& text) {
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

std::string FieldText(const std::string& text) {
    return text.size() > 8 ? text.substr(0, 8) : text;
}

}  // namespace

CDialogWriterForBankWriterSonaric2::CDialogWriterForBankWriterSonaric2(
    BankPageEnvironment environment)
    : env_(std::move(environment)),
      log_(env_.log ? env_.log : std::shared_ptr<I_KaLog>(GetLogger())),
      writer_(env_.buses, log_),
      otherFamily_(env_.buses, log_) {
    worker_.SetCallable([this] { WorkerStep(); });
    const uint32_t loop = 1;
    worker_.SetLoop(&loop);
    files_.SetStatus([this](const std::string& text) { SetStatus(text, kStatusColourOk); });
}

CDialogWriterForBankWriterSonaric2::~CDialogWriterForBankWriterSonaric2() {
    StopAll();
}

// ------------------------------------------------------------- page operations

void CDialogWriterForBankWriterSonaric2::OnInitDialog(bool startWorker) {
    const UiSettings& s = *env_.settings;
    {
        std::lock_guard<std::mutex> hold(fieldsMutex_);
        boxes_.wholeChipErase = s.EraseEnabled != 0;
        boxes_.download = s.ProgramEnabled != 0;
        boxes_.verify = s.VerifyEnabled != 0;
        boxes_.storeMiddleData = s.StoreMiddleData != 0;
        boxes_.programConfig = s.ProgramConfig != 0;
    }
    if (startWorker)
        StartWorker();
}

void CDialogWriterForBankWriterSonaric2::ApplyCheckBoxSettings() {
    const UiSettings& s = *env_.settings;
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    boxes_.wholeChipErase = s.Erase != 0;
    boxes_.download = s.Download != 0;
    boxes_.verify = s.Verify != 0;
    boxes_.storeMiddleData = s.Store != 0;
    boxes_.programConfig = s.ProgramConfig != 0;
}

void CDialogWriterForBankWriterSonaric2::OnChipChanged(const std::string& chipName) {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    spi_.visible = false;
    const ChipConfigInfo* chip = env_.chips ? env_.chips->FindByName(chipName) : nullptr;
    if (!chip || (chip->EmbeddedSPIFSize == 0 && chip->HasExtSPIFlash != 1))
        return;
    spi_.visible = !env_.consoleMode && env_.settings->FillSPIFlashInfo != 0;
    if (chip->EmbeddedSPIFSize != 0)
        spiFlashSize_ = chip->EmbeddedSPIFSize;
    else if (spiFlashSize_ == 0)
        spiFlashSize_ = kDefaultSpiFlashSize;
    if (chip->SPIFlashID != 0)
        spiFlashId_ = chip->SPIFlashID;
    spi_.sizeText = StrFormat("%X", spiFlashSize_);
    spi_.idText = StrFormat("%X", spiFlashId_);
    spi_.sizeEditable = chip->EmbeddedSPIFSize == 0;
    spi_.idEditable = chip->SPIFlashID == 0;
}

void CDialogWriterForBankWriterSonaric2::Start() {
    if (!connected_.load()) {
        QueueCommand(kCheckConnection);
        env_.prompt->Message(kNotConnectedText, PromptIcon::Exclamation);
        return;
    }
    {
        std::lock_guard<std::mutex> hold(fieldsMutex_);
        UiSettings& s = *env_.settings;
        s.EraseEnabled = boxes_.wholeChipErase;
        s.ProgramEnabled = boxes_.download;
        s.VerifyEnabled = boxes_.verify;
        s.StoreMiddleData = boxes_.storeMiddleData;
        s.ProgramConfig = boxes_.programConfig;
        spiFlashId_ = ParseHexField(spi_.idText);
        spiFlashSize_ = ParseHexField(spi_.sizeText);
    }
    QueueCommand(kDownload);
}

void CDialogWriterForBankWriterSonaric2::StopAll() {
    StopWorker();
    if (chipInfo_)
        chipInfo_->Release();
}

void CDialogWriterForBankWriterSonaric2::OnDestroy() {
    StopWorker();
}

bool CDialogWriterForBankWriterSonaric2::SaveSettings(const std::string& iniPath) const {
    SpiFlashFields fields = spiFlashFields();
    bool ok = true;
    if (!fields.idText.empty())
        ok &= platform::PrivateProfile::WriteString(kSettingsSection, kSpiFlashIdKey, fields.idText,
                                                    iniPath);
    if (!fields.sizeText.empty())
        ok &= platform::PrivateProfile::WriteString(kSettingsSection, kSpiFlashSizeKey,
                                                    fields.sizeText, iniPath);
    return ok;
}

void CDialogWriterForBankWriterSonaric2::LoadSettings(const platform::ProfileDocument& settings) {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    spi_.idText = FieldText(settings.GetString(kSettingsSection, kSpiFlashIdKey, spi_.idText));
    spi_.sizeText =
        FieldText(settings.GetString(kSettingsSection, kSpiFlashSizeKey, spi_.sizeText));
}

std::string CDialogWriterForBankWriterSonaric2::SupportedSeriesLabel() {
    std::string names;
    for (const auto& row : kSeries) {
        if (names.find(row.name) != std::string::npos)
            continue;
        if (!names.empty())
            names += ",";
        names += row.name;
    }
    return StrFormat("Support Chip Series (%s)", names.c_str());
}

bool CDialogWriterForBankWriterSonaric2::ServesSeries(uint32_t seriesEnum) {
    for (const auto& row : kSeries)
        if (row.series == seriesEnum)
            return true;
    return false;
}

// ------------------------------------------------------------- fields

CDialogWriterForBankWriterSonaric2::CheckBoxes CDialogWriterForBankWriterSonaric2::checkBoxes()
    const {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    return boxes_;
}

void CDialogWriterForBankWriterSonaric2::SetCheckBoxes(const CheckBoxes& boxes) {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    boxes_ = boxes;
}

CDialogWriterForBankWriterSonaric2::SpiFlashFields
CDialogWriterForBankWriterSonaric2::spiFlashFields() const {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    return spi_;
}

void CDialogWriterForBankWriterSonaric2::SetSpiFlashTexts(const std::string& idText,
                                                          const std::string& sizeText) {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    spi_.idText = FieldText(idText);
    spi_.sizeText = FieldText(sizeText);
}

uint32_t CDialogWriterForBankWriterSonaric2::spiFlashId() const {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    return spiFlashId_;
}

uint32_t CDialogWriterForBankWriterSonaric2::spiFlashSize() const {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    return spiFlashSize_;
}

BankPageStatus CDialogWriterForBankWriterSonaric2::status() const {
    std::lock_guard<std::mutex> hold(statusMutex_);
    return status_;
}

BankPackageLayout CDialogWriterForBankWriterSonaric2::layout() const {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    return layout_;
}

std::string CDialogWriterForBankWriterSonaric2::packagePath() const {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    return packagePath_;
}

void CDialogWriterForBankWriterSonaric2::SetChipInfoSource(
    std::unique_ptr<IChipInfoSource> source) {
    chipInfo_ = std::move(source);
}

void CDialogWriterForBankWriterSonaric2::SetFileOpen(BankFileAccess::OpenFunction open) {
    BankFileAccess access(std::move(open));
    access.SetStatus([this](const std::string& text) { SetStatus(text, kStatusColourOk); });
    files_ = std::move(access);
}

IChipInfoSource& CDialogWriterForBankWriterSonaric2::ChipInfo() {
    if (!chipInfo_)
        chipInfo_ = std::make_unique<CChipInfoLibrary>(env_.settings->Paths.exeFolder, log_);
    return *chipInfo_;
}

// ------------------------------------------------------------- status

void CDialogWriterForBankWriterSonaric2::PublishStatus() {
    env_.observer->StatusChanged(status());
}

void CDialogWriterForBankWriterSonaric2::SetStatus(const std::string& text, uint32_t colour) {
    {
        std::lock_guard<std::mutex> hold(statusMutex_);
        status_.text = text;
        status_.colour = colour;
        ++status_.serial;
    }
    PublishStatus();
}

void CDialogWriterForBankWriterSonaric2::SetColour(uint32_t colour) {
    {
        std::lock_guard<std::mutex> hold(statusMutex_);
        if (status_.colour == colour)
            return;
        status_.colour = colour;
    }
    PublishStatus();
}

void CDialogWriterForBankWriterSonaric2::SetShowPercent(bool show) {
    std::lock_guard<std::mutex> hold(statusMutex_);
    status_.showPercent = show;
}

void CDialogWriterForBankWriterSonaric2::Status(const std::string& text) {
    SetStatus(text, kStatusColourOk);
}

void CDialogWriterForBankWriterSonaric2::ShowPercent(bool show) {
    SetShowPercent(show);
    PublishStatus();
}

void CDialogWriterForBankWriterSonaric2::Percent(int percent) {
    {
        std::lock_guard<std::mutex> hold(statusMutex_);
        if (percent == lastPercent_)
            return;
        lastPercent_ = percent;
        status_.percentText = StrFormat("%d %%", percent);
    }
    env_.observer->ProgressChanged(percent);
    PublishStatus();
}

// ------------------------------------------------------------- worker

bool CDialogWriterForBankWriterSonaric2::StartWorker() {
    return worker_.Start();
}

int CDialogWriterForBankWriterSonaric2::StopWorker(const CManageThread::PumpHook& pump) {
    return worker_.Stop(pump);
}

void CDialogWriterForBankWriterSonaric2::WorkerStep() {
    switch (command_.load()) {
        case kIdle:
            // An idle pause; scaled time never turns it into a busy loop.
            std::this_thread::sleep_for(Clock::Limit(kIdlePollMs));
            return;
        case kDownload:
            command_.store(kIdle);
            DoDownloadProcess();
            return;
        case kCheckConnection:
            command_.store(kIdle);
            CheckConnection();
            return;
        case kFirmwareUpdate:
            // This writer's firmware is not updated from this page.
            command_.store(kIdle);
            log_->Log("%s:firmware update is not offered for this writer", kLogInfo,
                      "CDialogWriterForBankWriterSonaric2::WorkerStep");
            return;
        default:
            return;
    }
}

bool CDialogWriterForBankWriterSonaric2::Step(const char* name, bool ok) {
    log_->Log("%s::%s:%s", kLogInfo, kClass, name, ok ? "Success" : "Fail");
    return ok;
}

BankPackageJob CDialogWriterForBankWriterSonaric2::CurrentJob() const {
    const UiSettings& s = *env_.settings;
    BankPackageJob job;
    job.chip = s.CurrentChip;
    {
        std::lock_guard<std::mutex> hold(fieldsMutex_);
        job.spiFlashId = spiFlashId_;
        job.spiFlashSize = spiFlashSize_;
        job.programConfig = boxes_.programConfig;
        job.wholeChipErase = boxes_.wholeChipErase;
    }
    auto image = [&s](int slot) {
        return BankImageSource{s.ImageInUse[slot] != 0, s.ImagePath[slot]};
    };
    job.aprom = image(kSlotFlash);
    job.ldrom = image(kSlotLdrom);
    job.spiFlash = image(kSlotSpiFlash);
    job.dataFlash = image(kSlotDataFlash);
    return job;
}

bool CDialogWriterForBankWriterSonaric2::BuildPackage(const BankPackageJob& given,
                                                      std::vector<uint8_t>& block,
                                                      BankPackageLayout& layout,
                                                      std::string& error) {
    static const char* kNoInformation = "Can't get chip information.\n";
    BankPackageJob job = given;
    const auto pair = ConfigPairForSeries(job.chip.SeriesEnum, env_.settings->ConfigWords);
    if (!pair) {
        error = kNoInformation;
        return false;
    }
    job.config0 = pair->first;
    job.config1 = pair->second;
    ChipCapacities capacities;
    std::string why;
    if (!ChipInfo().Query(job.chip.ChipPID, job.config0, job.config1, capacities, &why)) {
        log_->Log("%s::BuildPackage:%s", kLogError, kClass, why.c_str());
        error = kNoInformation;
        return false;
    }
    return BuildInformationBlock(job, capacities, files_, block, layout, error);
}

int CDialogWriterForBankWriterSonaric2::DoDownloadProcess() {
    std::unique_lock<platform::TimedLock> hold(lock_, std::defer_lock);
    if (!hold.try_lock_for(Clock::Limit(kLockLimitMs))) {
        SetShowPercent(false);
        SetStatus("Already other process access", kStatusColourFail);
        lastResult_.store(0);
        return 0;
    }
    log_->Log("%s::DoDownloadProcess:Start", kLogInfo, kClass);
    env_.observer->ControlsEnabled(false);
    env_.observer->ProcessEnded(false, "");
    SetShowPercent(false);
    SetStatus("", kStatusColourOk);

    bool ok = false;
    if (writer_.OpenDevice() != 1) {
        Step("OpenDevice", false);
        // A writer another run holds was waited for as long as the page
        // lock; it is left untouched.
        if (writer_.deviceBusy()) {
            SetStatus("Already other process access", kStatusColourFail);
        } else {
            SetStatus("Open Device Fail!!!", kStatusColourFail);
            env_.observer->Note(writer_.notFoundText());
        }
    } else {
        {
            std::lock_guard<std::mutex> statusHold(statusMutex_);
            lastPercent_ = -1;
        }
        const BankPackageJob job = CurrentJob();
        const CheckBoxes boxes = checkBoxes();
        std::vector<uint8_t> block(BankInfoBlock::kSize, 0xFF);
        BankPackageLayout layout;
        std::string error;
        std::string text;
        PreparedPackage package;
        {
            std::lock_guard<std::mutex> fieldsHold(fieldsMutex_);
            layout_ = BankPackageLayout{};
            packagePath_.clear();
        }
        ok = Step("BuildInformationBlock", BuildPackage(job, block, layout, error));
        {
            std::lock_guard<std::mutex> fieldsHold(fieldsMutex_);
            layout_ = layout;
            // The page shows the layout; the images' bytes stay with this run.
            for (BankImageLayout* image :
                 {&layout_.aprom, &layout_.ldrom, &layout_.dataFlash, &layout_.spiFlash})
                image->bytes.reset();
        }
        SetStatus(error, ok ? kStatusColourOk : kStatusColourFail);
        if (ok) {
            Clock::Sleep(StepPauseMs());
            // The package needs the store folder: a refused one is named
            // with its reason before the step's own text.
            const StationPaths& paths = env_.settings->Paths;
            std::string refusal;
            if (!paths.CheckStoreFolder(&refusal)) {
                error = refusal + "\n" +
                        StrFormat("Create File Fail, %s",
                                  (paths.storeFolder + kPackageFileName).c_str());
                ok = Step("WritePrepareSendBuffer", false);
            } else {
                ok = Step("WritePrepareSendBuffer",
                          WritePrepareSendBuffer(paths.storeFolder, block, job, layout, files_,
                                                 &package, error));
            }
            if (ok) {
                std::lock_guard<std::mutex> fieldsHold(fieldsMutex_);
                packagePath_ = package.path;
            } else {
                SetStatus(error, kStatusColourFail);
            }
        }
        const std::string middle = boxes.storeMiddleData ? env_.settings->Paths.storeFolder : "";
        // The pause goes before each further step, never after the last one.
        if (ok && boxes.download) {
            Clock::Sleep(StepPauseMs());
            ok = Step("EraseStorage", EraseStorageForPackage(writer_, package, *this, text));
            SetStatus(text, ok ? kStatusColourOk : kStatusColourFail);
            if (ok) {
                Clock::Sleep(StepPauseMs());
                ok = Step("WriteSPIFlashForFile",
                          WriteSPIFlashForFile(writer_, package, middle, *this, text));
                SetStatus(text, ok ? kStatusColourOk : kStatusColourFail);
            }
        }
        if (ok && boxes.verify) {
            Clock::Sleep(StepPauseMs());
            ok = Step("VerifySPIFlash",
                      VerifySPIFlashForFile(writer_, package, middle, *this, text));
            SetStatus(text, ok ? kStatusColourOk : kStatusColourFail);
        }
        if (ok) {
            SetStatus("All Process Success!!!", kStatusColourOk);
            env_.observer->ProcessEnded(true, CrcSummaryText(layout));
        }
        SetShowPercent(false);
        writer_.CloseDevice();
    }
    SetColour(ok ? kStatusColourOk : kStatusColourFail);
    env_.observer->ControlsEnabled(true);
    log_->Log("%s::DoDownloadProcess:End %d", kLogInfo, kClass, ok ? 1 : 0);
    lastResult_.store(ok ? 1 : 0);
    return ok ? 1 : 0;
}

uint32_t CDialogWriterForBankWriterSonaric2::StepPauseMs() const {
    const uint32_t station = env_.settings ? env_.settings->StepPauseMs : kStepPauseMs;
    return std::min(station, kStepPauseMs);
}

int CDialogWriterForBankWriterSonaric2::CheckConnection() {
    startBusy_.store(true);
    std::unique_lock<platform::TimedLock> hold(lock_, std::defer_lock);
    if (!hold.try_lock_for(Clock::Limit(kLockLimitMs))) {
        startBusy_.store(false);
        SetShowPercent(false);
        SetStatus("Already other process access", kStatusColourFail);
        lastResult_.store(0);
        return 0;
    }
    env_.observer->ControlsEnabled(false);
    SetStatus("Check Connection....", kStatusColourOk);
    const bool found = writer_.OpenDevice() == 1;
    if (!found && writer_.deviceBusy()) {
        connected_.store(false);
        {
            std::lock_guard<std::mutex> statusHold(statusMutex_);
            status_.showPercent = false;
        }
        SetStatus("Already other process access", kStatusColourFail);
        log_->Log("%s::CheckConnection:%s", kLogInfo, kClass, "Busy");
        startBusy_.store(false);
        env_.observer->ControlsEnabled(true);
        lastResult_.store(0);
        return 0;
    }
    connected_.store(found);
    {
        std::lock_guard<std::mutex> statusHold(statusMutex_);
        status_.connectionText = found ? "Connect" : "Disconnect";
        status_.colour = found ? kStatusColourOk : kStatusColourFail;
    }
    std::string text;
    std::string note;
    if (found) {
        std::string version;
        uint32_t value = 0;
        if (writer_.GetFirmwareVersion(version, &value) == 1) {
            firmwareVersion_.store(value);
            text = "Firmware Version: " + EscapeControls(version);
        }
    } else if (otherFamily_.OpenDevice() == 1) {
        text = "Current chip is not match with this board.";
        note = StrFormat("The writer attached reports \"%s %s\", not \"%s %s\".",
                         otherFamily_.vendorId().c_str(), otherFamily_.productId().c_str(),
                         kBankWriterVendor, CBankWriterM4Cmd::kProduct);
        otherFamily_.CloseDevice();
    } else {
        note = writer_.notFoundText();
    }
    writer_.CloseDevice();
    {
        std::lock_guard<std::mutex> statusHold(statusMutex_);
        status_.text = text;
        status_.showPercent = false;
        ++status_.serial;
    }
    env_.observer->ConnectionChecked(status(), found);
    if (!note.empty())
        env_.observer->Note(note);
    log_->Log("%s::CheckConnection:%s", kLogInfo, kClass, found ? "Connect" : "Disconnect");
    startBusy_.store(false);
    env_.observer->ControlsEnabled(true);
    lastResult_.store(found ? 1 : 0);
    return found ? 1 : 0;
}

}  // namespace bw
