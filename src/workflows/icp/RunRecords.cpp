// What the ICP page tells its witness about a run for the production
// records: the run asked for, the writer opened (also named in an
// Information line before the first step), the chip found, the images, the
// serial number (taken from the records before the chip is written) and the
// end.
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "workflows/icp/DialogWriterForU812ICPWriter.h"
#include "workflows/icp/IcpPageParts.h"

namespace bw {

using namespace icp_page;

namespace {

// "erase,program,verify" and the serial number, as the run was asked.
std::string OperationsOf(const IcpRunOptions& o) {
    std::string text;
    auto add = [&text](bool on, const char* word) {
        if (!on)
            return;
        if (!text.empty())
            text += ',';
        text += word;
    };
    add(o.EraseEnabled == 1, "erase");
    add(o.ProgramEnabled == 1, "program");
    add(o.VerifyEnabled == 1, "verify");
    add(o.IncreaseNumberEnabled == 1, "serial");
    return text;
}

const char* KindOf(int mode) {
    switch (mode) {
        case CDialogWriterForU812ICPWriter::kModeOnlineIce:
            return "ICE";
        case CDialogWriterForU812ICPWriter::kModeOnlineIcp:
            return "ICP";
        default:
            return "Offline";
    }
}

}  // namespace

bool CDialogWriterForU812ICPWriter::WitnessBegins() {
    if (!env_.witness)
        return true;
    std::string error;
    const std::string job =
        JobOfFiles({options_.FlashFileEnabled == 1 ? options_.FlashFilePath : std::string(),
                    options_.SPIFlashFileEnabled == 1 ? options_.SPIFlashFilePath : std::string()});
    // The online runs find their chip before they change it and ask Ready
    // then (IcpSteps, IceSteps).
    const int mode = m_ICPMode.load();
    const bool readyLater = mode == kModeOnlineIcp || mode == kModeOnlineIce;
    if (env_.witness->RunBegins(
            {KindOf(mode), chip().ChipName, OperationsOf(options_), job, readyLater}, &error))
        return true;
    ShowStatus(error, false);
    SetColour(kStatusColourFail);
    GetLogger()->Log("%s: %s", kLogError, Fn("RunDispatcher").c_str(), error.c_str());
    return false;
}

bool CDialogWriterForU812ICPWriter::WitnessReady(std::string& text) {
    if (!env_.witness)
        return true;
    std::string error;
    if (env_.witness->Ready(&error))
        return true;
    text = error;
    ShowStatus(error, false);
    GetLogger()->Log("%s: %s", kLogError, Fn("WitnessReady").c_str(), error.c_str());
    return false;
}

int CDialogWriterForU812ICPWriter::WitnessEnds(int result) {
    if (!env_.witness)
        return result;
    const std::string status = Snapshot().StatusText;
    const bool passed = result == 1;
    const bool stopped = !passed && status == kInterruptText;
    std::string error;
    if (env_.witness->RunEnds(passed, stopped, passed ? std::string() : status, &error))
        return result;
    ShowStatus(error, false);
    SetColour(kStatusColourFail);
    GetLogger()->Log("%s: %s", kLogError, Fn("RunDispatcher").c_str(), error.c_str());
    return 0;
}

WriterIdentity CDialogWriterForU812ICPWriter::OpenWriterIdentity() {
    WriterIdentity writer;
    std::string text;
    uint32_t version = 0;
    switch (m_ICPMode.load()) {
        case kModeOnlineIce:
            // The ICE library reaches "the" dongle of the machine by its port.
            writer.kind = "ICE dongle";
            writer.identifier = "USB";
            if (ice_.GetFirmwareVersion(IceChipName(), text, version, nullptr, nullptr) == 1)
                writer.firmware = text;
            break;
        case kModeOnlineIcp:
            writer.kind = "ICP dongle";
            writer.identifier = icp_.link().identifier();
            if (icp_.GetFirmwareVersion(text, version) == 1)
                writer.firmware = text;
            break;
        default: {
            writer.kind = "ICP dongle";
            writer.identifier = offline_.link().identifier();
            const uint32_t answered = offline_.transportMode() == kIcpTransportHid
                                          ? offline_.HidGetFirmwareVersion(text, version)
                                          : offline_.MassGetFirmwareVersion(text, version);
            if (answered == 1)
                writer.firmware = text;
            break;
        }
    }
    return writer;
}

void CDialogWriterForU812ICPWriter::ReportWriter() {
    const WriterIdentity writer = OpenWriterIdentity();
    const std::string line = WriterLineText(writer);
    GetLogger()->Log("%s: %s", kLogTrace, Fn("RunFrame").c_str(), line.c_str());
    if (env_.consoleMode)
        Console(StrFormat("%s %s %s", "Information:", line.c_str(), "\r\n"));
    else if (env_.observer)
        env_.observer->OnStatusText(line, true);
    if (env_.witness)
        env_.witness->WriterOpened(writer);
}

int CDialogWriterForU812ICPWriter::SerialForRun(std::string& text) {
    if (options_.IncreaseNumberEnabled != 1)
        return 1;
    if (options_.IncreaseNumberFromRecords != 1) {
        if (env_.witness)
            env_.witness->SerialGiven(options_.IncreaseNumberStart);
        return 1;
    }
    // A number is taken only for a run that can write it: the address the
    // job gives it is found first (a refusal leaves the chip untouched and
    // spoils no number).
    uint32_t address = 0;
    if (MakeCheck().GetIncreaseNumberAddress(options_.IncreaseNumberOffset, address, text) != 1) {
        ShowStatus(text, false);
        return 0;
    }
    uint32_t number = 0;
    std::string error;
    if (!env_.witness) {
        error =
            "Cannot take a serial number: the production records are not in use on this "
            "station";
    } else if (env_.witness->TakeSerial(options_.IncreaseNumberStart, &number, &error)) {
        options_.IncreaseNumberStart = number;
        ShowStatus(StrFormat("Serial number 0x%08X from the records.", number));
        return 1;
    }
    text = error;
    ShowStatus(text, false);
    GetLogger()->Log("%s: %s", kLogError, Fn("SerialForRun").c_str(), error.c_str());
    return 0;
}

void CDialogWriterForU812ICPWriter::ReportImages() {
    if (!env_.witness)
        return;
    const bool offline = m_ICPMode.load() == kModeOffline;
    struct Image {
        const char* slot;
        const CheckedImage& checked;
        const std::string& path;
    };
    for (const Image& image :
         {Image{offline ? "Offline Flash" : "Flash", checkedFlash_, options_.FlashFilePath},
          Image{offline ? "Offline SPI Flash" : "SPI Flash", checkedSpiFlash_,
                options_.SPIFlashFilePath}}) {
        if (!image.checked.loaded)
            continue;
        env_.witness->ImageWritten(
            image.slot, image.path, image.checked.bytes.size(),
            ImageCrc32(image.checked.bytes.data(), image.checked.bytes.size()));
    }
}

}  // namespace bw
