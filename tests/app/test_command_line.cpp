// The command-line interpreter: each option's effect and console line, the
// refusals, pass-through after the external-writer options, and the help.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "app/CommandLine.h"
#include "app/OptionTable.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

using test::TempDir;
using test::WriteFile;

class CommandLineTest : public ::testing::Test {
protected:
    CommandLineTest() {
        ctx.console = &console;
        ctx.prompt = &prompt;
        ctx.settings.Paths = StationPaths::ForExecutable("/opt/station/burnwright");
        for (const char* name : {"U812H3", "U812H313", "U812K404"}) {
            ChipConfigInfo c;
            c.ChipName = name;
            c.SeriesEnum = 0x900001;
            ctx.chips.Append(c);
        }
        WriteFile(file, "x");
    }
    int Parse(std::vector<std::string> args) {
        console.clear();
        return CommandLine(ctx).ParseCommandLine(args);
    }
    std::string out() const { return console.text(); }

    TempDir dir;
    std::string file = dir / "image.obj";
    CapturingConsoleSink console;
    RecordingPrompt prompt;
    AppContext ctx;
};

TEST_F(CommandLineTest, NoArgumentsLeaveConsoleModeOff) {
    EXPECT_EQ(Parse({}), 1);
    EXPECT_EQ(ctx.request.Console, 0);
    EXPECT_EQ(out(), "");
}

TEST_F(CommandLineTest, AnyArgumentSelectsConsoleModeAndResetsTheRequest) {
    ctx.settings.EraseEnabled = 1;
    ctx.request.Config0 = 5;
    EXPECT_EQ(Parse({"/EnableInterrupt"}), 1);
    EXPECT_EQ(ctx.request.Console, 1);
    EXPECT_EQ(ctx.settings.EraseEnabled, 0);
    EXPECT_EQ(ctx.request.Config0, 0xFFFFFFFFu);
    EXPECT_EQ(ctx.request.Config1, 0xFFFFFFFFu);
    EXPECT_EQ(ctx.settings.EnableInterrupt, 1);
    EXPECT_EQ(out(), "");
}

TEST_F(CommandLineTest, UnknownSpellingIsRefusedCaseSensitively) {
    EXPECT_EQ(Parse({"/Console", "/help", "/h"}), 0);
    EXPECT_EQ(out(),
              "\r\nInformation: Start to console mode. \r\n"
              "Error: Can't support the param: /help. Please use /h to show how to use it. \r\n");
    EXPECT_EQ(ctx.request.Help, 0);  // nothing after the refusal is read
}

TEST_F(CommandLineTest, ColonWithEmptyValueIsAccepted) {
    EXPECT_EQ(Parse({"/Console:"}), 1);
    EXPECT_EQ(out(), "\r\nInformation: Start to console mode. \r\n");
}

TEST_F(CommandLineTest, OperationLettersInFixedOrder) {
    EXPECT_EQ(Parse({"/Operation:ve"}), 1);
    EXPECT_EQ(out(),
              "Information: Detect the erase operation. \r\n"
              "Information: Detect the verify operation. \r\n");
    EXPECT_EQ(ctx.settings.EraseEnabled, 1);
    EXPECT_EQ(ctx.settings.ProgramEnabled, 0);
    EXPECT_EQ(ctx.settings.VerifyEnabled, 1);
    EXPECT_EQ(Parse({"/Operation:xEPV"}), 1);
    EXPECT_EQ(out(), "");
    EXPECT_EQ(ctx.settings.EraseEnabled + ctx.settings.ProgramEnabled + ctx.settings.VerifyEnabled,
              0);
}

TEST_F(CommandLineTest, ChipLookUpTakesTheFirstNameContainedInTheValue) {
    EXPECT_EQ(Parse({"/Device:Chip=U812K404"}), 1);
    EXPECT_EQ(ctx.settings.CurrentChip.ChipName, "U812K404");
    EXPECT_EQ(ctx.request.DeviceGiven, 1);
    EXPECT_EQ(ctx.request.DeviceText, "Chip=U812K404");
    EXPECT_EQ(out(), "Information: Support to detect the chip item Chip=U812K404 \r\n");
    EXPECT_EQ(Parse({"/Device:U812H313"}), 1);
    EXPECT_EQ(ctx.settings.CurrentChip.ChipName, "U812H3");  // shorter, listed earlier

    for (const char* option : {"/Device:", "/PureRun:", "/CheckFWVer:"}) {
        EXPECT_EQ(Parse({std::string(option) + "NOPE"}), 0) << option;
        EXPECT_EQ(out(), "Error: Can't support to detect the chip item NOPE \r\n");
    }
    EXPECT_EQ(Parse({"/PureRun:U812K404"}), 1);
    EXPECT_EQ(ctx.request.PureRun, 1);
    EXPECT_EQ(out(), "\r\nInformation: Start to PureFreeRun mode. \r\n");
    EXPECT_EQ(Parse({"/CheckFWVer:U812K404"}), 1);
    EXPECT_EQ(ctx.request.CheckFirmware, 1);
    EXPECT_EQ(out(), "Information: Start to check firmware version. \r\n");
}

