// Every option of a console command line is acted on, or the line is refused
// before anything runs: the combinations of options, as the dispatch order of
// each writer mode decides which operation runs.
#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "app/ConsoleOperations.h"
#include "app/JobOperations.h"
#include "app/OptionUse.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

using Op = ConsoleOperation;

// One console line to check: a writer mode, its arguments with file marks, and either the
// operation chosen once the line is accepted or the tail of the Error line that refuses it.
struct UseRow {
    const char* name;
    int mode;
    // "$F" stands for an existing file, "$G" for another one, "$L" for a log
    // file, "$P" for a project file whose job programs "$F".
    std::vector<std::string> args;
    // Compared with ChooseConsoleOperation only when refusal is empty; refused rows still name an
    // operation, but the test does not check it.
    Op operation;         // what runs when the line is accepted
    std::string refusal;  // the Error line of a refused line ("" = accepted)
};
// Prints a row by its name in gtest messages and in the names of the generated tests.
void PrintTo(const UseRow& row, std::ostream* os) {
    *os << row.name;
}

// Fixture with a captured console, a recording prompt and station paths under a temporary
// directory; its chip list stays empty until UseChips adds the chips of the row's writer mode.
class OptionUse : public ::testing::TestWithParam<UseRow> {
protected:
    OptionUse() {
        ctx.console = &console;
        ctx.prompt = &prompt;
        ctx.settings.Paths = StationPaths::ForExecutable(dir / "burnwright");
        // The "$F" and "$G" files exist before parsing, so options that name files point at real
        // ones.
        test::WriteFile(file, "x");
        test::WriteFile(other, "y");
    }
    // Appends two chips for the given mode: mode 0 gets U803F6A and U805K16, and any other mode
    // gets U812H313 and UZW061O. Each chip has its series value and an APROM size of 0x10000
    // bytes.
    void UseChips(int mode) {
        struct Chip {
            const char* name;
            uint32_t series;
        };
        const Chip mode0[] = {{"U803F6A", 0x00500001}, {"U805K16", 0x00200002}};
        const Chip mode1[] = {{"U812H313", 0x00900001}, {"UZW061O", 0x00900006}};
        // The table for the mode is copied into a vector so that one loop serves both; any mode
        // other than 0 gets the mode 1 chips.
        for (const Chip& c : mode == 0 ? std::vector<Chip>(std::begin(mode0), std::end(mode0))
                                       : std::vector<Chip>(std::begin(mode1), std::end(mode1))) {
            ChipConfigInfo chip;
            chip.ChipName = c.name;
            chip.SeriesEnum = c.series;
            chip.ApRomSize = 0x10000;
            ctx.chips.Append(chip);
        }
    }

    test::TempDir dir;
    // "$F" and "$G" in the rows become these two paths.
    std::string file = dir / "job.obj";
    std::string other = dir / "other.bin";
    CapturingConsoleSink console;
    RecordingPrompt prompt;
    AppContext ctx;
};

