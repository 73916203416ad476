/*
 * Drives the ICP writer page from the console for the connection check, the firmware check, free
 * run, the online and offline programming run and the read-back. Each entry point writes its Start
 * and Terminated Information lines around the work and checks the chip series held in
 * ctx.settings. It then fills an IcpRunOptions from the settings and the request and hands one
 * command to RunPageCommand, which starts and stops the page's worker so the command runs once.
 * The settings are shared state: RunOperation and UploadReadBack may replace the current chip and
 * clear image flags before the page reads them.
 */
#include "app/IcpOperations.h"

#include "app/CommandLine.h"
#include "app/RunRecording.h"
#include "app/ToolOperations.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "workflows/icp/ObjFileInfo.h"

namespace bw {
namespace {

using CT = ConsoleText;

// Accepts a series with every bit of 0x00900000 set, leaving out 0x00900006, which CheckConnection
// sends to CheckOtpConnection instead; the firmware check and free run refuse any other series.
bool IsIcpFamily(uint32_t series) {
    return (series & 0x00900000) == 0x00900000 && series != 0x00900006;
}

// After "Can't find chip item name from object...": why the file named none.
void WhyNoChipItem(AppContext& ctx, const std::string& path) {
    // An empty problem text writes nothing; otherwise the object file is read again, and the
    // unknown-chip hint follows only when that read returns 1.
    const std::string problem = ObjFileChipProblem(path, ctx.chips);
    if (problem.empty())
        return;
    ctx.Write(StrFormat("%s %s %s", CT::Error, problem.c_str(), CT::NewLine));
    ObjFileInfo info;
    if (ReadObjFileInformation(path, info, ctx.chips) == 1)
        ctx.Write(UnknownChipHint());
}

}  // namespace

IcpPageEnvironment MakeConsoleIcpEnvironment(AppContext& ctx) {
    IcpPageEnvironment env;
    env.buses = ctx.buses;
    env.settings = &ctx.settings;
    env.chips = &ctx.chips;
    env.prompt = ctx.prompt;
    // The lambda holds the sink ctx.console points to now, just as the witness below is copied
    // now: a later change of ctx.console or ctx.witness does not reach this environment, so that
    // sink must outlive the page.
    IConsoleSink* sink = ctx.console;
    env.console = [sink](const std::string& text) { sink->WriteConsoleText(text); };
    env.consoleMode = true;
    env.witness = ctx.witness;
    return env;
}

int RunPageCommand(CDialogWriterForU812ICPWriter& page, int runMode, int command) {
    page.SetICPMode(runMode);
    page.SetPendingCommand(command);
    // A worker that cannot start gives 0 without running the command.
    if (!page.StartWorker())
        return 0;
    // The worker's first pass always runs, so stopping at once runs exactly
    // this command (and no device polling after it); Stop waits for it.
    page.StopWorker();
    // Any run result other than 1 counts as failed.
    return page.lastRunResult() == 1 ? 1 : 0;
}

int CheckConnection(AppContext& ctx, CDialogWriterForU812ICPWriter& page) {
    uint32_t series = ctx.settings.CurrentChip.SeriesEnum;
    int result = 0;
    if (series == 0x00900006) {
        result = CheckOtpConnection(ctx);
    } else if ((series & 0x00900000) == 0x00900000) {
        result = page.DirectCheckDevice(ctx.request.SetReset == 1);
    } else {
        ctx.Write(
            StrFormat("%s Can't support check device for this chip %s", CT::Error, CT::NewLine));
    }
    // The Terminated line is written in every branch, also after the unsupported-chip Error line,
    // where the result stays 0.
    ctx.Write(
        StrFormat("%s %s to check connection... %s", CT::Information, CT::Terminated, CT::NewLine));
    return result;
}

int CheckFirmwareVersion(AppContext& ctx, CDialogWriterForU812ICPWriter& page) {
    using Check = CDialogWriterForU812ICPWriter::FirmwareCheck;
    if (!IsIcpFamily(ctx.settings.CurrentChip.SeriesEnum)) {
        ctx.Write(
            StrFormat("%s Can't support check firmware for this chip %s", CT::Error, CT::NewLine));
        return 0;
    }
    // The result comes from the page command alone; the switch below only adds an explanatory
    // Error line, and any other check outcome adds none.
    int result = RunPageCommand(page, CDialogWriterForU812ICPWriter::kModeOnlineIcp,
                                CDialogWriterForU812ICPWriter::kCmdCheckFirmware);
    switch (page.lastFirmwareCheck()) {
        case Check::Skipped:
            ctx.Write(
                StrFormat("%s The firmware check is skipped: UpgradeFWFlag is 2 in %s (an "
                          "update was declined). %s",
                          CT::Error, ctx.paths().diagIni.c_str(), CT::NewLine));
            break;
        case Check::IceCheckFailed:
            ctx.Write(
                StrFormat("%s No dongle answered the firmware check. %s", CT::Error, CT::NewLine));
            break;
        default:
            break;
    }
    return result;
}

int PureRun(AppContext& ctx, CDialogWriterForU812ICPWriter& page) {
    if (!IsIcpFamily(ctx.settings.CurrentChip.SeriesEnum)) {
        ctx.Write(StrFormat("%s Can't support free run function for this chip %s", CT::Error,
                            CT::NewLine));
        return 0;
    }
    return page.FreeRun();
}

namespace {

// The body of DoOperation (online) and DoOfflineOperation.
int RunOperation(AppContext& ctx, CDialogWriterForU812ICPWriter& page, bool offline) {
    UiSettings& s = ctx.settings;
    const char* what = offline ? "offline operation" : "operation";
    ctx.Write(StrFormat("%s Start to do %s... %s", CT::Information, what, CT::NewLine));
    int result = 0;
    bool proceed = true;
    if (!offline) {
        // Online, an image is in use exactly when its path is non-empty, whatever the settings
        // held; offline keeps the flags and needs at least one flagged image whose file exists.
        s.ImageInUse[kSlotFlash] = s.ImagePath[kSlotFlash].empty() ? 0 : 1;
        s.ImageInUse[kSlotSpiFlash] = s.ImagePath[kSlotSpiFlash].empty() ? 0 : 1;
    } else if (!(s.ImageInUse[kSlotSpiFlash] && platform::FileExists(s.ImagePath[kSlotSpiFlash])) &&
               !(s.ImageInUse[kSlotFlash] && platform::FileExists(s.ImagePath[kSlotFlash]))) {
        ctx.Write(
            StrFormat("%s No offline file is given (/OfflineInternalFlash or "
                      "/OfflineExternalFlash): nothing to write. %s",
                      CT::Error, CT::NewLine));
        proceed = false;
    }
    bool spiDropped = false;
    ObjFileInfo info;
    // The flash image's object file names the chip: a known name replaces the current chip, while
    // an unreadable file or an unknown name stops the run before the page is touched. The
    // readability check runs only when no chip was found. With no flash file the chosen chip stays
    // and info stays as constructed.
    if (proceed && platform::FileExists(s.ImagePath[kSlotFlash])) {
        const std::string& path = s.ImagePath[kSlotFlash];
        ReadObjFileInformation(path, info, ctx.chips);
        const ChipConfigInfo* chip =
            info.ChipName.empty() ? nullptr : ctx.chips.FindNameIn(info.ChipName);
        std::string unreadable;
        if (!chip && !platform::IsReadableFile(path, &unreadable)) {
            // Not a question of the chip name: the file itself cannot be read.
            ctx.Write(StrFormat("%s The file \"%s\" cannot be read: %s %s", CT::Error,
                                EscapeControls(path).c_str(), unreadable.c_str(), CT::NewLine));
            proceed = false;
        } else if (chip) {
            ctx.Write(StrFormat("%s Find chip item name %s from object... %s", CT::Information,
                                EscapeControls(info.ChipName).c_str(), CT::NewLine));
            s.CurrentChip = *chip;
        } else {
            ctx.Write(StrFormat("%s Can't find chip item name from object... %s", CT::Error,
                                CT::NewLine));
            WhyNoChipItem(ctx, path);
            proceed = false;
        }
    }
    if (proceed) {
        if (s.ImageInUse[kSlotSpiFlash]) {
            const std::string& name = info.ChipName;
            // The SPI flash image is refused for chip names containing U812J or U812K, a chip
            // without external SPI flash, or package types 4 to 8; the run then goes on with the
            // flash image only.
            bool refused = name.find("U812J") != std::string::npos ||
                           name.find("U812K") != std::string::npos ||
                           s.CurrentChip.HasExtSPIFlash == 0 ||
                           (info.PackageType >= 4 && info.PackageType <= 8);
            if (refused) {
                ctx.Write(StrFormat("%s Can't support program SPIFlash on %s... %s", CT::Error,
                                    EscapeControls(name).c_str(), CT::NewLine));
                s.ImageInUse[kSlotSpiFlash] = 0;
                spiDropped = true;
            }
        }
        int mode = CDialogWriterForU812ICPWriter::kModeOffline;
        if (!offline) {
            // Online, the page picks the interface; mode 1 cannot take the SPI flash image, so it
            // is dropped as above.
            mode = page.CheckUseOnlineMode();
            if (mode == 1 && s.ImageInUse[kSlotSpiFlash]) {
                ctx.Write(StrFormat("%s Can't support program SPIFlash on %s... %s", CT::Error,
                                    CT::IcpInterfaceIce, CT::NewLine));
                s.ImageInUse[kSlotSpiFlash] = 0;
                spiDropped = true;
            }
            ctx.Write(StrFormat("%s Use %s %s", CT::Information,
                                mode == 0 ? CT::IcpInterfaceIce : CT::IcpInterfaceBp, CT::NewLine));
        }

        IcpRunOptions o;
        o.EraseEnabled = s.EraseEnabled;
        o.ProgramEnabled = s.ProgramEnabled;
        o.VerifyEnabled = s.VerifyEnabled;
        o.StoreMiddleData = s.StoreMiddleData;
        o.LimitEnabled = s.LimitCountEnabled;
        o.LimitCount = static_cast<int64_t>(s.LimitCount);
        o.EnableInterrupt = s.EnableInterrupt;
        o.IncreaseNumberEnabled = s.IncreaseNumberEnabled;
        o.IncreaseNumberStart = s.IncreaseNumberStart;
        o.IncreaseNumberOffset = s.IncreaseNumberOffset;
        const ConsoleRequest& r = ctx.request;
        // Offline runs keep the settings' numbering. Online, a given serial number 500 with offset
        // 2 gives start 500 and offset 2; with the next-of-series request the start is
        // SeriesStartOf(s) and IncreaseNumberFromRecords tells the page to take the number from
        // the records.
        if (!offline && (r.SerialNext || r.SerialNumberGiven)) {
            // /Serial: the number taken from the records' series (a new
            // series starting at [RECORDS] SeriesStart), or the one given.
            o.IncreaseNumberEnabled = 1;
            o.IncreaseNumberOffset = r.SerialOffset;
            o.IncreaseNumberFromRecords = r.SerialNext;
            o.IncreaseNumberStart = r.SerialNext ? SeriesStartOf(s) : r.SerialNumber;
        }
        o.FlashFileEnabled = s.ImageInUse[kSlotFlash];
        o.FlashFilePath = s.ImagePath[kSlotFlash];
        o.SPIFlashFileEnabled = s.ImageInUse[kSlotSpiFlash];
        o.SPIFlashFilePath = s.ImagePath[kSlotSpiFlash];
        o.MiddleDataDirectory = ctx.paths().storeFolder;
        o.ConsoleMode = 1;
        // Middle data was asked for: a refused store folder stops the run
        // before the chip is touched, naming the folder and the reason.
        std::string refusal;
        // A refusal skips SetRunOptions and the run, leaving result 0.
        if (o.StoreMiddleData == 1 && !ctx.paths().CheckStoreFolder(&refusal)) {
            ctx.Write(StrFormat("%s %s %s", CT::Error, refusal.c_str(), CT::NewLine));
        } else {
            page.SetRunOptions(o);
            // Offline, a run left with no file would only toggle the writer's
            // reset line.
            if (!offline || o.FlashFileEnabled || o.SPIFlashFileEnabled)
                result = RunPageCommand(page, mode, CDialogWriterForU812ICPWriter::kCmdRun);
            // Even a successful run returns 0 when an SPI flash image was dropped above.
            if (spiDropped) {
                // The command line asked for the SPI flash image too: a run
                // without it is not everything that was asked for.
                ctx.Write(StrFormat("%s The SPI flash file \"%s\" was not written. %s", CT::Error,
                                    EscapeControls(s.ImagePath[kSlotSpiFlash]).c_str(),
                                    CT::NewLine));
                result = 0;
            }
        }
    }
    // Written on every path, including the early refusals, so each Start line has its Terminated
    // line.
    ctx.Write(
        StrFormat("%s %s to do %s... %s", CT::Information, CT::Terminated, what, CT::NewLine));
    return result;
}

}  // namespace

int DoOperation(AppContext& ctx, CDialogWriterForU812ICPWriter& page) {
    return RunOperation(ctx, page, false);
}

int DoOfflineOperation(AppContext& ctx, CDialogWriterForU812ICPWriter& page) {
    return RunOperation(ctx, page, true);
}

int UploadReadBack(AppContext& ctx, CDialogWriterForU812ICPWriter& page) {
    using Page = CDialogWriterForU812ICPWriter;
    const ConsoleRequest& r = ctx.request;
    UiSettings& s = ctx.settings;
    ctx.Write(StrFormat("%s Start to do upload... %s", CT::Information, CT::NewLine));
    int mode = Page::kModeOffline;
    uint32_t size = r.UploadSize;
    // Online, the idle check both picks the interface and reads the board; the board's part number
    // fills the chip only when none was chosen, and its size is used only when no size was given.
    if (!r.UploadOffline) {
        // The interface and the board, as the page's idle check finds them.
        mode = page.CheckUseOnlineMode();
        page.SetICPMode(mode);
        page.CheckDevice();
        IcpPageSnapshot found = page.Snapshot();
        if (s.CurrentChip.ChipName.empty() && !found.Board.BoardPartNumber.empty()) {
            if (const ChipConfigInfo* chip = ctx.chips.FindByName(found.Board.BoardPartNumber))
                s.CurrentChip = *chip;
        }
        ctx.Write(StrFormat("%s Use %s %s", CT::Information,
                            mode == Page::kModeOnlineIce ? CT::IcpInterfaceIce : CT::IcpInterfaceBp,
                            CT::NewLine));
        if (!r.UploadSizeGiven)
            size = found.Board.BoardSize;
    } else if (!r.UploadSizeGiven) {
        // The offline image, or the whole first SPI flash.
        size = r.UploadSource == 1 ? 0x120000 : 0x2000000;
    }
    int result = 0;
    // A size of 0, given or found, writes the page's own explanation and returns 0 without running
    // a command.
    if (size == 0) {
        // Why no size: the writer held or absent, or no valid board answer.
        ctx.Write(page.NoBoardSizeLines());
    } else {
        // Starts from the page's current options so their other fields stay; source 1 sets only
        // the first choice, 2 only the second, and any other value neither.
        IcpRunOptions o = page.runOptions();
        o.UploadFirstChoice = r.UploadSource == 1 ? 1 : 0;
        o.UploadSecondChoice = r.UploadSource == 2 ? 1 : 0;
        o.UploadStart = r.UploadStart;
        o.UploadSize = size;
        o.UploadPath = r.UploadPath;
        page.SetRunOptions(o);
        result = RunPageCommand(page, mode, Page::kCmdUpload);
    }
    ctx.Write(StrFormat("%s %s to do upload... %s", CT::Information, CT::Terminated, CT::NewLine));
    return result;
}

}  // namespace bw
