/*
 * Runs the second Bank writer page. It turns the current chip, the image slots and the SPI Flash
 * fields into a package job, and builds the information block from chip capacities queried from a
 * chip information source. It then writes a package file into the store folder and erases, writes
 * and verifies the writer's storage. The view thread edits the SPI Flash texts and the chip
 * choice, and TakeStartFields turns the texts into the numeric ID and size the worker uses.
 * fieldsMutex_ guards those fields, the published layout and the package path. ProbeWriter also
 * opens a writer of the first page's family to explain a mismatch.
 */
#include "workflows/bank/DialogWriterForBankWriterSonaric2.h"

#include <tuple>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "log/StrFormat.h"
#include "workflows/bank/BankPackageFile.h"
#include "writers/bank/BankWriterProtocol.h"
#include "writers/chipinfo/ChipInfoLibrary.h"

namespace bw {
namespace {

constexpr const char* kClass = "CDialogWriterForBankWriterSonaric2";

struct SeriesName {
    uint32_t series;
    const char* name;
};
// Several codes may share a display name: 0x00500002 and 0x00800002 both show "U803O".
constexpr SeriesName kSeries[] = {
    {0x00100001, "P27333"}, {0x00100006, "UWJx"},  {0x00400002, "U892Q"},
    {0x00500002, "U803O"},  {0x00500003, "U803Q"}, {0x00800002, "U803O"},
};

// Hexadecimal field text as a number: leading hexadecimal digits, 0 when none.
uint32_t ParseHexField(const std::string& text) {
    // Unlike FieldText this does not cut the text. The stored texts are already at most 8
    // characters when set by SetSpiFlashTexts, LoadSettings or OnChipChanged.
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
}

std::string FieldText(const std::string& text) {
    // Keeps the first 8 characters, enough for a 32-bit hexadecimal value: "123456789" becomes
    // "12345678".
    return text.size() > 8 ? text.substr(0, 8) : text;
}

}  // namespace

CDialogWriterForBankWriterSonaric2::CDialogWriterForBankWriterSonaric2(
    BankPageEnvironment environment)
    : CBankPageFrame(std::move(environment), kClass),
      writer_(env_.buses, log_),
      otherFamily_(env_.buses, log_) {
    // File access reports its progress as page status text; SetFileOpen attaches this callback
    // again.
    files_.SetStatus([this](const std::string& text) { SetStatus(text, kStatusColourOk); });
}

CDialogWriterForBankWriterSonaric2::~CDialogWriterForBankWriterSonaric2() {
    StopAll();
}

// ------------------------------------------------------------- page operations

void CDialogWriterForBankWriterSonaric2::OnChipChanged(const std::string& chipName) {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    // The fields are hidden first. A chip without SPI Flash, or an unknown name, leaves them
    // hidden while the previous ID, size and texts remain.
    spi_.visible = false;
    const ChipConfigInfo* chip = env_.chips ? env_.chips->FindByName(chipName) : nullptr;
    // SPI Flash counts as present when the chip has embedded SPI Flash or HasExtSPIFlash is
    // exactly 1.
    if (!chip || (chip->EmbeddedSPIFSize == 0 && chip->HasExtSPIFlash != 1))
        return;
    // Console mode and a zero FillSPIFlashInfo both keep the fields hidden, though the values
    // below are still taken.
    spi_.visible = !env_.consoleMode && env_.settings->FillSPIFlashInfo != 0;
    // The embedded size wins. With external flash only, a size kept from an earlier chip or typed
    // before stays, and 0 becomes kDefaultSpiFlashSize.
    if (chip->EmbeddedSPIFSize != 0)
        spiFlashSize_ = chip->EmbeddedSPIFSize;
    else if (spiFlashSize_ == 0)
        spiFlashSize_ = kDefaultSpiFlashSize;
    // A chip ID of 0 keeps the current ID, which the field then lets the user edit.
    if (chip->SPIFlashID != 0)
        spiFlashId_ = chip->SPIFlashID;
    // Upper-case hexadecimal without prefix: 0x100000 shows as "100000".
    spi_.sizeText = StrFormat("%X", spiFlashSize_);
    spi_.idText = StrFormat("%X", spiFlashId_);
    // A field is editable only when the chip record does not fix its value.
    spi_.sizeEditable = chip->EmbeddedSPIFSize == 0;
    spi_.idEditable = chip->SPIFlashID == 0;
}

void CDialogWriterForBankWriterSonaric2::TakeStartFields() {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    // Runs at start so the worker uses what the fields show; empty or non-hex text gives 0.
    spiFlashId_ = ParseHexField(spi_.idText);
    spiFlashSize_ = ParseHexField(spi_.sizeText);
}

void CDialogWriterForBankWriterSonaric2::StopAll() {
    StopWorker();
    // The chip information source is released when one exists; the pointer itself is kept.
    if (chipInfo_)
        chipInfo_->Release();
}

void CDialogWriterForBankWriterSonaric2::OnDestroy() {
    // Unlike StopAll, this leaves the chip information source as it is.
    StopWorker();
}

bool CDialogWriterForBankWriterSonaric2::SaveSettings(const std::string& iniPath) const {
    SpiFlashFields fields = spiFlashFields();
    bool ok = true;
    // Both writes are attempted, and a failure of either clears ok. With both texts empty nothing
    // is written and the result is true.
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
    // A missing key keeps the current text; the value read is cut to 8 characters.
    spi_.idText = FieldText(settings.GetString(kSettingsSection, kSpiFlashIdKey, spi_.idText));
    spi_.sizeText =
        FieldText(settings.GetString(kSettingsSection, kSpiFlashSizeKey, spi_.sizeText));
}

std::string CDialogWriterForBankWriterSonaric2::SupportedSeriesLabel() {
    std::string names;
    for (const auto& row : kSeries) {
        // Skips a name already in the list, so the second "U803O" is dropped and the label lists
        // five names.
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

CDialogWriterForBankWriterSonaric2::SpiFlashFields
CDialogWriterForBankWriterSonaric2::spiFlashFields() const {
    std::lock_guard<std::mutex> hold(fieldsMutex_);
    // Returns a copy so the view can read it outside the lock.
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
    // Assigning destroys any source held before.
    chipInfo_ = std::move(source);
}

void CDialogWriterForBankWriterSonaric2::SetFileOpen(BankFileAccess::OpenFunction open) {
    BankFileAccess access(std::move(open));
    // A fresh BankFileAccess has no status callback, so it is attached before replacing files_.
    access.SetStatus([this](const std::string& text) { SetStatus(text, kStatusColourOk); });
    files_ = std::move(access);
}

IChipInfoSource& CDialogWriterForBankWriterSonaric2::ChipInfo() {
    // Created on first use from the executable folder, so a source set by SetChipInfoSource
    // beforehand is used instead.
    if (!chipInfo_)
        chipInfo_ = std::make_unique<CChipInfoLibrary>(env_.settings->Paths.exeFolder, log_);
    return *chipInfo_;
}

// ------------------------------------------------------------- worker

BankPackageJob CDialogWriterForBankWriterSonaric2::CurrentJob() const {
    const UiSettings& s = *env_.settings;
    BankPackageJob job;
    // Settings are read without fieldsMutex_; only the SPI Flash values and the check boxes are
    // copied under it.
    job.chip = s.CurrentChip;
    {
        std::lock_guard<std::mutex> hold(fieldsMutex_);
        job.spiFlashId = spiFlashId_;
        job.spiFlashSize = spiFlashSize_;
        job.programConfig = boxes_.programConfig;
        job.wholeChipErase = boxes_.wholeChipErase;
    }
    // Each slot becomes an enabled flag and a path; the path is passed even when the slot is not
    // in use.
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
    // Copied so the configuration words can be added without changing the caller's job.
    BankPackageJob job = given;
    // A series with no configuration pair ends the build with the generic "Can't get chip
    // information." text.
    const auto pair = ConfigPairForSeries(job.chip.SeriesEnum, env_.settings->ConfigWords);
    if (!pair) {
        error = kNoInformation;
        return false;
    }
    job.config0 = pair->first;
    job.config1 = pair->second;
    ChipCapacities capacities;
    std::string why;
    // The detailed reason goes only to the log; the status shows the generic text.
    if (!ChipInfo().Query(job.chip.ChipPID, job.config0, job.config1, capacities, &why)) {
        log_->Log("%s::BuildPackage:%s", kLogError, kClass, why.c_str());
        error = kNoInformation;
        return false;
    }
    // BuildInformationBlock fills block and layout from the job, the queried capacities and the
    // image files.
    return BuildInformationBlock(job, capacities, files_, block, layout, error);
}

int CDialogWriterForBankWriterSonaric2::DoDownloadProcess() {
    return RunDownloadProcess([this] {
        const BankPackageJob job = CurrentJob();
        const CheckBoxes boxes = checkBoxes();
        // The information block starts as BankInfoBlock::kSize bytes of 0xFF.
        std::vector<uint8_t> block(BankInfoBlock::kSize, 0xFF);
        BankPackageLayout layout;
        std::string error;
        std::string text;
        PreparedPackage package;
        {
            std::lock_guard<std::mutex> fieldsHold(fieldsMutex_);
            // The published layout and package path are cleared first, so a failing run never
            // shows those of an earlier one.
            layout_ = BankPackageLayout{};
            packagePath_.clear();
        }
        bool ok = Step("BuildInformationBlock", BuildPackage(job, block, layout, error));
        {
            std::lock_guard<std::mutex> fieldsHold(fieldsMutex_);
            // Published whether or not the build succeeded.
            layout_ = layout;
            // The page shows the layout; the images' bytes stay with this run.
            for (BankImageLayout* image :
                 {&layout_.aprom, &layout_.ldrom, &layout_.dataFlash, &layout_.spiFlash})
                image->bytes.reset();
        }
        // The error text is shown in either case, in the colour of the result.
        SetStatus(error, ok ? kStatusColourOk : kStatusColourFail);
        // The witness, when set, hears of each enabled image that has a non-zero size in the
        // package.
        if (ok && env_.witness) {
            // Each image as it stands in the package: padded, with its CRC-32.
            for (const auto& [slot, source, image] :
                 {std::tuple<const char*, const BankImageSource&, const BankImageLayout&>{
                      "APROM", job.aprom, layout.aprom},
                  {"LDROM", job.ldrom, layout.ldrom},
                  {"Data Flash", job.dataFlash, layout.dataFlash},
                  {"SPI Flash", job.spiFlash, layout.spiFlash}})
                if (source.enabled && image.size != 0)
                    env_.witness->ImageWritten(slot, source.path, image.size, image.totalCrc);
        }
        if (ok) {
            StepPause();
            // The package needs the store folder: a refused one is named
            // with its reason before the step's own text.
            const StationPaths& paths = env_.settings->Paths;
            std::string refusal;
            // A refused store folder fails the step with its reason followed by the file it could
            // not create.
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
                // Published only after the package file was written.
                packagePath_ = package.path;
            } else {
                SetStatus(error, kStatusColourFail);
            }
        }
        // Middle files go to the store folder only when that box is checked; otherwise the folder
        // passed is empty.
        const std::string middle = boxes.storeMiddleData ? env_.settings->Paths.storeFolder : "";
        // The pause goes before each further step, never after the last one.
        if (ok && boxes.download) {
            StepPause();
            // Storage is erased before writing, and a failed erase skips the write.
            ok = Step("EraseStorage", EraseStorageForPackage(writer_, package, *this, text));
            SetStatus(text, ok ? kStatusColourOk : kStatusColourFail);
            if (ok) {
                StepPause();
                ok = Step("WriteSPIFlashForFile",
                          WriteSPIFlashForFile(writer_, package, middle, *this, text));
                SetStatus(text, ok ? kStatusColourOk : kStatusColourFail);
            }
        }
        // Verification runs even when download is off, reading back against the package built in
        // this run.
        if (ok && boxes.verify) {
            StepPause();
            ok = Step("VerifySPIFlash",
                      VerifySPIFlashForFile(writer_, package, middle, *this, text));
            SetStatus(text, ok ? kStatusColourOk : kStatusColourFail);
        }
        if (ok) {
            SetStatus("All Process Success!!!", kStatusColourOk);
            // Only a full success reports the CRC summary of this run's layout to the observer.
            env_.observer->ProcessEnded(true, CrcSummaryText(layout));
        }
        return ok;
    });
}

BankWriterProbe CDialogWriterForBankWriterSonaric2::ProbeWriter() {
    BankWriterProbe probe;
    // A busy writer counts only when it did not open, and then the probe returns at once.
    probe.found = writer_.OpenDevice() == 1;
    probe.busy = !probe.found && writer_.deviceBusy();
    if (probe.busy)
        return probe;
    if (probe.found) {
        ReadVersionLabel(writer_, probe);
    } else if (otherFamily_.OpenDevice() == 1) {
        probe.labels = "Current chip is not match with this board.";
        probe.note = StrFormat("The writer attached reports \"%s %s\", not \"%s %s\".",
                               otherFamily_.vendorId().c_str(), otherFamily_.productId().c_str(),
                               kBankWriterVendor, CBankWriterM4Cmd::kProduct);
        otherFamily_.CloseDevice();
    } else {
        probe.note = writer_.notFoundText();
    }
    // Every path that reaches here closes writer_, whether it opened or not.
    writer_.CloseDevice();
    return probe;
}

}  // namespace bw