// Parsing must accept every row; a row is then accepted or refused only by the saved-job and
// request checks that follow, in the same order as in the application.
TEST_P(OptionUse, EveryOptionIsActedOnOrTheLineIsRefused) {
    const UseRow& row = GetParam();
    ctx.settings.Mode = row.mode;
    UseChips(row.mode);
    std::vector<std::string> args;
    // Taken by value so the marks are replaced in a copy and the parameter row stays as
    // instantiated.
    for (std::string arg : row.args) {
        // Each mark is replaced at its first place in the argument only. For example,
        // "/FlashFile:$F" becomes "/FlashFile:" followed by the path of job.obj. Arguments without
        // a mark pass unchanged.
        for (auto [mark, path] : {std::pair<const char*, std::string>{"$F", file},
                                  {"$G", other},
                                  {"$L", dir / "run.log"},
                                  {"$P", dir / "job.ini"}})
            if (auto at = arg.find(mark); at != std::string::npos)
                arg.replace(at, 2, path);
        args.push_back(arg);
    }
    // A saved job of the chip of the writer mode, for "$P".
    test::WriteFile(dir / "job.ini", std::string("[CHIP_INFO]\nChip_Name=") +
                                         (row.mode == 0 ? "U803F6A" : "U812H313") +
                                         "\n[APROM_FILE]\nFILE0=" + file + "\nEnable=1\n");
    // A parse failure stops the row here, with the console text as the message, so the refusals
    // checked below are never parse errors.
    ASSERT_EQ(CommandLine(ctx).ParseCommandLine(args), 1) << console.text();
    // As the application: a saved job gives what its options would.
    const bool accepted = ApplySavedJob(ctx) && CheckConsoleRequest(ctx);
    const std::string out = console.text();
    if (row.refusal.empty()) {
        EXPECT_TRUE(accepted) << out;
        // An accepted line writes no Error line at all, not merely no refusal.
        EXPECT_EQ(out.find("Error:"), std::string::npos) << out;
        // The operation follows the dispatch choice for the mode; for example, a saved job with
        // /Operation gives Operation in mode 1 and BankOperation in mode 0.
        EXPECT_EQ(ChooseConsoleOperation(ctx), row.operation);
    } else {
        EXPECT_FALSE(accepted);
        // The expected line ends in " \r\n", as the Error lines of the console do.
        const std::string line = "Error: " + row.refusal + " \r\n";
        // The Error line must end the console text. The size check comes first because, on shorter
        // output, out.size() - line.size() wraps to a huge position, and compare throws
        // std::out_of_range for a position past the end.
        EXPECT_TRUE(out.size() >= line.size() &&
                    out.compare(out.size() - line.size(), line.size(), line) == 0)
            << out;
    }
}

// The refusal of an option the chosen operation does not use.
std::string Ignored(const char* option, const char* operation) {
    return std::string(option) + " would be ignored: " + operation +
           " does not use it. Leave it out, or give it on a command line of its own.";
}

// These descriptions are what Ignored puts after "would be ignored:", and kNone stands for a line
// that chooses no operation at all.
const char* kNone = "a command line without an operation";
const char* kDevice = "the connection check (/Device)";
const char* kOperation = "the operation (/Operation)";
// Used for a /Project line with /Operation; JobOperationsTest matches the same phrase without the
// advice that Ignored appends.
const char* kSavedJob = "the saved job (/Project with /Operation)";
const char* kOffline =
    "the offline operation (/Operation with /OfflineInternalFlash or /OfflineExternalFlash)";

