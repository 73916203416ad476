// The offline run of the ICP writer page: the PC fills the offline writer's
// first SPI flash with the SPI flash image and its second SPI flash with an
// image of the chip's flash and an information block; the writer then
// programs chips on its own. The target is held in reset while its storage is
// rewritten, and released only when every step succeeded.
#include <algorithm>
#include <cstring>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Paths.h"
#include "workflows/icp/DialogWriterForU812ICPWriter.h"
#include "workflows/icp/IcpPageParts.h"
#include "workflows/icp/OfflineImage.h"

namespace bw {

using namespace icp_page;

namespace {
// The size cap in bytes (0x2000000, that is 32 MiB) that LoadImage applies to the first SPI flash
// image.
constexpr uint32_t kSpiFlash1Size = 0x2000000;
}  // namespace

// Hands the open, close and step methods of the offline run to RunFrame, under the name used in
// its logging.
int CDialogWriterForU812ICPWriter::ProcessOfflineICPThread() {
    return RunFrame("ProcessOfflineICPThread", &CDialogWriterForU812ICPWriter::OpenOffline,
                    &CDialogWriterForU812ICPWriter::CloseOffline,
                    &CDialogWriterForU812ICPWriter::OfflineSteps);
}

bool CDialogWriterForU812ICPWriter::OpenOffline(std::string& text) {
    // Cleared first, so a note from an earlier run never accompanies this run's failure.
    openNote_.clear();
    if (offline_.OpenDevice() != 1) {
        // As the online run: a dongle another run holds was waited for and
        // is left untouched; a missing one is said with what was looked at.
        DongleOpenFailure(offline_.link(), "Open Device Fail!!!", text, openNote_);
        return false;
    }
    // The transport mode is known only after a successful open. SetOfflineReset and every SPI
    // flash access dispatch on it.
    IcpInterface = static_cast<int>(offline_.transportMode());
    // Reset is driven low before any write, and a failure to do so ends the open.
    if (SetOfflineReset(0) != 1) {
        // Nothing is written while the target may still be running.
        text = "Set Reset Low Fail!!!";
        return false;
    }
    return true;
}

void CDialogWriterForU812ICPWriter::CloseOffline() {
    offline_.CloseDevice();
}

// Dispatches on the transport the open found. Any other mode returns 0, which OpenOffline treats
// as failure.
uint32_t CDialogWriterForU812ICPWriter::SetOfflineReset(uint8_t level) {
    switch (offline_.transportMode()) {
        case kIcpTransportMass:
            return offline_.MassSetResetLevel(level);
        case kIcpTransportHid:
            return offline_.HidSetResetLevel(level);
        default:
            return 0;
    }
}

bool CDialogWriterForU812ICPWriter::WriteOfflineSpi2(const uint8_t* data, uint32_t length,
                                                     uint32_t address) {
    // Anything that is not HID goes the mass-storage way. ReadOfflineSpi2 chooses the same way.
    return offline_.transportMode() == kIcpTransportHid
               ? offline_.HidWriteSPIFlash2(data, length, address) == 1
               : offline_.MassWriteSPIFlash2(data, length, address) == 1;
}

bool CDialogWriterForU812ICPWriter::ReadOfflineSpi2(uint8_t* data, uint32_t length,
                                                    uint32_t address) {
    return offline_.transportMode() == kIcpTransportHid
               ? offline_.HidReadSPIFlash2(data, length, address) == 1
               : offline_.MassReadSPIFlash2(data, length, address) == 1;
}

// Images are checked before anything is written. Then SPI flash 1 is programmed and verified, and
// the SPI flash 2 image is built, programmed and verified. Verify alone checks only SPI flash 1.
// Every failing step returns 0 before the reset is released, so the target stays held in reset.
int CDialogWriterForU812ICPWriter::OfflineSteps(std::string& text) {
    using Self = CDialogWriterForU812ICPWriter;
    if (CheckImagesBeforeErase(text) != 1)
        return 0;
    const IcpRunOptions& o = options_;
    if (o.ProgramEnabled) {
        if (!RunStep(&Self::ProgramSPIFlash1Offline, text))
            return 0;
        if (o.VerifyEnabled && !RunStep(&Self::VerifySPIFlash1Offline, text))
            return 0;
        // Emptied before the build, so that ProgramSPIFlash2Offline's size test fails unless the
        // build filled it again.
        offlineImage_.clear();
        if (!RunStep(&Self::BuildOfflineImage, text))
            return 0;
        if (!RunStep(&Self::ProgramSPIFlash2Offline, text))
            return 0;
        if (o.VerifyEnabled && !RunStep(&Self::VerifySPIFlash2Offline, text))
            return 0;
    } else if (o.VerifyEnabled && !RunStep(&Self::VerifySPIFlash1Offline, text)) {
        return 0;
    }
    // Only a run that got here releases the target; its answer does not
    // change the run's result.
    uint32_t released = SetOfflineReset(1);
    GetLogger()->Log("%s: reset level 1: %u", kLogTrace, Fn("ProcessOfflineICPThread").c_str(),
                     released);
    return 1;
}

// Describes SPI flash 1 for programming, verifying and the check before erase. It is enabled by
// SPIFlashFileEnabled, capped at kSpiFlash1Size, and stops on an interrupt while programming. Its
// failure texts ignore the address and size they are given.
CDialogWriterForU812ICPWriter::BlockTarget CDialogWriterForU812ICPWriter::OfflineSpiFlash1Target() {
    BlockTarget t{"SPIFlash",
                  options_.SPIFlashFileEnabled == 1,
                  options_.SPIFlashFilePath,
                  kSpiFlash1Size,
                  "Temp_OfflineICPSPIFlash1.bin",
                  true,
                  {},
                  {},
                  [](uint32_t, uint32_t) { return std::string("SPIFlash Programming Fail!!!"); },
                  [](uint32_t, uint32_t) { return std::string("SPIFlash Read Fail!!!"); },
                  [](uint32_t, uint32_t) { return std::string("SPIFlash Verifying Fail!!!"); },
                  {}};
    // Set after construction. The transport is looked up on every call, so the target follows
    // whatever mode the open found.
    t.write = [this](const uint8_t* d, uint32_t n, uint32_t a) {
        return offline_.transportMode() == kIcpTransportHid
                   ? offline_.HidWriteSPIFlash1(d, n, a) == 1
                   : offline_.MassWriteSPIFlash1(d, n, a) == 1;
    };
    t.read = [this](uint8_t* d, uint32_t n, uint32_t a) {
        return offline_.transportMode() == kIcpTransportHid
                   ? offline_.HidReadSPIFlash1(d, n, a) == 1
                   : offline_.MassReadSPIFlash1(d, n, a) == 1;
    };
    return t;
}

int CDialogWriterForU812ICPWriter::ProgramSPIFlash1Offline(std::string& text) {
    return ProgramBlocks(OfflineSpiFlash1Target(), text);
}

int CDialogWriterForU812ICPWriter::VerifySPIFlash1Offline(std::string& text) {
    return VerifyBlocks(OfflineSpiFlash1Target(), text);
}

// Fills offlineImage_ through the free BuildOfflineImage. It reuses the images checked before
// erase, and loads them only when this step runs without that check.
int CDialogWriterForU812ICPWriter::BuildOfflineImage(std::string& text) {
    offlineImage_.clear();
    // The images were read and checked before the first write of the run;
    // a step called on its own reads them here, with the step's texts.
    std::vector<uint8_t> flash, spiFlash;
    bool flashFailed = false;
    std::string why;
    // Loads only the images the check did not already load. `flash` and `spiFlash` stay empty when
    // the checked copies are used.
    if (options_.FlashFileEnabled == 1 && !checkedFlash_.loaded) {
        if (LoadImage(FlashTarget(), flash, text, why) != 1)
            flashFailed = true;  // the SPI flash part is still looked at
    }
    if (options_.SPIFlashFileEnabled == 1 && !checkedSpiFlash_.loaded) {
        std::string spiText;
        if (LoadImage(OfflineSpiFlash1Target(), spiFlash, spiText, why) != 1) {
            // The SPI flash failure text replaces any flash failure text. It says whether the file
            // is missing or could not be loaded, and the loader's own text in spiText is dropped.
            text = platform::FileExists(options_.SPIFlashFilePath)
                       ? "Load SPIFlash Pure Data Fail!!!"
                       : "DataFlash File is not exist!!!";
            return 0;
        }
    }
    // A flash load failure returns only here, after the SPI flash part was tried, keeping
    // LoadImage's text.
    if (flashFailed)
        return 0;
    OfflineImageInput in;
    in.flashEnabled = options_.FlashFileEnabled == 1;
    // The spans point either into the checked images or into the locals above. Both outlive the
    // build call.
    in.flash = checkedFlash_.loaded ? checkedFlash_.bytes : flash;
    in.spiFlashEnabled = options_.SPIFlashFileEnabled == 1;
    in.spiFlash = checkedSpiFlash_.loaded ? checkedSpiFlash_.bytes : spiFlash;
    in.chipPid = chip().ChipPID;
    in.spiFlashId = chip().SPIFlashID;
    in.configWord = ConfigurationWord();
    in.limitEnabled = options_.LimitEnabled == 1;
    in.limitCount = static_cast<uint64_t>(options_.LimitCount);
    // The qualified name calls the free function from OfflineImage, not this member. It refuses
    // only a flash image too large for the space below the information block, and that reason goes
    // to the console.
    if (!::bw::BuildOfflineImage(in, offlineImage_, &why)) {
        text = "Load Flash Pure Data Fail!!!";
        Console(StrFormat("%s %s %s", "Error:", why.c_str(), "\r\n"));
        return 0;
    }
    text = "Process SPI-Flash2 Success!!!";
    return 1;
}

// Writes offlineImage_ in 0x4000-byte blocks from address 0, and copies each block into the middle
// file. 0x120000 divided by 0x4000 gives exactly 72 full blocks.
int CDialogWriterForU812ICPWriter::ProgramSPIFlash2Offline(std::string& text) {
    // Catches an image that was never built, or that the run emptied.
    if (offlineImage_.size() != kOfflineImageSize) {
        text = " Programming Fail!!!";
        return 0;
    }
    ShowStatus("SPIFlash 2 Programming");
    ShowProgress(0);
    MiddleFile middle(OpenMiddleFile("Temp_OfflineICPSPIFlash2.bin"));
    const uint32_t apRomSize = chip().ApRomSize;
    std::string region;  // named after the previous block; none before the first
    for (uint32_t address = 0; address < kOfflineImageSize;) {
        const uint32_t n = std::min(kBlockSize, kOfflineImageSize - address);
        const uint8_t* data = offlineImage_.data() + address;
        // The device write depends on ProgramEnabled, while the middle file is written in either
        // case.
        if (options_.ProgramEnabled == 1 && !WriteOfflineSpi2(data, n, address)) {
            // `region` names the previous block, so a failure on the first block gives "
            // Programming Fail!!!" with a leading space.
            text = region + " Programming Fail!!!";
            return 0;
        }
        if (!middle.Write(data, n)) {
            text = region + "OfflineICPSPIFlash2 Write Middle File Fail!!!";
            return 0;
        }
        address += n;
        // Named after the address past the block. With ApRomSize 0x8000, the second block ends at
        // 0x8000 and the status turns to "Reserved Data Programming".
        const std::string next = OfflineRegionName(address, apRomSize);
        if (next != region)  // the same text again changes nothing on the page
            ShowStatus(next + " Programming");
        region = next;
        // An integer percentage. After 36 blocks the address is 0x90000, and 0x90000 × 100 /
        // 0x120000 = 50.
        ShowProgress(static_cast<int>(uint64_t(address) * 100 / kOfflineImageSize));
        if (Interrupted()) {
            text = kInterruptText;
            return 0;
        }
    }
    text = "SPIFlash 2 Programming Success!!!";
    return 1;
}

// Reads each block back and compares it with offlineImage_. It stops at the first block that
// differs and adds DifferenceText as the step note.
int CDialogWriterForU812ICPWriter::VerifySPIFlash2Offline(std::string& text) {
    if (offlineImage_.size() != kOfflineImageSize) {
        text = "SPIFlash 2 Verifying Fail!!!";
        return 0;
    }
    ShowStatus("SPIFlash 2 Verifying");
    ShowProgress(0);
    const uint32_t apRomSize = chip().ApRomSize;
    std::vector<uint8_t> block(kBlockSize);
    std::string region;
    for (uint32_t address = 0; address < kOfflineImageSize;) {
        const uint32_t n = std::min(kBlockSize, kOfflineImageSize - address);
        // Only the device read is tested here. The comparison follows separately, so a read
        // failure and a mismatch get different texts.
        if (!ReadOfflineSpi2(block.data(), n, address)) {
            text = "SPIFlash 2 Write Fail!!!";
            NoteWhenTheWriterStoppedAnswering();
            return 0;
        }
        if (std::memcmp(block.data(), offlineImage_.data() + address, n) != 0) {
            text = "SPIFlash 2 Verifying Fail!!!";
            AddStepNote(DifferenceText(offlineImage_.data() + address, block.data(), n, address));
            return 0;
        }
        address += n;
        // Named the same way as in programming, but with the verifying texts.
        const std::string next = OfflineVerifyRegionName(address, apRomSize);
        if (next != region)
            ShowStatus(next + " Verifying");
        region = next;
        ShowProgress(static_cast<int>(uint64_t(address) * 100 / kOfflineImageSize));
        if (Interrupted()) {
            text = kInterruptText;
            return 0;
        }
    }
    text = "SPIFlash 2 Verifying Success!!!";
    return 1;
}

}  // namespace bw
