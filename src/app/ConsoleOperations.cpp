/*
 * Checks a console request before any device is touched, deciphers the station's settings file,
 * and runs the one operation the request asks for in writer mode 1 or 0. Each dispatcher asks
 * ChooseConsoleOperation for that operation and first offers it to RunWithoutPage, which answers
 * help, the lists, job transfers and the other page-less operations. Only when that gives no
 * result does the ICP dispatcher build a windowless writer page, optionally start its interrupt
 * watchers and hand the page to the chosen operation. The request check runs the value rules first
 * and the acted-on rules only when those pass.
 */
#include "app/ConsoleOperations.h"

#include <optional>

#include "app/BankOperations.h"
#include "app/CommandLine.h"
#include "app/IcpOperations.h"
#include "app/JobOperations.h"
#include "app/OptionUse.h"
#include "app/SpeechOperations.h"
#include "app/ToolOperations.h"
#include "app/WriterChoice.h"
#include "config/EncryptPC1.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"

namespace bw {
namespace {

using CT = ConsoleText;

// The values of the request: what the chosen operation needs is there.
bool CheckRequestValues(AppContext& ctx) {
    const ConsoleRequest& r = ctx.request;
    const UiSettings& s = ctx.settings;
    const int mode = ctx.settings.Mode;
    // Only writer modes 0 and 1 are checked here; any other mode passes.
    if (mode != 0 && mode != 1)
        return true;  // the caller refuses these modes itself
    // Help and the lists pass whatever else the request holds.
    if (r.Help || r.ListChips || r.ListWriters)
        return true;
    // The job checks come first; a refusal there ends the check before any rule below.
    if (!CheckJobRequest(ctx))
        return false;
    // In writer mode 1 these run before any erase/program/verify.
    if (mode == 1 && (r.DeviceGiven || r.PureRun))
        return true;
    // A speech-chip command that cannot be sent is refused before the dongle
    // is opened.
    if (mode == 1 && !r.Upload && !(s.EraseEnabled || s.ProgramEnabled || s.VerifyEnabled) &&
        !CheckSpeechCommand(ctx))
        return false;
    // Writes one Error line and logs the reason, then gives false, so `return refuse(...)` ends
    // the check.
    auto refuse = [&](const std::string& why) {
        ctx.Write(StrFormat("%s %s %s", CT::Error, why.c_str(), CT::NewLine));
        GetLogger()->Log("%s: refused: %s", kLogError, "CheckConsoleRequest", why.c_str());
        return false;
    };
    // The upload rules come in order: upload options without /Upload are refused, /Upload with an
    // operation is refused, and /Upload alone passes without the image checks below.
    if (mode == 1 && r.UploadOptionGiven && !r.Upload)
        return refuse(
            "/UploadStart, /UploadSize, /UploadSource and /UploadOffline need /Upload:<file>.");
    if (mode == 1 && r.Upload && (s.EraseEnabled || s.ProgramEnabled || s.VerifyEnabled))
        return refuse("/Upload reads back; it is not run together with /Operation.");
    if (mode == 1 && r.Upload)
        return true;
    // True when any image slot has a path; with every slot empty it stays false.
    bool anyFile = false;
    for (const std::string& path : s.ImagePath)
        anyFile = anyFile || !path.empty();
    const bool writes = s.ProgramEnabled || s.VerifyEnabled;
    const bool operation = s.EraseEnabled || writes;
    // An /Operation that enables none of e, p or v is refused only when files are given; without
    // files it passes at the next check.
    if (r.OperationGiven && !operation && anyFile)
        return refuse(
            "/Operation names none of the letters e (erase), p (program) and v (verify) in "
            "lower case: nothing would be done with the files given.");
    // With nothing to erase, program or verify, no file or chip rule applies.
    if (!operation)
        return true;
    if (mode == 1 && r.Offline) {
        // The offline writer needs p or v, and v alone needs the SPI flash file.
        if (!s.ProgramEnabled && !s.VerifyEnabled)
            return refuse(
                "The offline writer has no erase of its own (it erases each chip it programs): "
                "/Operation needs p (program) or v (verify) with the offline files.");
        if (!s.ProgramEnabled && s.ImagePath[kSlotSpiFlash].empty())
            return refuse(
                "/Operation asks to verify without programming, which compares only the offline "
                "writer's first SPI flash, but no /OfflineExternalFlash file is given.");
        // The limit count may be at most 4294967294, so 4294967294 passes and 4294967295 is
        // refused.
        if (s.LimitCountEnabled && s.LimitCount > 4294967294ull)
            return refuse(StrFormat("Limit Number Range 1 ~ %u", 4294967294u));
        return true;
    }
    if (mode == 0) {
        // Mode 0 needs a chip item: an Information line ends the run, then the Error line follows.
        if (r.DeviceText.empty()) {
            ctx.Write(StrFormat("%s %s Please use the /Device to set the chip item. %s",
                                CT::Information, CT::Terminated, CT::NewLine));
            return refuse("No chip item is selected: give it with /Device:<chip>.");
        }
        // In mode 0, an erase with a chip item and no file passes, but program or verify needs at
        // least one image slot filled.
        if (writes && !anyFile)
            return refuse(
                "/Operation asks to program or verify, but no image file is given "
                "(/APROMFile, /LDROMFile, /DataFlashFile or /SPIFlashFile).");
        return true;
    }
    // In online mode 1 only the flash and SPI flash slots count as images.
    const bool flash = !s.ImagePath[kSlotFlash].empty();
    const bool spiFlash = !s.ImagePath[kSlotSpiFlash].empty();
    if (writes && !flash && !spiFlash)
        return refuse(
            "/Operation asks to program or verify, but no image file is given "
            "(/FlashFile or /SPIFlashFile).");
    // An erase without a flash file needs a chip already selected, one with a name and a nonzero
    // ApRomSize.
    if (s.EraseEnabled && !flash &&
        (s.CurrentChip.ChipName.empty() || s.CurrentChip.ApRomSize == 0))
        return refuse(
            "/Operation asks to erase, but no chip is selected: give the chip's object file "
            "with /FlashFile.");
    return true;
}

}  // namespace

bool CheckConsoleRequest(AppContext& ctx) {
    const int mode = ctx.settings.Mode;
    if (mode != 0 && mode != 1)
        return true;  // the caller refuses these modes itself
    // The && means CheckOptionsActedOn runs only when the values pass, so one check at most writes
    // a refusal.
    return CheckRequestValues(ctx) && CheckOptionsActedOn(ctx);
}

int DecryptSettingFile(AppContext& ctx) {
    const std::string& file = ctx.paths().settingsFile;
    // Three failures are checked in order: a missing file, a file that is not encrypted, and a
    // failed decryption. Each one writes an Error line and returns 0.
    if (!platform::FileExists(file)) {
        ctx.Write(StrFormat("%s Decrypt the UI setting file fail, file is not exist on %s. %s",
                            CT::Error, EscapeControls(file).c_str(), CT::NewLine));
        return 0;
    }
    std::string folder = platform::FolderOf(file);
    // A '/' is added when the folder lacks one, so with stem "ui" the output is "<folder>/ui
    // Decode" followed by the file's extension.
    if (folder.back() != '/')
        folder += '/';
    std::string output = StrFormat("%s%s Decode%s", folder.c_str(), platform::StemOf(file).c_str(),
                                   platform::ExtensionOf(file).c_str());
    C_EncryptNewPC1 cipher;
    if (!cipher.IsEncrypted(file)) {
        ctx.Write(StrFormat("%s Decrypt the UI setting file fail, the file (%s) is not encrypt. %s",
                            CT::Error, EscapeControls(platform::FileNameOf(file)).c_str(),
                            CT::NewLine));
        return 0;
    }
    // The output is written beside the settings file, which is left in place; only kCipherOk
    // counts as success.
    if (cipher.DecryptFile(file, output, kStationPassword) != kCipherOk) {
        ctx.Write(StrFormat("%s Decrypt the UI setting file fail, decrypt fail. %s", CT::Error,
                            CT::NewLine));
        return 0;
    }
    ctx.Write(StrFormat("%s Decrypt the UI setting file. %s", CT::Information, CT::NewLine));
    return 1;
}

namespace {

// The operations that need no writer page: help and the lists are answered
// before a page (and with it the ICE library) is loaded, so that a script
// asking for them gets them at once; the others reach no writer through a
// page. None when `operation` needs the page.
std::optional<int> RunWithoutPage(AppContext& ctx, ConsoleOperation operation, int mode) {
    switch (operation) {
        // Nothing chosen counts as done.
        case ConsoleOperation::None:
            return 1;
        case ConsoleOperation::Help:
            return CommandLine(ctx).ShowHelp(mode);
        case ConsoleOperation::ListChips:
            return CommandLine(ctx).ListChips();
        case ConsoleOperation::ListWriters:
            return ListWriters(ctx);
        case ConsoleOperation::Export:
        case ConsoleOperation::Import:
            return RunJobOperation(ctx);
        case ConsoleOperation::DecryptSetting:
            return DecryptSettingFile(ctx);
        case ConsoleOperation::ExternalWriter:
            return RunExternalWriter(ctx);
        case ConsoleOperation::TestScript:
            return RunTestScript(ctx);
        case ConsoleOperation::CreateFileNtp:
            return CreateFileNtp(ctx);
        // Every other operation reaches the writer through a page, so the caller has to build one.
        default:
            return std::nullopt;
    }
}

}  // namespace

int RunConsoleIcp(AppContext& ctx) {
    const ConsoleOperation operation = ChooseConsoleOperation(ctx);
    // Mode 1 selects the ICP writer's help.
    if (const auto done = RunWithoutPage(ctx, operation, 1))
        return *done;
    // The ICP page without a window; it lives for this one operation.
    CDialogWriterForU812ICPWriter page(MakeConsoleIcpEnvironment(ctx));
    // The watchers start before the operation, so an interrupt can reach it from the start.
    if (ctx.settings.EnableInterrupt)
        page.StartInterruptWatchers();
    switch (operation) {
        case ConsoleOperation::CheckConnection:
            return CheckConnection(ctx, page);
        case ConsoleOperation::PureRun:
            return PureRun(ctx, page);
        case ConsoleOperation::Upload:
            return UploadReadBack(ctx, page);
        case ConsoleOperation::Operation:
            return DoOperation(ctx, page);
        case ConsoleOperation::OfflineOperation:
            return DoOfflineOperation(ctx, page);
        case ConsoleOperation::SpeechCommandTwoWire:
            return SendSpeechCommandTwoWire(ctx, page);
        case ConsoleOperation::SpeechCommandOneWire:
            return SendSpeechCommandOneWire(ctx, page);
        case ConsoleOperation::CheckFirmware:
            return CheckFirmwareVersion(ctx, page);
        case ConsoleOperation::UpdateResource:
            return UpdateResource(ctx, page);
        case ConsoleOperation::UpdatePartialResource:
            return UpdatePartialResource(ctx, page);
        case ConsoleOperation::LoadUserData:
        case ConsoleOperation::SaveUserData:
        case ConsoleOperation::UserDataInfo:
            return UserDataCommand(ctx, page);
        case ConsoleOperation::ResDataInfo:
            return GetResDataInfo(ctx, page);
        // An operation that has no case here ends with 1 and does nothing.
        default:
            return 1;
    }
}

int RunConsoleBank(AppContext& ctx) {
    const ConsoleOperation operation = ChooseConsoleOperation(ctx);
    // The test script of this writer mode is offered by its help too.
    if (const auto done = RunWithoutPage(ctx, operation, 0))
        return *done;
    // Apart from the page-less operations, only the bank operation does anything in this mode; any
    // other choice returns 1.
    if (operation == ConsoleOperation::BankOperation)
        return DoBankOperation(ctx);
    return 1;
}

}  // namespace bw