// The rows fall into four groups: mode 1 lines that are accepted, mode 1 lines that combine two
// operations, mode 1 values that the chosen operation does not take, and mode 0 lines. In each
// refusal, the operation named after "would be ignored:" is the one the dispatch picked, so the
// rows also fix the order: /Device over /Operation and /PureRun, /Operation over /CheckFWVer,
// /Help over /Operation, and /Export over /Device. A /USBWriterCmd given before /Device takes the
// options after it, while one given after /Device is refused.
INSTANTIATE_TEST_SUITE_P(
    Lines, OptionUse,
    ::testing::Values(
        // ---- writer mode 1: what each operation takes ----
        UseRow{"OperationWithItsFiles",
               1,
               {"/Console", "/Operation:epv", "/FlashFile:$F", "/SPIFlashFile:$G",
                "/EnableInterrupt", "/Writer:usb 1-2"},
               Op::Operation,
               ""},
        UseRow{"OperationWithASerialNumberFromTheRecords",
               1,
               {"/Operation:epv", "/FlashFile:$F", "/Serial:next", "/SerialOffset:0x10"},
               Op::Operation,
               ""},
        UseRow{"OperationWithAGivenSerialNumber",
               1,
               {"/Operation:pv", "/FlashFile:$F", "/Serial:0x18000000"},
               Op::Operation,
               ""},
        UseRow{"AnOperationInTwoOptions",
               1,
               {"/Operation:e", "/Operation:pv", "/APROMFile:$F"},
               Op::Operation,
               ""},
        UseRow{"DeviceWithReset", 1, {"/Device:U812H313", "/SetReset:1"}, Op::CheckConnection, ""},
        // The run's own log goes with every line, once.
        UseRow{"LogBesideAConnectionCheck",
               1,
               {"/Device:U812H313", "/Log:$L"},
               Op::CheckConnection,
               ""},
        UseRow{"LogBesideTheHelpOfWriterModeZero", 0, {"/Log:$L", "/h"}, Op::Help, ""},
        // A saved job runs with /Operation; it names its chip, images and
        // words itself, so the options that would name them are refused.
        UseRow{"SavedJob",
               1,
               {"/Project:$P", "/Operation:epv", "/EnableInterrupt", "/Writer:usb 1-2"},
               Op::Operation,
               ""},
        UseRow{
            "SavedJobOfWriterModeZero", 0, {"/Project:$P", "/Operation:pv"}, Op::BankOperation, ""},
        UseRow{"SavedJobWithAnImageOption",
               1,
               {"/Project:$P", "/Operation:pv", "/FlashFile:$F"},
               Op::Operation,
               Ignored("/FlashFile", kSavedJob)},
        UseRow{"SavedJobWithAWord",
               0,
               {"/Project:$P", "/Operation:pv", "/CFG0:0xFFFFFFFE"},
               Op::BankOperation,
               Ignored("/CFG0", kSavedJob)},
        UseRow{"ProjectWithoutAnOperation",
               1,
               {"/Console", "/Project:$P"},
               Op::None,
               "/Project is used with /Export, /Import or /Operation; nothing would be done."},
        UseRow{"LogGivenTwice",
               1,
               {"/Log:$L", "/ListChips", "/Log:$L"},
               Op::ListChips,
               "/Log is given twice: only one value would be used."},
        UseRow{"OfflineWithBothFilesAndALimit",
               1,
               {"/Operation:pv", "/OfflineInternalFlash:$F", "/OfflineExternalFlash:$G",
                "/SetLimitCount:5", "/EnableInterrupt"},
               Op::OfflineOperation,
               ""},
        UseRow{"FirmwareCheckAlone", 1, {"/CheckFWVer:U812H313"}, Op::CheckFirmware, ""},
        UseRow{"OneWireWithItsPullLevel",
               1,
               {"/UZWCmdOneWire:E5", "/UZWOneWirePullHighLow:1"},
               Op::SpeechCommandOneWire,
               ""},
        UseRow{"PartialUpdateWithItsIndex",
               1,
               {"/UZWUpdatePartialResource:$F", "/ResIndex:2", "/EnableInterrupt"},
               Op::UpdatePartialResource,
               ""},
        UseRow{"ReadBackOfTheOfflineWriter",
               1,
               {"/Upload:$G", "/UploadOffline", "/UploadSource:2", "/UploadSize:100"},
               Op::Upload,
               ""},
        UseRow{"ExternalWriterTakesTheRest",
               1,
               {"/Console", "/USBWriterCmd", "/Device:32821", "/Auto", "/h"},
               Op::ExternalWriter,
               ""},
        UseRow{"HelpInItsSpellings", 1, {"/Console", "/Help", "/h", "--help"}, Op::Help, ""},
        UseRow{"VersionBesideTheHelp", 1, {"/h", "--version"}, Op::Help, ""},
        UseRow{"AnOperationWithoutLettersAsksForNothing",
               1,
               {"/Operation:x", "/DecryptSetting"},
               Op::DecryptSetting,
               ""},
        UseRow{"ConsoleAlone", 1, {"/Console"}, Op::None, ""},
        // ---- writer mode 1: two operations, or an option of another one ----
        UseRow{"DeviceBesideAnOperation",
               1,
               {"/Device:U812H313", "/Operation:epv", "/FlashFile:$F"},
               Op::None,
               Ignored("/Operation", kDevice)},
        UseRow{"OfflineBesideAnOnlineFlashFile",
               1,
               {"/Operation:pv", "/OfflineExternalFlash:$G", "/FlashFile:$F"},
               Op::None,
               Ignored("/FlashFile", kOffline)},
        UseRow{"FirmwareCheckBesideAnOperation",
               1,
               {"/CheckFWVer:U812H313", "/Operation:epv", "/FlashFile:$F"},
               Op::None,
               Ignored("/CheckFWVer", kOperation)},
        UseRow{"FirmwareCheckBesideASpeechCommand",
               1,
               {"/CheckFWVer:U812H313", "/UZWCmdTwoWire:7F,01,00,7F"},
               Op::None,
               Ignored("/CheckFWVer", "the two-wire speech-chip command (/UZWCmdTwoWire)")},
        UseRow{"FreeRunBesideTheDeviceCheck",
               1,
               {"/Device:U812H313", "/PureRun:U812H313"},
               Op::None,
               Ignored("/PureRun", kDevice)},
        UseRow{"HelpBesideAnOperation",
               1,
               {"/h", "/Operation:epv", "/FlashFile:$F"},
               Op::None,
               Ignored("/Operation", "the help (/Help)")},
        UseRow{"UserDataReadBesideItsWrite",
               1,
               {"/UZWLoadUserData:10", "/UZWSaveUserData:AA"},
               Op::None,
               Ignored("/UZWSaveUserData", "the user data read (/UZWLoadUserData)")},
        UseRow{"TestScriptBesideTheDecryption",
               1,
               {"/DecryptSetting", "/TestScript:$F"},
               Op::None,
               Ignored("/TestScript", "the decryption of the settings file (/DecryptSetting)")},
        UseRow{"ExternalWriterAfterTheDeviceCheck",
               1,
               {"/Device:U812H313", "/USBWriterCmd", "/h"},
               Op::None,
               Ignored("/USBWriterCmd", kDevice)},
        UseRow{"ExportBesideTheDeviceCheck",
               1,
               {"/Project:$F", "/Export:$G", "/Device:U812H313"},
               Op::None,
               Ignored("/Device", "the export (/Export)")},
        // ---- writer mode 1: values no operation takes ----
        UseRow{"ResetWithoutTheDevice", 1, {"/SetReset:1"}, Op::None, Ignored("/SetReset", kNone)},
        UseRow{"ResetOfTheSpeechOtpChip",
               1,
               {"/Device:UZW061O", "/SetReset:1"},
               Op::None,
               Ignored("/SetReset", kDevice)},
        UseRow{"LimitOfAnOnlineRun",
               1,
               {"/Operation:epv", "/FlashFile:$F", "/SetLimitCount:3"},
               Op::None,
               Ignored("/SetLimitCount", kOperation)},
        UseRow{"LdromFileOfTheIcpWriter",
               1,
               {"/Operation:epv", "/FlashFile:$F", "/LDROMFile:$G"},
               Op::None,
               Ignored("/LDROMFile", kOperation)},
        UseRow{"WordOfTheIcpWriter",
               1,
               {"/Operation:epv", "/FlashFile:$F", "/CFG0:0x1"},
               Op::None,
               Ignored("/CFG0", kOperation)},
        UseRow{
            "PullLevelOfATwoWireCommand",
            1,
            {"/UZWCmdTwoWire:7F,01,00,7F", "/UZWOneWirePullHighLow:1"},
            Op::None,
            Ignored("/UZWOneWirePullHighLow", "the two-wire speech-chip command (/UZWCmdTwoWire)")},
        UseRow{"ProductIdOfAPartialUpdate",
               1,
               {"/UZWUpdatePartialResource:$F", "/UZWProductID:1"},
               Op::None,
               Ignored("/UZWProductID", "the partial resource update (/UZWUpdatePartialResource)")},
        UseRow{"InterruptOfTheDeviceCheck",
               1,
               {"/Device:U812H313", "/EnableInterrupt"},
               Op::None,
               Ignored("/EnableInterrupt", kDevice)},
        UseRow{"InterruptOfAReadBack",
               1,
               {"/Upload:$G", "/EnableInterrupt"},
               Op::None,
               Ignored("/EnableInterrupt", "the read-back (/Upload)")},
        UseRow{"OutputPathAlone", 1, {"/OutputPath:$G"}, Op::None, Ignored("/OutputPath", kNone)},
        UseRow{"WriterOfTheDecryption",
               1,
               {"/DecryptSetting", "/Writer:usb 1-2"},
               Op::None,
               Ignored("/Writer", "the decryption of the settings file (/DecryptSetting)")},
        UseRow{"SerialNumberOfTheOfflineWriter",
               1,
               {"/Operation:pv", "/OfflineInternalFlash:$F", "/Serial:next"},
               Op::None,
               Ignored("/Serial", kOffline)},
        UseRow{"SerialNumberOfTheDeviceCheck",
               1,
               {"/Device:U812H313", "/Serial:next"},
               Op::None,
               Ignored("/Serial", kDevice)},
        UseRow{"SerialOffsetWithoutASerialNumber",
               1,
               {"/Operation:epv", "/FlashFile:$F", "/SerialOffset:0x10"},
               Op::None,
               Ignored("/SerialOffset", kOperation)},
        UseRow{"SerialNumberTwice",
               1,
               {"/Operation:epv", "/FlashFile:$F", "/Serial:next", "/Serial:0x5"},
               Op::None,
               "/Serial is given twice: only one value would be used."},
        UseRow{"FlashFileTwice",
               1,
               {"/Operation:epv", "/FlashFile:$F", "/FlashFile:$G"},
               Op::None,
               "/FlashFile is given twice: only one value would be used."},
        UseRow{"FlashFileAndAPROMFile",
               1,
               {"/Operation:epv", "/FlashFile:$F", "/APROMFile:$G"},
               Op::None,
               "/FlashFile and /APROMFile name the same image: only one would be used."},
        // ---- writer mode 0 ----
        UseRow{"BankOperationWithEveryImageAndBothWords",
               0,
               {"/Device:U803F6A", "/Operation:pv", "/APROMFile:$F", "/LDROMFile:$F",
                "/DataFlashFile:$G", "/SPIFlashFile:$G", "/CFG0:0xFFFFFFFE", "/CFG1:0xF000"},
               Op::BankOperation,
               ""},
        UseRow{"BankTestScript", 0, {"/TestScript:$F"}, Op::TestScript, ""},
        UseRow{"SecondWordOfASingleWordFamily",
               0,
               {"/Device:U805K16", "/Operation:p", "/APROMFile:$F", "/CFG1:0x1"},
               Op::None,
               Ignored("/CFG1", kOperation)},
        UseRow{"BankDeviceAlone", 0, {"/Device:U803F6A"}, Op::None, Ignored("/Device", kNone)},
        UseRow{"BankOfflineFile",
               0,
               {"/Device:U803F6A", "/Operation:p", "/OfflineInternalFlash:$F"},
               Op::None,
               Ignored("/OfflineInternalFlash", kOperation)},
        UseRow{"BankInterrupt",
               0,
               {"/Device:U803F6A", "/Operation:p", "/APROMFile:$F", "/EnableInterrupt"},
               Op::None,
               Ignored("/EnableInterrupt", kOperation)},
        UseRow{"BankReadBack", 0, {"/Upload:$G"}, Op::None, Ignored("/Upload", kNone)},
        UseRow{"BankSerialNumber",
               0,
               {"/Device:U803F6A", "/Operation:p", "/APROMFile:$F", "/Serial:next"},
               Op::None,
               Ignored("/Serial", kOperation)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bw
