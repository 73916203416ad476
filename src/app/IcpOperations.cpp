#include "app/IcpOperations.h"

#include "app/ToolOperations.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "workflows/icp/ObjFileInfo.h"

namespace bw {
namespace {

using CT = ConsoleText;

bool IsIcpFamily(uint32_t series) {
    return (series & 0x00900000) == 0x00900000 && series != 0x00900006;
}

}  // namespace

IcpPageEnvironment MakeConsoleIcpEnvironment(AppContext& ctx) {
    IcpPageEnvironment env;
    env.buses = ctx.buses;
    env.settings = &ctx.settings;
    env.chips = &ctx.chips;
    env.prompt = ctx.prompt;
    IConsoleSink* sink = ctx.console;
    env.console = [sink](const std::string& text) { sink->WriteConsoleText(text); };
    env.consoleMode = true;
    return env;
}

int RunPageCommand(CDialogWriterForU812ICPWriter& page, int runMode, int command) {
    page.SetICPMode(runMode);
    page.SetPendingCommand(command);
    if (!page.StartWorker())
        return 0;
    // The worker's first pass always runs, so stopping at once runs exactly
    // this command (and no device polling after it); Stop waits for it.
    page.StopWorker();
    if (command == CDialogWriterForU812ICPWriter::kCmdRun)
        return page.lastRunResult() == 1 ? 1 : 0;
    return 1;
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
    ctx.Write(
        StrFormat("%s %s to check connection... %s", CT::Information, CT::Terminated, CT::NewLine));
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

int DoOperation(AppContext& ctx, CDialogWriterForU812ICPWriter& page) {
    UiSettings& s = ctx.settings;
    ctx.Write(StrFormat("%s Start to do operation... %s", CT::Information, CT::NewLine));
    s.ImageInUse[kSlotFlash] = s.ImagePath[kSlotFlash].empty() ? 0 : 1;
    s.ImageInUse[kSlotSpiFlash] = s.ImagePath[kSlotSpiFlash].empty() ? 0 : 1;

    int result = 0;
    bool proceed = true;
    bool spiDropped = false;
    ObjFileInfo info;
    if (platform::FileExists(s.ImagePath[kSlotFlash])) {
        const std::string& path = s.ImagePath[kSlotFlash];
        ReadObjFileInformation(path, info, ctx.chips);
        const ChipConfigInfo* chip =
            info.ChipName.empty() ? nullptr : ctx.chips.FindNameIn(info.ChipName);
        std::string unreadable;
        if (!chip && !platform::IsReadableFile(path, &unreadable)) {
            // Not a question of the chip name: the file itself cannot be read.
            ctx.Write(StrFormat("%s The file \"%s\" cannot be read: %s %s", CT::Error, path.c_str(),
                                unreadable.c_str(), CT::NewLine));
            proceed = false;
        } else if (chip) {
            ctx.Write(StrFormat("%s Find chip item name %s from object... %s", CT::Information,
                                info.ChipName.c_str(), CT::NewLine));
            s.CurrentChip = *chip;
        } else {
            ctx.Write(StrFormat("%s Can't find chip item name from object... %s", CT::Error,
                                CT::NewLine));
            proceed = false;
        }
    }
    if (proceed) {
        if (s.ImageInUse[kSlotSpiFlash]) {
            const std::string& name = info.ChipName;
            bool refused = name.find("U812J") != std::string::npos ||
                           name.find("U812K") != std::string::npos ||
                           s.CurrentChip.HasExtSPIFlash == 0 ||
                           (info.PackageType >= 4 && info.PackageType <= 8);
            if (refused) {
                ctx.Write(StrFormat("%s Can't support program SPIFlash on %s... %s", CT::Error,
                                    name.c_str(), CT::NewLine));
                s.ImageInUse[kSlotSpiFlash] = 0;
                spiDropped = true;
            }
        }
        int mode = page.CheckUseOnlineMode();
        if (mode == 1 && s.ImageInUse[kSlotSpiFlash]) {
            ctx.Write(StrFormat("%s Can't support program SPIFlash on %s... %s", CT::Error,
                                CT::IcpInterfaceIce, CT::NewLine));
            s.ImageInUse[kSlotSpiFlash] = 0;
            spiDropped = true;
        }
        ctx.Write(StrFormat("%s Use %s %s", CT::Information,
                            mode == 0 ? CT::IcpInterfaceIce : CT::IcpInterfaceBp, CT::NewLine));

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
        o.FlashFileEnabled = s.ImageInUse[kSlotFlash];
        o.FlashFilePath = s.ImagePath[kSlotFlash];
        o.SPIFlashFileEnabled = s.ImageInUse[kSlotSpiFlash];
        o.SPIFlashFilePath = s.ImagePath[kSlotSpiFlash];
        o.MiddleDataDirectory = ctx.paths().storeFolder;
        o.ConsoleMode = 1;
        page.SetRunOptions(o);
        result = RunPageCommand(page, mode, CDialogWriterForU812ICPWriter::kCmdRun);
        if (spiDropped) {
            // The command line asked for the SPI flash image too: a run
            // without it is not everything that was asked for.
            ctx.Write(StrFormat("%s The SPI flash file \"%s\" was not written. %s", CT::Error,
                                s.ImagePath[kSlotSpiFlash].c_str(), CT::NewLine));
            result = 0;
        }
    }
    ctx.Write(
        StrFormat("%s %s to do operation... %s", CT::Information, CT::Terminated, CT::NewLine));
    return result;
}

}  // namespace bw