struct FileOptionRow {
    const char* name;
    const char* option;
    int slot;
};

class FileOptionTest : public CommandLineTest,
                       public ::testing::WithParamInterface<FileOptionRow> {};

TEST_P(FileOptionTest, StoresAnExistingFileInItsSlotAndRefusesAMissingOne) {
    const auto& row = GetParam();
    EXPECT_EQ(Parse({std::string(row.option) + ":\"" + file + "\""}), 1);
    EXPECT_EQ(ctx.settings.ImagePath[row.slot], file);
    EXPECT_EQ(out(), "Information: Find the file on \"" + file + "\" \r\n");
    EXPECT_EQ(ctx.settings.ImageInUse[row.slot], 0);  // in-use flags are the operation's job
    std::string missing = dir / "missing.bin";
    EXPECT_EQ(Parse({std::string(row.option) + ":" + missing}), 0);
    EXPECT_EQ(out(), "Error: Can't find the file on \"" + missing + "\" \r\n");
}

INSTANTIATE_TEST_SUITE_P(Slots, FileOptionTest,
                         ::testing::Values(FileOptionRow{"FlashFile", "/FlashFile", 0},
                                           FileOptionRow{"APROMFile", "/APROMFile", 0},
                                           FileOptionRow{"LDROMFile", "/LDROMFile", 1},
                                           FileOptionRow{"SPIFlashFile", "/SPIFlashFile", 2},
                                           FileOptionRow{"DataFlashFile", "/DataFlashFile", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandLineTest, ConfigWordsAreHexadecimal) {
    EXPECT_EQ(Parse({"/CFG0:0x12345678", "/CFG1:fffffffe"}), 1);
    EXPECT_EQ(ctx.request.Config0, 0x12345678u);
    EXPECT_EQ(ctx.request.Config1, 0xFFFFFFFEu);
    EXPECT_EQ(Parse({"/CFG0:", "/CFG1"}), 1);  // empty values change nothing
    EXPECT_EQ(ctx.request.Config0, 0xFFFFFFFFu);
}

struct RefusedValueRow {
    const char* name;
    const char* arg;
    const char* line;
};

class RefusedValueTest : public CommandLineTest,
                         public ::testing::WithParamInterface<RefusedValueRow> {};

TEST_P(RefusedValueTest, NamesTheOptionAndTheValue) {
    EXPECT_EQ(Parse({"/Console", GetParam().arg, "/h"}), 0);
    std::string text = out();
    EXPECT_NE(text.find(GetParam().line), std::string::npos) << text;
    EXPECT_EQ(ctx.request.Help, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, RefusedValueTest,
    ::testing::Values(
        RefusedValueRow{"HexWithoutDigits", "/CFG0:zz",
                        "Error: Can't support the value zz of /CFG0. Please use /h to show how "
                        "to use it. \r\n"},
        RefusedValueRow{"HexBeyond32Bits", "/CFG1:0x100000000",
                        "Error: Can't support the value 0x100000000 of /CFG1."},
        RefusedValueRow{"NegativeHex", "/UZWProductID:-1",
                        "Error: Can't support the value -1 of /UZWProductID."},
        RefusedValueRow{"ChipPidWithoutDigits", "/UZWChipPID:pid",
                        "Error: Can't support the value pid of /UZWChipPID."},
        RefusedValueRow{"DecimalBeyond32Bits", "/ResIndex:4294967296",
                        "Error: Can't support the value 4294967296 of /ResIndex."},
        RefusedValueRow{"DecimalWithoutDigits", "/UZWLoadUserData:ten",
                        "Error: Can't support the value ten of /UZWLoadUserData."},
        RefusedValueRow{"CommandByteWithoutDigits", "/UZWCmdTwoWire:10,zz",
                        "Error: Can't support the value zz of /UZWCmdTwoWire."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandLineTest, CommandBytesCountEmptyTokensAndStopAtTheLimit) {
    EXPECT_EQ(Parse({"/UZWCmdTwoWire:10,,EF"}), 1);
    EXPECT_EQ(out(), "Information: Get ISP Command Two Wire:10,,EF \r\n");
    EXPECT_EQ(ctx.request.SpeechCmdTwoWire, 1);
    EXPECT_EQ(ctx.request.CommandLength, 3u);
    EXPECT_EQ(ctx.request.CommandBytes[0], 0x10);
    EXPECT_EQ(ctx.request.CommandBytes[1], 0x00);
    EXPECT_EQ(ctx.request.CommandBytes[2], 0xEF);

    std::string many;
    for (int i = 0; i < 150; ++i)
        many += (i ? "," : "") + std::to_string(i % 100 + 100);
    EXPECT_EQ(Parse({"/UZWCmdOneWire:" + many}), 1);
    EXPECT_EQ(ctx.request.SpeechCmdOneWire, 1);
    EXPECT_EQ(ctx.request.CommandLength, 100u);
    EXPECT_EQ(ctx.request.CommandBytes[99], 0x99);  // token 99 is "199" -> low byte 0x99

    EXPECT_EQ(Parse({"/UZWCmdTwoWire:"}), 1);
    EXPECT_EQ(ctx.request.CommandLength, 1u);  // one empty token
    EXPECT_EQ(Parse({"/UZWCmdTwoWire:1FF"}), 1);
    EXPECT_EQ(ctx.request.CommandBytes[0], 0xFF);  // low 8 bits
}

TEST_F(CommandLineTest, UserDataOptions) {
    struct Row {
        const char* value;
        uint32_t length;
    } rows[] = {{"", 10240}, {"10", 10}, {"0", 10240}, {"20000", 10240}, {"10240", 10240}};
    for (const auto& r : rows) {
        ASSERT_EQ(Parse({std::string("/UZWLoadUserData:") + r.value}), 1);
        EXPECT_EQ(ctx.request.LoadUserData, 1);
        EXPECT_EQ(ctx.request.UserDataLength, r.length) << r.value;
    }
    EXPECT_EQ(Parse({"/UZWSaveUserData:AA,BB,CC"}), 1);
    EXPECT_EQ(ctx.request.SaveUserData, 1);
    EXPECT_EQ(ctx.request.UserDataLength, 3u);
    EXPECT_EQ(ctx.request.UserData[2], 0xCC);
    std::string many(20000 * 2 - 1, ',');
    for (size_t i = 0; i < many.size(); i += 2)
        many[i] = '1';
    EXPECT_EQ(Parse({"/UZWSaveUserData:" + many}), 1);
    EXPECT_EQ(ctx.request.UserDataLength, 10240u);
    EXPECT_EQ(Parse({"/UZWGetUserDataInfo", "/UZWGetResDataInfo"}), 1);
    EXPECT_EQ(ctx.request.GetUserDataInfo, 1);
    EXPECT_EQ(ctx.request.GetResDataInfo, 1);
    EXPECT_EQ(out(), "");
}

TEST_F(CommandLineTest, SpeechChipValues) {
    EXPECT_EQ(Parse({"/UZWOneWirePullHighLow:257", "/ResIndex:2", "/UZWProductID:0x12345678",
                     "/UZWChipPID:8953405F"}),
              1);
    EXPECT_EQ(ctx.request.OneWirePullLevel, 1);  // low 8 bits of 257
    EXPECT_EQ(ctx.request.ResourceIndex, 2u);
    EXPECT_EQ(ctx.request.ProductId, 0x12345678u);
    EXPECT_EQ(ctx.request.ChipPid, 0x8953405Fu);
    EXPECT_EQ(out(),
              "Information: Get One Wire PullHigh/PullLow:257 \r\n"
              "Information: Get UZW Resource Index :2 \r\n"
              "Information: Get UZW Product ID :0x12345678 \r\n"
              "Information: Get UZW Chip PID :8953405F \r\n");
}

TEST_F(CommandLineTest, InputFileOptions) {
    struct Row {
        const char* option;
        const char* line;
        std::function<uint8_t(const ConsoleRequest&)> flag;
    } rows[] = {
        {"/UZWUpdateResource", "Information: Get UZW Update Resource Binary file :",
         [](const ConsoleRequest& r) { return r.UpdateResource; }},
        {"/UZWUpdatePartialResource", "Information: Get UZW Update Partial Resource Binary file :",
         [](const ConsoleRequest& r) { return r.UpdatePartialResource; }},
        {"/TestScript", "Information: Get Test Script file :",
         [](const ConsoleRequest& r) { return r.TestScript; }},
        {"/CreateFileNTP", "Information: Get create NTP file :",
         [](const ConsoleRequest& r) { return r.CreateFileNtp; }},
    };
    for (const auto& r : rows) {
        ASSERT_EQ(Parse({std::string(r.option) + ":" + file}), 1) << r.option;
        EXPECT_EQ(out(), std::string(r.line) + file + " \r\n");
        EXPECT_EQ(r.flag(ctx.request), 1);
        EXPECT_EQ(ctx.request.InputFile, file);
        std::string missing = dir / "none";
        ASSERT_EQ(Parse({std::string(r.option) + ":" + missing}), 0);
        EXPECT_EQ(out(), std::string(r.line) + missing + " \r\nError: Can't find the file " +
                             missing + " \r\n");
    }
}

TEST_F(CommandLineTest, OfflineOptionsSetTheirSlotAndInUseFlag) {
    EXPECT_EQ(Parse({"/OfflineExternalFlash:" + file}), 1);
    EXPECT_EQ(out(), "Information: Get offline external flash file :" + file + " \r\n");
    EXPECT_EQ(ctx.request.Offline, 1);
    EXPECT_EQ(ctx.settings.ImageInUse[kSlotSpiFlash], 1);
    EXPECT_EQ(ctx.settings.ImagePath[kSlotSpiFlash], file);
    EXPECT_EQ(Parse({"/OfflineInternalFlash:" + file}), 1);
    EXPECT_EQ(ctx.settings.ImageInUse[kSlotFlash], 1);
    EXPECT_EQ(ctx.settings.ImagePath[kSlotFlash], file);
    EXPECT_EQ(Parse({"/OfflineInternalFlash:nope"}), 0);
}

TEST_F(CommandLineTest, LimitCountNeedsAPositiveInteger) {
    EXPECT_EQ(Parse({"/SetLimitCount:0"}), 1);
    EXPECT_EQ(out(), "Information: Get offline set limiter count:0 \r\n");
    EXPECT_EQ(ctx.settings.LimitCountEnabled, 0);
    EXPECT_EQ(Parse({"/SetLimitCount:-5"}), 1);
    EXPECT_EQ(ctx.settings.LimitCountEnabled, 0);
    EXPECT_EQ(Parse({"/SetLimitCount:5000000000"}), 1);
    EXPECT_EQ(ctx.settings.LimitCountEnabled, 1);
    EXPECT_EQ(ctx.settings.LimitCount, 5000000000ull);
}

TEST_F(CommandLineTest, ReadBackOptions) {
    EXPECT_EQ(Parse({"/Upload:\"" + (dir / "rb.bin") + "\"", "/UploadStart:0x1000",
                     "/UploadSize:2000", "/UploadSource:2", "/UploadOffline"}),
              1);
    EXPECT_EQ(out(), "Information: Get upload file :" + (dir / "rb.bin") + " \r\n");
    const ConsoleRequest& r = ctx.request;
    EXPECT_EQ(r.Upload, 1);
    EXPECT_EQ(r.UploadPath, dir / "rb.bin");
    EXPECT_EQ(r.UploadStart, 0x1000u);
    EXPECT_EQ(r.UploadSize, 0x2000u);
    EXPECT_EQ(r.UploadSizeGiven, 1);
    EXPECT_EQ(r.UploadSource, 2);
    EXPECT_EQ(r.UploadOffline, 1);
    EXPECT_EQ(r.UploadOptionGiven, 1);
    // Defaults, and the values refused.
    EXPECT_EQ(Parse({"/Upload:x.bin"}), 1);
    EXPECT_EQ(ctx.request.UploadSource, 1);
    EXPECT_EQ(ctx.request.UploadSizeGiven, 0);
    EXPECT_EQ(ctx.request.UploadOptionGiven, 0);
    for (const char* bad :
         {"/Upload:", "/UploadSize:0", "/UploadSize:zz", "/UploadSource:3", "/UploadStart:"}) {
        EXPECT_EQ(Parse({bad}), 0) << bad;
        EXPECT_NE(out().find("Error: Can't support the value"), std::string::npos) << bad;
    }
    EXPECT_EQ(Parse({"/upload:x.bin"}), 0);  // spellings are case-sensitive
}

TEST_F(CommandLineTest, ModeSwitchesAndOutputPath) {
    EXPECT_EQ(Parse({"/SetReset:1", "/DecryptSetting", "/OutputPath:out.ntp"}), 1);
    EXPECT_EQ(ctx.request.SetReset, 1);
    EXPECT_EQ(ctx.request.DecryptSetting, 1);
    EXPECT_EQ(ctx.request.OutputPath, "out.ntp");
    EXPECT_EQ(out(),
              "\r\nInformation: Start to SetReset mode. \r\n"
              "\r\nInformation: Start to decrypt UI setting file. \r\n"
              "Information: Get output file :out.ntp \r\n");
    EXPECT_EQ(Parse({"/SetReset:2"}), 1);
    EXPECT_EQ(ctx.request.SetReset, 0);
}

TEST_F(CommandLineTest, ArgumentsAfterAnExternalWriterOptionPassThrough) {
    EXPECT_EQ(Parse({"/Operation:e", "/USBWriterCmd", "/h", "/Bogus:1", "/Operation:p"}), 1);
    EXPECT_EQ(ctx.request.UsbWriterCmd, 1);
    EXPECT_EQ(ctx.request.Help, 0);
    EXPECT_EQ(ctx.settings.EraseEnabled, 1);
    EXPECT_EQ(ctx.settings.ProgramEnabled, 0);
    EXPECT_EQ(ctx.request.PassThroughArgs,
              (std::vector<std::string>{"/h", "/Bogus:1", "/Operation:p"}));
    EXPECT_EQ(Parse({"/OTPWriterCmd", "/SPIOption:dvl"}), 1);
    EXPECT_EQ(ctx.request.OtpWriterCmd, 1);
    EXPECT_EQ(out(), "\r\nInformation: Enter OTP Writer Command Mode. \r\n");
}

std::string ExpectedHelp(const std::vector<int>& ids) {
    std::string s =
        "\r\n==============================\r\nExample to use command:\r\n"
        "==============================\r\n";
    for (int id : ids) {
        for (const auto& row : OptionTable) {
            if (row.id != id)
                continue;
            s += std::string("\n@ ") + row.description + "\r\nEx. \"burnwright\" " + row.example +
                 "\r\n";
            break;
        }
    }
    return s;
}

TEST_F(CommandLineTest, HelpOfModeZeroListsElevenEntries) {
    CommandLine(ctx).ShowHelp(0);
    std::string text = out();
    EXPECT_EQ(text, ExpectedHelp({0, 1, 2, 3, 7, 8, 9, 10, 11, 26, 25}));
    size_t entries = 0;
    for (size_t p = text.find("\n@ "); p != std::string::npos; p = text.find("\n@ ", p + 1))
        ++entries;
    EXPECT_EQ(entries, 11u);
    EXPECT_NE(text.find("\n@ Show Help Information\r\nEx. \"burnwright\" /Help\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n@ Can interrupt current process using shared memory \r\n"),
              std::string::npos);
}

TEST_F(CommandLineTest, HelpOfModeOneListsTwentyThreeEntriesThenTheReadBack) {
    CommandLine(ctx).ShowHelp(1);
    std::string text = out();
    const std::string specified = ExpectedHelp(
        {0, 1, 2, 3, 5, 6, 12, 13, 14, 16, 17, 21, 23, 24, 26, 29, 30, 27, 25, 31, 32, 33, 34});
    ASSERT_EQ(text.substr(0, specified.size()), specified);
    EXPECT_EQ(text.substr(specified.size()),
              "\n@ Read the chip back into a file (start and size in hexadecimal)\r\nEx. "
              "\"burnwright\" /Console /Upload:\"C:\\ReadBack.bin\" /UploadStart:0 "
              "/UploadSize:10000 /UploadSource:1\r\n"
              "\n@ Read the offline writer's second (source 1) or first (source 2) SPI flash "
              "into a file\r\nEx. \"burnwright\" /Console /Upload:\"C:\\Offline.bin\" "
              "/UploadOffline /UploadSource:1\r\n");
    size_t entries = 0;
    for (size_t p = text.find("\n@ "); p != std::string::npos; p = text.find("\n@ ", p + 1))
        ++entries;
    EXPECT_EQ(entries, 25u);
    EXPECT_NE(text.find("\n@ Do operation for Flash file\r\nEx. \"burnwright\" /Console "
                        "/Operation:epv /FlashFile:\"C:\\Flash.obj\"\r\n"),
              std::string::npos);
}

TEST(OptionTable, HasThirtySevenSpellingsAndThirtySixIdentifiers) {
    std::set<int> ids;
    std::set<std::string> spellings;
    for (const auto& row : OptionTable) {
        ids.insert(row.id);
        spellings.insert(row.spelling);
    }
    EXPECT_EQ(OptionTable.size(), 37u);
    EXPECT_EQ(spellings.size(), 37u);
    EXPECT_EQ(ids.size(), 36u);
    EXPECT_EQ(*ids.rbegin(), 35);
}

}  // namespace
}  // namespace bw
