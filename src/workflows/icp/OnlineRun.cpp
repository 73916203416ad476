// The online runs of the ICP page: the ICP and ICE sequences with their
// steps, the block programming and verifying of the images (checked before
// the first erase), the configuration word and the serial number.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "config/ObjFile.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/SystemError.h"
#include "workflows/icp/DialogWriterForU812ICPWriter.h"
#include "workflows/icp/IcpPageParts.h"

namespace bw {

using namespace icp_page;
using platform::Clock;

// ---- probes for the compatibility check ----

class CDialogWriterForU812ICPWriter::DongleProbe : public IcpTargetProbe {
public:
    // Forwards the dongle's CID and PDID reads, turning any result other than 1 into 0.
    explicit DongleProbe(CU812OnlineICPCmd& icp) : icp_(icp) {}
    int GetCID(uint32_t& cid) override { return icp_.GetCID(cid) == 1 ? 1 : 0; }
    int GetPDID(uint32_t& pdid) override { return icp_.GetPDID(pdid) == 1 ? 1 : 0; }

private:
    CU812OnlineICPCmd& icp_;
};

class CDialogWriterForU812ICPWriter::IceProbe : public IcpTargetProbe {
public:
    explicit IceProbe(CU812OnlineICECmd& ice) : ice_(ice) {}
    int GetCID(uint32_t&) override { return 0; }  // the ICE library has no board CID
    // The PDID is the ICE library's chip connection ID.
    int GetPDID(uint32_t& pdid) override { return ice_.GetChipConnectionID(pdid) == 1 ? 1 : 0; }

private:
    CU812OnlineICECmd& ice_;
};

namespace {

// Passes the reads on and keeps the PDID read, so that the run knows the
// target's size without asking again.
class PdidRecordingProbe : public IcpTargetProbe {
public:
    explicit PdidRecordingProbe(IcpTargetProbe& inner) : inner_(inner) {}
    int GetCID(uint32_t& cid) override {
        // Only successful reads are kept, so a failed read never leaves a stale value behind.
        const int result = inner_.GetCID(cid);
        if (result == 1)
            cid_ = cid;
        return result;
    }
    // The CID the check read, if it read one.
    std::optional<uint32_t> Cid() const { return cid_; }
    int GetPDID(uint32_t& pdid) override {
        const int result = inner_.GetPDID(pdid);
        if (result == 1)
            pdid_ = pdid;
        return result;
    }
    // The PDID read, or asked now when the check did not read it.
    std::optional<uint32_t> Pdid() {
        uint32_t pdid = 0;
        // Asks the inner probe again only when no PDID is held yet. If that read fails too,
        // nullopt is returned and a later call asks once more.
        if (!pdid_ && inner_.GetPDID(pdid) == 1)
            pdid_ = pdid;
        return pdid_;
    }

private:
    IcpTargetProbe& inner_;
    std::optional<uint32_t> cid_;
    std::optional<uint32_t> pdid_;
};

}  // namespace

// Sets 0 when no PDID is known, which makes FlashSizeOfRun fall back to the chip item's ApRomSize.
// Otherwise TargetFlashSize looks the PDID up in the chip list.
void CDialogWriterForU812ICPWriter::TakeTargetSize(std::optional<uint32_t> pdid) {
    targetFlashSize_ = pdid ? TargetFlashSize(*pdid, *env_.chips) : 0;
    GetLogger()->Log("%s: target flash size 0x%X", kLogTrace, Fn("TakeTargetSize").c_str(),
                     targetFlashSize_);
}

uint32_t CDialogWriterForU812ICPWriter::FlashSizeOfRun() const {
    // The target's own size once it is known; the chip item's before.
    return targetFlashSize_ != 0 ? targetFlashSize_ : chip().ApRomSize;
}

int CDialogWriterForU812ICPWriter::ProcessOnlineICPThread() {
    // Hands the ICP dongle's open, close and step methods to RunFrame.
    return RunFrame("ProcessOnlineICPThread", &CDialogWriterForU812ICPWriter::OpenIcp,
                    &CDialogWriterForU812ICPWriter::CloseIcp,
                    &CDialogWriterForU812ICPWriter::IcpSteps);
}

int CDialogWriterForU812ICPWriter::ProcessOnlineICEThread() {
    // Hands the ICE library's open, close and step methods to RunFrame.
    return RunFrame("ProcessOnlineICEThread", &CDialogWriterForU812ICPWriter::OpenIce,
                    &CDialogWriterForU812ICPWriter::CloseIce,
                    &CDialogWriterForU812ICPWriter::IceSteps);
}

// Order of the ICP run: compatibility check, target size, witness, image check and serial number,
// all before any erase. Then erase with blank check, flash, serial number and configuration word,
// each followed by its verification when enabled.
int CDialogWriterForU812ICPWriter::IcpSteps(std::string& text) {
    using Self = CDialogWriterForU812ICPWriter;
    DongleProbe dongle(icp_);
    // The check reads CID and PDID through this wrapper, so the later size and witness steps reuse
    // those reads instead of asking the dongle again.
    PdidRecordingProbe probe(dongle);
    if (MakeCheck().IsSuitableBodyNameOnlineMode(kModeOnlineIcp, probe, text) != 1) {
        // A verdict taken from a board whose answers are no answers (a CID of
        // no board of this writer) says that instead of a size or a series
        // made up from them. Asked only once the check has refused.
        uint32_t cid = 0;
        // The rfind(…, 0) == 0 form is a starts-with test. The CID is read again only for these
        // two refusal kinds.
        if (text.rfind("Forbidden", 0) == 0 || text.rfind("Cannot recognize", 0) == 0) {
            IcpBoardReadings r;
            r.CidRead = icp_.GetCID(cid) == 1;
            r.Cid = cid;
            r.PdidRead = true;
            // The check's text is replaced only when the CID was read and is neither kNoBoardCid
            // nor the CID of a known board.
            if (r.CidRead && r.Cid != kNoBoardCid && !IsIcpBoardCid(r.Cid))
                text = BoardReadingsProblem(r) + ".";
        }
        ShowStatus(text, false);
        // Say why the identity could not be read (a busy or refusing dongle).
        if ((text == "Read PDID Fail" || text == "Read CID Fail") && !icp_.lastText().empty())
            Console(
                StrFormat("%s %s. %s", "Error:", EscapeControls(icp_.lastText()).c_str(), "\r\n"));
        return 0;
    }
    GetLogger()->Log("%s:%s", kLogTrace, Fn("ProcessOnlineICPThread").c_str(), text.c_str());
    // The blank check and the image's room use the size of the chip on the
    // board (a locked chip tells it only after its erase).
    TakeTargetSize(probe.Pdid());
    if (env_.witness)
        env_.witness->ChipFound(probe.Cid(), probe.Pdid());
    // Short-circuit order matters: the witness, then the images, then the serial number. A failure
    // in any of them returns before anything is erased.
    if (!WitnessReady(text) || CheckImagesBeforeErase(text) != 1 || SerialForRun(text) != 1)
        return 0;
    // Set only once every check before the first change to the chip has passed.
    pausePending_ = true;
    const IcpRunOptions& o = options_;
    if (o.EraseEnabled && !RunStep(&Self::EraseWholeChipAndBlankCheck, text))
        return 0;
    if (o.ProgramEnabled && !RunStep(&Self::ProgramFlash, text))
        return 0;
    if (o.VerifyEnabled && !RunStep(&Self::VerifyFlash, text))
        return 0;
    // The serial number is written after the flash image is verified and before the configuration
    // word.
    if (o.IncreaseNumberEnabled && !IncreaseNumberSteps(text))
        return 0;
    if (o.ProgramEnabled && !RunStep(&Self::ProgramConfiguration, text))
        return 0;
    if (o.VerifyEnabled && !RunStep(&Self::VerifyConfiguration, text))
        return 0;
    return 1;
}

// The ICE run has no CID, so the witness gets nullopt for it. Each flash step also requires
// FlashFileEnabled, and each SPI flash step requires SPIFlashFileEnabled.
int CDialogWriterForU812ICPWriter::IceSteps(std::string& text) {
    using Self = CDialogWriterForU812ICPWriter;
    IceProbe library(ice_);
    PdidRecordingProbe probe(library);
    if (MakeCheck().IsSuitableBodyNameOnlineMode(kModeOnlineIce, probe, text) != 1) {
        ShowStatus(text, false);
        return 0;
    }
    TakeTargetSize(probe.Pdid());
    if (env_.witness)
        env_.witness->ChipFound(std::nullopt, probe.Pdid());
    if (!WitnessReady(text))
        return 0;
    // A successful check may still leave a note in `text`. It is shown as success and logged.
    if (!text.empty()) {
        ShowStatus(text, true);
        GetLogger()->Log("%s:%s", kLogTrace, Fn("ProcessOnlineICEThread").c_str(), text.c_str());
    }
    const IcpRunOptions& o = options_;
    // With none of erase, program or verify chosen, the run succeeds without checking any image or
    // taking a serial number.
    if (!o.ProgramEnabled && !o.VerifyEnabled && !o.EraseEnabled)
        return 1;
    if (CheckImagesBeforeErase(text) != 1 || SerialForRun(text) != 1)
        return 0;
    pausePending_ = true;
    // Erase runs only with a flash file enabled. EnableLDO33 runs whenever the run got this far.
    if (o.EraseEnabled && o.FlashFileEnabled && !RunStep(&Self::EraseAllFlashICE, text))
        return 0;
    if (!RunStep(&Self::EnableLDO33, text))
        return 0;
    if (o.ProgramEnabled && o.FlashFileEnabled && !RunStep(&Self::ProgramFlash, text))
        return 0;
    if (o.VerifyEnabled && o.FlashFileEnabled && !RunStep(&Self::VerifyFlash, text))
        return 0;
    if (o.IncreaseNumberEnabled && !IncreaseNumberSteps(text))
        return 0;
    if (o.ProgramEnabled && o.SPIFlashFileEnabled && !RunStep(&Self::ProgramSPIFlash, text))
        return 0;
    if (o.VerifyEnabled && o.SPIFlashFileEnabled && !RunStep(&Self::VerifySPIFlash, text))
        return 0;
    if (o.ProgramEnabled && o.FlashFileEnabled && !RunStep(&Self::ProgramConfiguration, text))
        return 0;
    if (o.VerifyEnabled && o.FlashFileEnabled && !RunStep(&Self::VerifyConfiguration, text))
        return 0;
    return 1;
}

int CDialogWriterForU812ICPWriter::EnableLDO33(std::string& text) {
    // The library result counts as success only when it is exactly 1.
    bool ldo = ice_.EnableLDO33() == 1;
    text = ldo ? "Enable LDO33 Success!!!" : "Enable LDO33 Fail!!!";
    return ldo ? 1 : 0;
}

// The number's address comes from the check. It is kept in increaseNumberAddress_ because RunStep
// calls steps that take only `text`.
int CDialogWriterForU812ICPWriter::IncreaseNumberSteps(std::string& text) {
    uint32_t address = 0;
    PauseBeforeStep();
    if (MakeCheck().GetIncreaseNumberAddress(options_.IncreaseNumberOffset, address, text) != 1) {
        // Step(0, …) reports the failure of the address lookup; Step(1, …) reports its success and
        // can still stop the run.
        Step(0, text);
        return 0;
    }
    if (!Step(1, text))
        return 0;
    increaseNumberAddress_ = address;
    if (!RunStep(&CDialogWriterForU812ICPWriter::ProgramIncreaseNumberStep, text))
        return 0;
    if (!RunStep(&CDialogWriterForU812ICPWriter::VerifyIncreaseNumberStep, text))
        return 0;
    return 1;
}

int CDialogWriterForU812ICPWriter::ProgramIncreaseNumberStep(std::string& text) {
    // Uses the address IncreaseNumberSteps stored just before.
    return ProgramIncreaseNumber(increaseNumberAddress_, text);
}

int CDialogWriterForU812ICPWriter::VerifyIncreaseNumberStep(std::string& text) {
    // Uses the address IncreaseNumberSteps stored just before.
    return VerifyIncreaseNumber(increaseNumberAddress_, text);
}

// ---- steps ----

int CDialogWriterForU812ICPWriter::EraseWholeChipAndBlankCheck(std::string& text) {
    ShowStatus("Erase Whole Chip...");
    if (icp_.EraseWholeChip() != 1) {
        // Prefers the dongle's own text, and uses the fixed text only when the dongle gave none.
        text = icp_.lastText().empty() ? "Flash Whole Chip Erase Fail!!!" : icp_.lastText();
        return 0;
    }
    // A zero size means the PDID was not read before the erase.
    if (targetFlashSize_ == 0) {
        // A locked chip tells its PDID only now that the erase unlocked it:
        // its size, and whether it is the job's chip, are known from here.
        uint32_t pdid = 0;
        // A PDID equal to kLockedPdid counts as a failed read as well.
        if (icp_.GetPDID(pdid) != 1 || pdid == kLockedPdid) {
            text = "Read PDID Fail";
            return 0;
        }
        TakeTargetSize(pdid);
        // Only now can the chip be compared with the job, since its identity was unknown before
        // the erase.
        if (MakeCheck().CheckJobChipIsTarget(pdid, text) != 1)
            return 0;
    }
    ShowStatus("Blank Check...");
    ShowProgress(0);
    // Covers FlashSizeOfRun bytes. A size of 0x20000 gives 8 reads of 0x4000.
    const uint32_t total = FlashSizeOfRun();
    std::vector<uint8_t> block(kBlockSize);
    for (uint32_t done = 0; done < total;) {
        uint32_t n = std::min(kBlockSize, total - done);
        if (icp_.UploadICP(block.data(), n, done) != 1) {
            text = StrFormat("UploadICP Fail Address:0x%.8X Size:0x%.8X", done, n);
            NoteWhenTheWriterStoppedAnswering();
            return 0;
        }
        // Tests only the n bytes read, so a short last block is not judged by stale buffer
        // contents.
        if (std::any_of(block.begin(), block.begin() + n, [](uint8_t b) { return b != 0xFF; })) {
            text = StrFormat("Blank Check Fail Address:0x%.8X Size:0x%.8X", done, n);
            return 0;
        }
        done += n;
        ShowProgress(static_cast<int>(uint64_t(done) * 100 / total));
        if (Interrupted()) {
            text = kInterruptText;
            return 0;
        }
    }
    text = "Blank Check Success!!!";
    return 1;
}

int CDialogWriterForU812ICPWriter::EraseAllFlashICE(std::string& text) {
    ShowStatus("Erasing Start...");
    // One call erases everything. The interrupt is checked only afterwards, since this step has no
    // blocks between which to check it.
    if (ice_.EraseAll() != 1) {
        text = "Erasing All Flash Fail!!!";
        return 0;
    }
    if (Interrupted()) {
        text = kInterruptText;
        return 0;
    }
    ShowStatus("Erasing End...");
    text.clear();  // "Erasing End..." is the step's last word
    return 1;
}

// Describes the main flash for the current mode: capped at FlashSizeOfRun, with a middle file
// named by mode. The write, read and failure-text callbacks are filled in afterwards, once per
// mode.
CDialogWriterForU812ICPWriter::BlockTarget CDialogWriterForU812ICPWriter::FlashTarget() {
    bool ice = m_ICPMode.load() == kModeOnlineIce;
    BlockTarget t{"Flash",
                  options_.FlashFileEnabled == 1,
                  options_.FlashFilePath,
                  FlashSizeOfRun(),
                  ice ? "Temp_OnlineICEFlash.bin" : "Temp_OnlineICPFlash.bin",
                  true,
                  {},
                  {},
                  {},
                  {},
                  {},
                  {}};
    if (ice) {
        t.write = [this](const uint8_t* d, uint32_t n, uint32_t a) {
            return ice_.WriteFlash(d, n, a) == 1;
        };
        t.read = [this](uint8_t* d, uint32_t n, uint32_t a) {
            return ice_.ReadFlash(d, n, a) == 1;
        };
        t.writeFailed = [](uint32_t, uint32_t) { return std::string("Flash Programming Fail!!!"); };
        t.readFailed = [](uint32_t, uint32_t) { return std::string("Flash Read Fail!!!"); };
        t.differs = [](uint32_t, uint32_t) { return std::string("Flash Verifying Fail!!!"); };
    } else {
        t.write = [this](const uint8_t* d, uint32_t n, uint32_t a) {
            // DownloadICP takes the address before the length, unlike the other calls here.
            return icp_.DownloadICP(d, a, n) == 1;
        };
        t.read = [this](uint8_t* d, uint32_t n, uint32_t a) {
            return icp_.UploadICP(d, n, a) == 1;
        };
        // Unlike the ICE texts, the ICP texts carry the block's address and size.
        t.writeFailed = [](uint32_t a, uint32_t n) {
            return StrFormat("DownloadICP Fail Address:0x%X, Size:0x%X", a, n);
        };
        t.readFailed = [](uint32_t a, uint32_t n) {
            return StrFormat("UploadICP Fail, Address:0x%X, Size:0x%X", a, n);
        };
        t.differs = [](uint32_t a, uint32_t n) {
            return StrFormat("Flash Verifying Fail, Address:0x%X, Size:0x%X", a, n);
        };
    }
    return t;
}

CDialogWriterForU812ICPWriter::BlockTarget CDialogWriterForU812ICPWriter::SpiFlashTarget() {
    // The size limit is 0, which LoadImage treats as no limit, and there is no interrupt check
    // while programming. The last callback hands the chip item's SPIFlashID to the library before
    // programming.
    BlockTarget t{
        "SPIFlash",
        options_.SPIFlashFileEnabled == 1,
        options_.SPIFlashFilePath,
        0,
        "Temp_OnlineICESPIFlash.bin",
        false,
        [this](const uint8_t* d, uint32_t n, uint32_t a) {
            return ice_.WriteSPIFlash(d, n, a) == 1;
        },
        [this](uint8_t* d, uint32_t n, uint32_t a) { return ice_.ReadSPIFlash(d, n, a) == 1; },
        [](uint32_t, uint32_t) { return std::string("SPIFlash Programming Fail!!!"); },
        [](uint32_t, uint32_t) { return std::string("SPIFlash Read Fail!!!"); },
        [](uint32_t, uint32_t) { return std::string("SPIFlash Verifying Fail!!!"); },
        [this] { ice_.SetSPIFlashParameter(chip().SPIFlashID); }};
    return t;
}

const CDialogWriterForU812ICPWriter::CheckedImage& CDialogWriterForU812ICPWriter::CheckedImageOf(
    const BlockTarget& t) const {
    // Chooses by label. "Flash" selects checkedFlash_, and every other label, including the
    // offline SPI flash 1 target, selects checkedSpiFlash_.
    return std::strcmp(t.label, "Flash") == 0 ? checkedFlash_ : checkedSpiFlash_;
}

int CDialogWriterForU812ICPWriter::LoadImage(const BlockTarget& t, std::vector<uint8_t>& image,
                                             std::string& text, std::string& why) {
    image.clear();
    why.clear();
    // `text` is the status line and `why` the longer reason for the console. Every refusal sets
    // both.
    if (!platform::FileExists(t.path)) {
        text = StrFormat("%s File is not exist!!!", t.label);
        why = StrFormat("the file \"%s\" cannot be found", t.path.c_str());
        return 0;
    }
    // After LoadPureData fails, it looks for a concrete reason. An object file is re-read with
    // ReadObjectFile, and any other file is reopened. Failing both, a generic reason naming
    // IceChipName is used.
    if (!LoadPureData(t.path, image)) {
        text = StrFormat("Load %s Pure Data Fail!!!", t.label);
        // Say which check failed: our own reading of the file knows the reason.
        std::string reason;
        if (EndsWithObj(t.path)) {
            ParsedObj obj;
            if (!ReadObjectFile(t.path, obj, &reason))
                why = StrFormat("the object file \"%s\" is refused: %s", t.path.c_str(),
                                reason.c_str());
        } else {
            std::ifstream in(t.path, std::ios::binary);
            if (!in)
                why = StrFormat("the file \"%s\" cannot be read: %s", t.path.c_str(),
                                platform::LastSystemErrorText().c_str());
        }
        if (why.empty())
            why = StrFormat("the image of \"%s\" could not be loaded for %s", t.path.c_str(),
                            IceChipName().c_str());
        return 0;
    }
    // A limit of 0 skips this test. The image is emptied so a refused image cannot be used by
    // mistake.
    if (t.sizeLimit != 0 && image.size() > t.sizeLimit) {
        text = StrFormat("Load %s Pure Data Fail!!!", t.label);
        why = StrFormat("the image of \"%s\" holds %zu bytes, more than the %u bytes of %s",
                        t.path.c_str(), image.size(), t.sizeLimit, chip().ChipName.c_str());
        image.clear();
        return 0;
    }
    return 1;
}

// Loads every image the chosen steps will use, once and before any erase, into checkedFlash_ and
// checkedSpiFlash_. The later steps then reuse these bytes. Both copies are reset first, so
// nothing from an earlier run is taken as checked.
int CDialogWriterForU812ICPWriter::CheckImagesBeforeErase(std::string& text) {
    checkedFlash_ = {};
    checkedSpiFlash_ = {};
    const bool uses = options_.ProgramEnabled == 1 || options_.VerifyEnabled == 1;
    const int mode = m_ICPMode.load();
    struct Slot {
        BlockTarget target;
        CheckedImage* image;
    };
    std::vector<Slot> slots;
    // Offline, the flash image only goes into the image that programming
    // builds; verifying alone compares the first SPI flash only.
    const bool flashUsed = mode == kModeOffline ? options_.ProgramEnabled == 1 : uses;
    if (flashUsed && options_.FlashFileEnabled == 1)
        slots.push_back({FlashTarget(), &checkedFlash_});
    // SPI flash images are checked only in online ICE and offline mode. Plain ICP has no SPI flash
    // target here.
    if (uses && mode == kModeOnlineIce && options_.SPIFlashFileEnabled == 1)
        slots.push_back({SpiFlashTarget(), &checkedSpiFlash_});
    if (uses && mode == kModeOffline && options_.SPIFlashFileEnabled == 1)
        slots.push_back({OfflineSpiFlash1Target(), &checkedSpiFlash_});
    for (Slot& slot : slots) {
        std::string why;
        // The first failure empties both copies, so no half-checked state remains for the steps to
        // use.
        if (LoadImage(slot.target, slot.image->bytes, text, why) != 1) {
            ShowStatus(text, false);
            Console(StrFormat("%s %s; nothing was erased or written. %s",
                              "Error:", EscapeControls(why).c_str(), "\r\n"));
            GetLogger()->Log("%s: %s", kLogError, Fn("CheckImagesBeforeErase").c_str(),
                             why.c_str());
            checkedFlash_ = {};
            checkedSpiFlash_ = {};
            return 0;
        }
        slot.image->loaded = true;
    }
    ReportImages();
    return 1;
}

// Writes the image in 0x4000-byte blocks at rising addresses, copying each block to the middle
// file. A disabled target counts as success with empty text.
int CDialogWriterForU812ICPWriter::ProgramBlocks(const BlockTarget& t, std::string& text) {
    text.clear();
    if (!t.enabled)
        return 1;
    const CheckedImage& checked = CheckedImageOf(t);
    // A missing file is refused before the progress display changes, but only when no checked copy
    // exists.
    if (!checked.loaded && !platform::FileExists(t.path)) {
        text = StrFormat("%s File is not exist!!!", t.label);
        return 0;
    }
    HideProgress();
    ShowStatus(StrFormat("Load %s Pure Data...", t.label));
    std::vector<uint8_t> loaded;
    std::string why;
    if (!checked.loaded && LoadImage(t, loaded, text, why) != 1) {
        if (!why.empty())
            Console(StrFormat("%s %s %s", "Error:", EscapeControls(why).c_str(), "\r\n"));
        return 0;
    }
    const std::vector<uint8_t>& image = checked.loaded ? checked.bytes : loaded;
    // Runs after the image is in memory and before the first block is written.
    if (t.beforeProgramming)
        t.beforeProgramming();
    MiddleFile middle(OpenMiddleFile(t.middleName));
    ShowStatus(StrFormat("%s Programming...", t.label));
    ShowProgress(0);
    const uint32_t total = static_cast<uint32_t>(image.size());
    for (uint32_t done = 0; done < total;) {
        uint32_t n = std::min(kBlockSize, total - done);
        const uint8_t* data = image.data() + done;
        if (!t.write(data, n, done)) {
            text = t.writeFailed(done, n);
            NoteWhenTheWriterStoppedAnswering();
            return 0;
        }
        if (!middle.Write(data, n)) {
            text = StrFormat("%s Write Middle File Fail!!!", t.label);
            return 0;
        }
        done += n;
        ShowProgress(static_cast<int>(uint64_t(done) * 100 / total));
        // Targets built without interruptWhileProgramming, like the online SPI flash, finish
        // programming even when interrupted.
        if (t.interruptWhileProgramming && Interrupted()) {
            text = kInterruptText;
            return 0;
        }
    }
    HideProgress();
    text = StrFormat("%s Programming Success!!!", t.label);
    return 1;
}

// Reads each block back and compares it with the checked image, or with the file loaded here by
// LoadPureData alone, without LoadImage's size test.
int CDialogWriterForU812ICPWriter::VerifyBlocks(const BlockTarget& t, std::string& text) {
    text.clear();
    if (!t.enabled)
        return 1;
    const CheckedImage& checked = CheckedImageOf(t);
    if (!checked.loaded && !platform::FileExists(t.path)) {
        text = StrFormat("%s File is not exist!!!", t.label);
        return 0;
    }
    // The image checked before the erase is what was programmed; compare
    // the chip with it, not with a file that may have changed since.
    std::vector<uint8_t> loaded;
    if (!checked.loaded && !LoadPureData(t.path, loaded)) {
        text = StrFormat("Load %s Pure Data Fail!!!", t.label);
        return 0;
    }
    const std::vector<uint8_t>& image = checked.loaded ? checked.bytes : loaded;
    ShowStatus(StrFormat("%s Verifying...", t.label));
    ShowProgress(0);
    const uint32_t total = static_cast<uint32_t>(image.size());
    std::vector<uint8_t> block(kBlockSize);
    for (uint32_t done = 0; done < total;) {
        uint32_t n = std::min(kBlockSize, total - done);
        if (!t.read(block.data(), n, done)) {
            text = t.readFailed(done, n);
            NoteWhenTheWriterStoppedAnswering();
            return 0;
        }
        // On a mismatch, the failure text names the block, and the note gives the first differing
        // byte and how many bytes differ.
        if (std::memcmp(block.data(), image.data() + done, n) != 0) {
            text = t.differs(done, n);
            AddStepNote(DifferenceText(image.data() + done, block.data(), n, done));
            return 0;
        }
        done += n;
        ShowProgress(static_cast<int>(uint64_t(done) * 100 / total));
        if (Interrupted()) {
            text = kInterruptText;
            return 0;
        }
    }
    text = StrFormat("%s Verifying Success!!!", t.label);
    return 1;
}

int CDialogWriterForU812ICPWriter::ProgramFlash(std::string& text) {
    return ProgramBlocks(FlashTarget(), text);
}

int CDialogWriterForU812ICPWriter::VerifyFlash(std::string& text) {
    return VerifyBlocks(FlashTarget(), text);
}

int CDialogWriterForU812ICPWriter::ProgramSPIFlash(std::string& text) {
    return ProgramBlocks(SpiFlashTarget(), text);
}

int CDialogWriterForU812ICPWriter::VerifySPIFlash(std::string& text) {
    return VerifyBlocks(SpiFlashTarget(), text);
}

int CDialogWriterForU812ICPWriter::ProgramConfiguration(std::string& text) {
    // Set first, so a run without a flash file reports success without touching the chip.
    text = "Programming Configuration Setting Success!!!";
    if (!options_.FlashFileEnabled)
        return 1;
    ShowStatus("Programming Configuration Setting...");
    uint32_t word = ConfigurationWord();
    bool ice = m_ICPMode.load() == kModeOnlineIce;
    // Opened before the write, but filled only after the chip accepted the word.
    MiddleFile middle(OpenMiddleFile(ice ? "Temp_OnlineICECfg.bin" : "Temp_OnlineICPCfg.bin"));
    uint8_t bytes[4];
    // The word is written little-endian: 0xFFFFFF7F becomes 7F FF FF FF at kConfigAddress.
    StoreLE32(bytes, word);
    bool ok = ice ? ice_.WriteConfig(word) == 1
                  : icp_.DownloadICP(bytes, CU812OnlineICPCmd::kConfigAddress, 4) == 1;
    if (!ok) {
        text = "Programming Configuration Setting Fail!!!";
        return 0;
    }
    if (!middle.Write(bytes, 4)) {
        text = "Configuration Write Middle File Fail!!!";
        return 0;
    }
    text = "Programming Configuration Setting Success!!!";
    return 1;
}

int CDialogWriterForU812ICPWriter::VerifyConfiguration(std::string& text) {
    text = "Verifying Configuration Setting Success!!!";
    if (!options_.FlashFileEnabled)
        return 1;
    ShowStatus("Verifying Configuration Setting...");
    uint32_t expected = ConfigurationWord();
    uint32_t read = 0;
    bool ok;
    if (m_ICPMode.load() == kModeOnlineIce) {
        ok = ice_.ReadConfig(read) == 1;
    } else {
        uint8_t bytes[4];
        ok = icp_.UploadICP(bytes, 4, CU812OnlineICPCmd::kConfigAddress) == 1;
        // Decoded the same little-endian way it was written, so the comparison below is word
        // against word.
        read = LoadLE32(bytes);
    }
    if (!ok) {
        text = "Read Configuration Setting Fail!!!";
        return 0;
    }
    if (read != expected) {
        text = "Configuration Setting Verifying Fail!!!";
        return 0;
    }
    text = "Verifying Configuration Setting Success!!!";
    return 1;
}

int CDialogWriterForU812ICPWriter::ProgramIncreaseNumber(uint32_t address, std::string& text) {
    uint8_t bytes[4];
    // The number is stored little-endian: 0x1234 is written as 34 12 00 00 at `address`.
    StoreLE32(bytes, options_.IncreaseNumberStart);
    bool ok = m_ICPMode.load() == kModeOnlineIce ? ice_.WriteFlash(bytes, 4, address) == 1
                                                 : icp_.DownloadICP(bytes, address, 4) == 1;
    text = ok ? "Programming Increase Number Success!!!" : "Programming Increase Number Fail!!!";
    return ok ? 1 : 0;
}

int CDialogWriterForU812ICPWriter::VerifyIncreaseNumber(uint32_t address, std::string& text) {
    // Zeroed, so a failed read cannot match by chance on leftover bytes.
    uint8_t bytes[4] = {};
    bool ok = m_ICPMode.load() == kModeOnlineIce ? ice_.ReadFlash(bytes, 4, address) == 1
                                                 : icp_.UploadICP(bytes, 4, address) == 1;
    // Succeeds only when the read worked and the four bytes decode to IncreaseNumberStart.
    ok = ok && LoadLE32(bytes) == options_.IncreaseNumberStart;
    text = ok ? "Verifying Increase Number Success!!!" : "Verifying Increase Number Fail!!!";
    return ok ? 1 : 0;
}

}  // namespace bw
