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

// A fixture that points the context at a capturing console and a recording prompt, so every
// parse's output can be compared character for character. It also appends three chips that share
// one series. Their order matters: the chip look-up takes the first listed name that the value
// contains.
class CommandLineTest : public ::testing::Test {
protected:
    // The chips go in as U812H3, U812H313, U812K404, in that order. Because U812H3 comes first, a
    // value of U812H313 resolves to U812H3. The image file is written with one byte here, so the
    // file options always find an existing file at `file`.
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
    // The console is cleared first, so out() holds only this parse's lines. Each call builds a new
    // CommandLine over the same ctx, so anything carried from one parse to the next lives in ctx.
    // The returned value is 1 when every argument was accepted and 0 at the first refusal.
    int Parse(std::vector<std::string> args) {
        console.clear();
        return CommandLine(ctx).ParseCommandLine(args);
    }
    std::string out() const { return console.text(); }

    // dir must be declared before file, because file is initialised from it and members are built
    // in declaration order. Swapping the two would join a path onto a TempDir that has not been
    // constructed yet.
    TempDir dir;
    std::string file = dir / "image.obj";
    CapturingConsoleSink console;
    RecordingPrompt prompt;
    // ctx comes after console and prompt, and the constructor stores their addresses in it. All
    // three live exactly as long as the fixture.
    AppContext ctx;
};

// An empty argument list is accepted without turning console mode on and without writing any line.
TEST_F(CommandLineTest, NoArgumentsLeaveConsoleModeOff) {
    EXPECT_EQ(Parse({}), 1);
    EXPECT_EQ(ctx.request.Console, 0);
    EXPECT_EQ(out(), "");
}

// Values set before the parse are wiped as soon as any argument is present. The erase flag drops
// to 0, and both config words go back to all ones (0xFFFFFFFF) no matter what they held. Only then
// is the option applied. /EnableInterrupt writes no console line of its own.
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

// /Console is accepted and prints its line. "/help" differs from "/Help" only in case, so it is
// refused and the parse returns 0. The trailing /h is therefore never read.
TEST_F(CommandLineTest, UnknownSpellingIsRefusedCaseSensitively) {
    EXPECT_EQ(Parse({"/Console", "/help", "/h"}), 0);
    EXPECT_EQ(out(),
              "\r\nInformation: Start to console mode. \r\n"
              "Error: Can't support the param: /help. Please use /h to show how to use it. \r\n");
    EXPECT_EQ(ctx.request.Help, 0);  // nothing after the refusal is read
}

// A colon followed by nothing is treated like the bare option, with the same single line.
TEST_F(CommandLineTest, ColonWithEmptyValueIsAccepted) {
    EXPECT_EQ(Parse({"/Console:"}), 1);
    EXPECT_EQ(out(), "\r\nInformation: Start to console mode. \r\n");
}

// Only the lowercase letters e, p and v act. The lines come out in erase, program, verify order
// whatever order the letters are typed in, so "ve" prints erase before verify. Uppercase and
// unknown letters are ignored without a refusal, so "xEPV" returns 1 and sets nothing. The flags
// left by the first parse are also cleared by the reset.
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

// The look-up checks whether the value contains each chip name and takes the first match in list
// order. "Chip=U812K404" contains only U812K404, so that chip is chosen, while DeviceText keeps
// the whole value. "U812H313" contains both U812H3 and U812H313, and the earlier U812H3 wins.
TEST_F(CommandLineTest, ChipLookUpTakesTheFirstNameContainedInTheValue) {
    EXPECT_EQ(Parse({"/Device:Chip=U812K404"}), 1);
    EXPECT_EQ(ctx.settings.CurrentChip.ChipName, "U812K404");
    EXPECT_EQ(ctx.request.DeviceGiven, 1);
    EXPECT_EQ(ctx.request.DeviceText, "Chip=U812K404");
    EXPECT_EQ(out(), "Information: Support to detect the chip item Chip=U812K404 \r\n");
    EXPECT_EQ(Parse({"/Device:U812H313"}), 1);
    EXPECT_EQ(ctx.settings.CurrentChip.ChipName, "U812H3");  // shorter, listed earlier

    // All three chip-taking options refuse an unknown name with the same error line, followed by
    // the hint line that points at /ListChips.
    for (const char* option : {"/Device:", "/PureRun:", "/CheckFWVer:"}) {
        EXPECT_EQ(Parse({std::string(option) + "NOPE"}), 0) << option;
        EXPECT_EQ(
            out(),
            "Error: Can't support to detect the chip item NOPE \r\n"
            "Information: /Console /ListChips lists the chip items of this writer mode. \r\n");
    }
    // With a known chip, /PureRun and /CheckFWVer set their own request flag and print their mode
    // line in place of the device line.
    EXPECT_EQ(Parse({"/PureRun:U812K404"}), 1);
    EXPECT_EQ(ctx.request.PureRun, 1);
    EXPECT_EQ(out(), "\r\nInformation: Start to PureFreeRun mode. \r\n");
    EXPECT_EQ(Parse({"/CheckFWVer:U812K404"}), 1);
    EXPECT_EQ(ctx.request.CheckFirmware, 1);
    EXPECT_EQ(out(), "Information: Start to check firmware version. \r\n");
}

// One file option per row: its name labels the test case, and slot is the index it fills in the
// ImagePath and ImageInUse arrays.
struct FileOptionRow {
    const char* name;
    const char* option;
    int slot;
};
// The case by its name in the test log.
void PrintTo(const FileOptionRow& row, std::ostream* os) {
    *os << row.name;
}

// The command-line fixture combined with a row parameter, so each file option runs against the
// same context set-up.
class FileOptionTest : public CommandLineTest,
                       public ::testing::WithParamInterface<FileOptionRow> {};

// The quotes around the path are stripped when it is stored, but the echo wraps the path in quotes
// again. The second parse uses a path that was never written. It is refused with the same quoted
// form, and the result is 0.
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

// /FlashFile and /APROMFile both fill slot 0. /LDROMFile fills 1, /SPIFlashFile 2 and
// /DataFlashFile 3. The lambda names each case after its row.
INSTANTIATE_TEST_SUITE_P(Slots, FileOptionTest,
                         ::testing::Values(FileOptionRow{"FlashFile", "/FlashFile", 0},
                                           FileOptionRow{"APROMFile", "/APROMFile", 0},
                                           FileOptionRow{"LDROMFile", "/LDROMFile", 1},
                                           FileOptionRow{"SPIFlashFile", "/SPIFlashFile", 2},
                                           FileOptionRow{"DataFlashFile", "/DataFlashFile", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// A value echoed into a line cannot end the line early or forge another one:
// its control characters are shown escaped, the rest of the line is as ever.
TEST_F(CommandLineTest, EchoedValuesCannotForgeConsoleLines) {
    // The value carries a carriage return and line feed, text that looks like a complete console
    // line, and an escape byte. `shown` is what the echo must print instead: each control
    // character becomes a visible escape, and the escape byte is written in uppercase hex.
    const std::string forged = "x\r\nInformation: All Process Success...\x1b[1A";
    const std::string shown = "x\\r\\nInformation: All Process Success...\\x1B[1A";
    // A real file whose name holds those characters is created, so /FlashFile accepts it. This
    // checks the echo on the accepted path as well as on refusals.
    std::string forgedFile = dir / ("image" + forged + ".obj");
    WriteFile(forgedFile, "x");
    // Each row gives one argument, its result and the exact console text. /Device:U812K404
    // followed by the forged text is accepted because the value still contains U812K404. The
    // /Bogus row shows that an unknown name runs up to the first ':', which here sits inside
    // "Information:". The refused name therefore includes the escaped newline, the "x" and
    // "\r\nInformation".
    struct Row {
        std::string arg;
        int result;
        std::string text;
    } rows[] = {
        {"/FlashFile:" + forgedFile, 1,
         "Information: Find the file on \"" + dir / ("image" + shown + ".obj") + "\" \r\n"},
        {"/APROMFile:" + forged, 0, "Error: Can't find the file on \"" + shown + "\" \r\n"},
        {"/TestScript:" + forged, 0,
         "Information: Get Test Script file :" + shown + " \r\nError: Can't find the file " +
             shown + " \r\n"},
        {"/Device:" + forged, 0,
         "Error: Can't support to detect the chip item " + shown + " \r\n" + UnknownChipHint()},
        {"/Device:U812K404" + forged, 1,
         "Information: Support to detect the chip item U812K404" + shown + " \r\n"},
        {"/OutputPath:" + forged, 1, "Information: Get output file :" + shown + " \r\n"},
        {"/CFG0:" + forged, 0,
         "Error: Can't support the value " + shown +
             " of /CFG0. Please use /h to show how to use it. \r\n"},
        {"/Bogus\n" + forged, 0,  // the name ends at the first ':'
         "Error: Can't support the param: /Bogus\\nx\\r\\nInformation. Please use /h to show how "
         "to use it. \r\n"},
    };
    // The console is cleared before each row's parse, so each expected text must match the whole
    // output of that one argument.
    for (const auto& row : rows) {
        EXPECT_EQ(Parse({row.arg}), row.result) << row.arg;
        EXPECT_EQ(out(), row.text);
    }
    // The value itself is kept as given: only its echo is escaped.
    EXPECT_EQ(Parse({"/OutputPath:" + forged}), 1);
    // The stored value keeps the raw control characters. Only the echo differs.
    EXPECT_EQ(ctx.request.OutputPath, forged);
    EXPECT_EQ(Parse({"/FlashFile:" + forgedFile}), 1);
    EXPECT_EQ(ctx.settings.ImagePath[kSlotFlash], forgedFile);
}

// An empty /CFG0 value and a bare /CFG1 both leave the all-ones value set by the reset and print
// nothing.
TEST_F(CommandLineTest, EmptyConfigWordValuesChangeNothing) {
    EXPECT_EQ(Parse({"/CFG0:", "/CFG1"}), 1);
    EXPECT_EQ(ctx.request.Config0, 0xFFFFFFFFu);
    EXPECT_EQ(ctx.request.Config1, 0xFFFFFFFFu);
    EXPECT_EQ(out(), "");
}

// A typed number is taken whole or refused with the option's error line:
// never a part of it, never a wrapped or defaulted value.
struct NumberRow {
    // The option spelling placed before the colon. The parsed value comes after it.
    const char* option;
    const char* value;
    // Whether the value must be accepted (result 1) or refused with the option's error line.
    bool accepted;
    uint32_t field;       // the field's value when accepted
    const char* refused;  // the text the error line names (a list names its item)
};

// Maps an option spelling to the request field it fills, for checking accepted rows. Anything not
// named falls through to the first command byte. Every byte-list row in the table below is a
// refusal, so that fall-through is never compared.
uint32_t NumberField(const ConsoleRequest& r, const std::string& option) {
    if (option == "/CFG0")
        return r.Config0;
    if (option == "/CFG1")
        return r.Config1;
    if (option == "/UZWProductID")
        return r.ProductId;
    if (option == "/UZWChipPID")
        return r.ChipPid;
    if (option == "/ResIndex")
        return r.ResourceIndex;
    if (option == "/UZWLoadUserData")
        return r.UserDataLength;
    if (option == "/Serial")
        return r.SerialNext ? 0xFFFFFFFF : r.SerialNumber;  // "next": all ones here
    if (option == "/SerialOffset")
        return r.SerialOffset;
    return r.CommandBytes[0];
}

// Each value is parsed between /Console and /h. When a number is accepted, Help ending at 1 proves
// that parsing went on past it. The rows show the rules. /CFG0, /CFG1, the product and chip IDs,
// and /SerialOffset read hex with or without 0x. /ResIndex reads decimal: 4294967295 fits but
// 4294967296 does not. A /UZWLoadUserData value above 10240 is cut to 10240, not refused. Inside a
// byte list only the bad item is named, so "10,EFG" names EFG.
TEST_F(CommandLineTest, NumbersAreTakenWholeOrRefused) {
    const NumberRow rows[] = {
        // accepted
        {"/CFG0", "0x12345678", true, 0x12345678, ""},
        {"/CFG0", "0XFFFFFFFE", true, 0xFFFFFFFE, ""},
        {"/CFG1", "fffffffe", true, 0xFFFFFFFE, ""},
        {"/CFG1", "0x0", true, 0, ""},
        {"/CFG0", "0x000000000000000A", true, 0xA, ""},  // leading zeros are no overflow
        {"/UZWProductID", "0xFFFFFFFF", true, 0xFFFFFFFF, ""},
        {"/UZWChipPID", "8953405F", true, 0x8953405F, ""},
        {"/ResIndex", "4294967295", true, 4294967295u, ""},
        {"/ResIndex", "007", true, 7, ""},
        {"/UZWLoadUserData", "20000", true, 10240, ""},  // out of range gives the maximum
        {"/UZWCmdTwoWire", "1FF", false, 0, "1FF"},      // no byte: nothing is cut to 8 bits
        {"/Serial", "0x18000000", true, 0x18000000, ""},
        {"/Serial", "next", true, 0xFFFFFFFF, ""},
        {"/Serial", "NEXT", true, 0xFFFFFFFF, ""},
        {"/SerialOffset", "ffc", true, 0xFFC, ""},
        {"/Serial", "nextt", false, 0, "nextt"},
        {"/Serial", "", false, 0, ""},
        {"/Serial", "0x100000000", false, 0, "0x100000000"},
        {"/SerialOffset", "-4", false, 0, "-4"},
        // trailing characters
        {"/CFG0", "0xFFFF_FFFE", false, 0, "0xFFFF_FFFE"},
        {"/CFG1", "12345678h", false, 0, "12345678h"},
        {"/CFG0", "0x1 ", false, 0, "0x1 "},
        {"/ResIndex", "2x", false, 0, "2x"},
        {"/ResIndex", "1.5", false, 0, "1.5"},
        {"/UZWLoadUserData", "10k", false, 0, "10k"},
        {"/UZWCmdTwoWire", "10,EFG", false, 0, "EFG"},
        // leading characters and blanks
        {"/CFG0", " 0x1", false, 0, " 0x1"},
        {"/UZWChipPID", "x12", false, 0, "x12"},
        {"/CFG0", "0x0x1", false, 0, "0x0x1"},
        // no digits, or nothing after 0x
        {"/CFG0", "0x", false, 0, "0x"},
        {"/CFG1", "0X", false, 0, "0X"},
        {"/CFG0", "zz", false, 0, "zz"},
        {"/UZWChipPID", "pid", false, 0, "pid"},
        {"/ResIndex", "ten", false, 0, "ten"},
        {"/UZWSaveUserData", "AA,0x,CC", false, 0, "0x"},
        // signs
        {"/UZWProductID", "-1", false, 0, "-1"},
        {"/CFG0", "+0x1", false, 0, "+0x1"},
        {"/ResIndex", "-0", false, 0, "-0"},
        {"/UZWLoadUserData", "+10", false, 0, "+10"},
        // more than 32 bits
        {"/CFG1", "0x100000000", false, 0, "0x100000000"},
        {"/CFG0", "1FFFFFFFF", false, 0, "1FFFFFFFF"},
        {"/ResIndex", "4294967296", false, 0, "4294967296"},
        {"/UZWLoadUserData", "99999999999", false, 0, "99999999999"},
        {"/UZWCmdOneWire", "01,100000000", false, 0, "100000000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.option) + ":" + row.value);
        // /Console prints an information line before the number is read, so a refusal can only be
        // checked as the suffix of the output.
        int result = Parse({"/Console", std::string(row.option) + ":" + row.value, "/h"});
        std::string text = out();
        if (row.accepted) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(NumberField(ctx.request, row.option), row.field);
            EXPECT_EQ(text.find("Error:"), std::string::npos) << text;
            EXPECT_EQ(ctx.request.Help, 1);
        } else {
            EXPECT_EQ(result, 0);
            // The error line names the refused text exactly as typed, including a trailing blank
            // ("0x1 ") and an empty value, which leaves two spaces before "of".
            std::string line = std::string("Error: Can't support the value ") + row.refused +
                               " of " + row.option + ". Please use /h to show how to use it. \r\n";
            EXPECT_TRUE(text.size() >= line.size() &&
                        text.compare(text.size() - line.size(), line.size(), line) == 0)
                << text;
            EXPECT_EQ(ctx.request.Help, 0);  // nothing after the refusal is read
        }
    }
}

// Byte lists are taken whole or refused: a slip never turns into bytes that
// were not written (empty tokens as 00, long values cut to their low byte,
// bytes past the limit dropped).
struct ByteListRow {
    // One byte-list case: the label, the option, the typed list, the bytes expected when it is
    // accepted, and the refusal line otherwise.
    const char* name;
    const char* option;
    std::string value;
    std::vector<uint8_t> bytes;  // accepted: exactly these
    const char* refusal;         // refused: the line that says so ("" = accepted)
};
void PrintTo(const ByteListRow& row, std::ostream* os) {
    *os << row.name;
}

// Joins n copies with commas and no trailing comma. For example, Repeated("7F", 3) gives
// "7F,7F,7F", and n = 0 gives an empty string.
std::string Repeated(const char* item, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += (i ? "," : "") + std::string(item);
    return text;
}

class ByteListTest : public CommandLineTest, public ::testing::WithParamInterface<ByteListRow> {};

// /UZWSaveUserData fills UserData and UserDataLength. The command options fill CommandBytes and
// CommandLength. The bytes compared are exactly the first `length` of the chosen array, so an
// extra or missing byte fails the test.
TEST_P(ByteListTest, IsTakenWholeOrRefused) {
    const ByteListRow& row = GetParam();
    const std::string option = row.option;
    const int result = Parse({"/Console", option + ":" + row.value, "/h"});
    const ConsoleRequest& r = ctx.request;
    const bool user = option == "/UZWSaveUserData";
    const uint32_t length = user ? r.UserDataLength : r.CommandLength;
    const uint8_t* bytes = user ? r.UserData.data() : r.CommandBytes.data();
    // On acceptance, Help must be 1 after the trailing /h. On refusal it must stay 0, as in the
    // number test.
    if (*row.refusal == '\0') {
        ASSERT_EQ(result, 1) << out();
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + length), row.bytes);
        EXPECT_EQ(out().find("Error:"), std::string::npos) << out();
        EXPECT_EQ(r.Help, 1);
    } else {
        EXPECT_EQ(result, 0);
        const std::string text = out();
        const std::string line = row.refusal;
        EXPECT_TRUE(text.size() >= line.size() &&
                    text.compare(text.size() - line.size(), line.size(), line) == 0)
            << text;
        EXPECT_EQ(r.Help, 0);  // nothing after the refusal is read
    }
}

// The limits are 100 command bytes and 10240 user-data bytes, and a list of exactly that length is
// accepted. "0x10,00EF" shows that a prefix and a leading zero are fine while the value fits a
// byte. "AAA" and "1FF" are over a byte. "AAA", like empty tokens, a trailing comma and an empty
// value, is refused with the whole value named, while "1FF" inside a longer list names only that
// item. Too many items get a separate line giving the limit and the count, for example 150 against
// 100.
INSTANTIATE_TEST_SUITE_P(
    Values, ByteListTest,
    ::testing::Values(
        ByteListRow{"UserData", "/UZWSaveUserData", "AA,BB,CC", {0xAA, 0xBB, 0xCC}, ""},
        ByteListRow{"WithPrefixAndLeadingZero", "/UZWCmdTwoWire", "0x10,00EF", {0x10, 0xEF}, ""},
        ByteListRow{"CommandBytesAtTheLimit", "/UZWCmdOneWire", Repeated("7F", 100),
                    std::vector<uint8_t>(100, 0x7F), ""},
        ByteListRow{"UserDataAtTheLimit", "/UZWSaveUserData", Repeated("01", 10240),
                    std::vector<uint8_t>(10240, 0x01), ""},
        ByteListRow{"ThreeDigits",
                    "/UZWSaveUserData",
                    "AAA",
                    {},
                    "Error: Can't support the value AAA of /UZWSaveUserData. Please use /h to "
                    "show how to use it. \r\n"},
        ByteListRow{"EmptyToken",
                    "/UZWSaveUserData",
                    "AA,,BB",
                    {},
                    "Error: Can't support the value AA,,BB of /UZWSaveUserData. Please use /h "
                    "to show how to use it. \r\n"},
        ByteListRow{"EmptyCommandToken",
                    "/UZWCmdTwoWire",
                    "10,,EF",
                    {},
                    "Error: Can't support the value 10,,EF of /UZWCmdTwoWire. Please use /h to "
                    "show how to use it. \r\n"},
        ByteListRow{"TrailingComma",
                    "/UZWCmdOneWire",
                    "01,",
                    {},
                    "Error: Can't support the value 01, of /UZWCmdOneWire. Please use /h to "
                    "show how to use it. \r\n"},
        ByteListRow{"EmptyUserData",
                    "/UZWSaveUserData",
                    "",
                    {},
                    "Error: Can't support the value  of /UZWSaveUserData. Please use /h to show "
                    "how to use it. \r\n"},
        ByteListRow{"EmptyCommand",
                    "/UZWCmdTwoWire",
                    "",
                    {},
                    "Error: Can't support the value  of /UZWCmdTwoWire. Please use /h to show "
                    "how to use it. \r\n"},
        ByteListRow{"MoreThanAByte",
                    "/UZWCmdOneWire",
                    "01,1FF",
                    {},
                    "Error: Can't support the value 1FF of /UZWCmdOneWire. Please use /h to "
                    "show how to use it. \r\n"},
        ByteListRow{"MoreCommandBytesThanTaken",
                    "/UZWCmdOneWire",
                    Repeated("7F", 150),
                    {},
                    "Error: /UZWCmdOneWire takes at most 100 bytes, but 150 are given. Please "
                    "use /h to show how to use it. \r\n"},
        ByteListRow{"MoreUserDataThanTaken",
                    "/UZWSaveUserData",
                    Repeated("1", 20000),
                    {},
                    "Error: /UZWSaveUserData takes at most 10240 bytes, but 20000 are given. "
                    "Please use /h to show how to use it. \r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// For /UZWLoadUserData, an empty value or 0 means the full 10240 bytes. 20000 is cut to 10240, and
// 10 stays 10. /UZWSaveUserData sets the length to the number of bytes given, three for AA,BB,CC.
// The two info options set their flags without printing anything.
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
    EXPECT_EQ(Parse({"/UZWGetUserDataInfo", "/UZWGetResDataInfo"}), 1);
    EXPECT_EQ(ctx.request.GetUserDataInfo, 1);
    EXPECT_EQ(ctx.request.GetResDataInfo, 1);
    EXPECT_EQ(out(), "");
}

// The echo repeats each value exactly as typed, such as 257 and 8953405F, not as it is stored.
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

// Each input-file option prints its "Get ... file" line before checking that the file exists. A
// missing file therefore produces that line followed by the error. On success the option's own
// flag is set and the path goes to the shared InputFile field.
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

// Unlike /FlashFile, the offline options also set the slot's in-use flag and the Offline request.
// The external flash goes to the SPI flash slot and the internal flash to the flash slot. A
// missing file ("nope") is refused.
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

// Zero and negative counts are accepted and echoed, but they leave the limiter off. 5000000000 is
// above 32 bits yet is kept whole, so LimitCount is wider than 32 bits.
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

// /UploadSize reads its value as hex, so "2000" becomes 0x2000, the same as /UploadStart:0x1000.
// The upload path loses its quotes when stored and in the echo.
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
    // Refused values: an empty path, a size of zero, a size that is not a number, source 3, and an
    // empty start.
    for (const char* bad :
         {"/Upload:", "/UploadSize:0", "/UploadSize:zz", "/UploadSource:3", "/UploadStart:"}) {
        EXPECT_EQ(Parse({bad}), 0) << bad;
        EXPECT_NE(out().find("Error: Can't support the value"), std::string::npos) << bad;
    }
    EXPECT_EQ(Parse({"/upload:x.bin"}), 0);  // spellings are case-sensitive
}

// /SetReset:1 turns SetReset on, but /SetReset:2 is accepted and leaves it at 0. /DecryptSetting
// and /SetReset each print a line that starts with a blank line.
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

// Options before /USBWriterCmd take effect, as the erase flag shows. Every argument after it is
// kept verbatim in PassThroughArgs without being read: /h sets no Help, /Bogus:1 is not refused,
// and /Operation:p sets no program flag. /OTPWriterCmd behaves the same way, and /SPIOption is
// passed on rather than refused.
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

// The specified entries of a writer mode's help, in order, then /ListChips.
std::string ExpectedHelp(std::vector<int> ids) {
    // The four entries every mode shares are appended after the given ids, in this order. Each
    // entry is "\n@ " then the description, a CRLF, and the example after `Ex. "burnwright"`. The
    // two job entries and the manual-page line follow.
    ids.insert(ids.end(), {kOptionListChips, kOptionListWriters, kOptionWriter, kOptionLog});
    std::string s =
        "\r\n==============================\r\nExample to use command:\r\n"
        "==============================\r\n";
    for (int id : ids) {
        const OptionRow* row = FindOptionById(id);
        s += std::string("\n@ ") + row->description + "\r\nEx. \"burnwright\" " + row->example +
             "\r\n";
    }
    // Both modes end with the job options /Export and /Import.
    s += "\n@ Export the project file and its images into one package\r\nEx. \"burnwright\" "
         "/Console /Project:\"/home/user/Job.ini\" /Export:\"/home/user/Job.exp\"\r\n"
         "\n@ Import a package and write its project file\r\nEx. \"burnwright\" /Console "
         "/Import:\"/home/user/Job.exp\" /Project:\"/home/user/Job.ini\"\r\n";
    // Then where the manual page is.
    return s +
           "\r\nThe manual page tells every option and exit status: man burnwright (in a "
           "build folder: man -l build/man/burnwright.1)\r\n";
}

// Counts the "\n@ " markers that open each entry. Each search starts one character past the
// previous hit, so no marker is counted twice.
size_t HelpEntries(const std::string& text) {
    size_t entries = 0;
    for (size_t p = text.find("\n@ "); p != std::string::npos; p = text.find("\n@ ", p + 1))
        ++entries;
    return entries;
}

// 11 mode-0 ids plus the 4 shared entries plus the 2 job entries make 17.
TEST_F(CommandLineTest, HelpOfModeZeroListsItsElevenEntriesThenListChips) {
    CommandLine(ctx).ShowHelp(0);
    std::string text = out();
    EXPECT_EQ(text, ExpectedHelp({0, 1, 2, 3, 7, 8, 9, 10, 11, 26, 25}));
    EXPECT_EQ(HelpEntries(text), 11u + 4u + 2u);  // /ListChips, the writer choice, /Log, jobs
    EXPECT_NE(text.find("\n@ Show Help Information\r\nEx. \"burnwright\" /Help\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n@ Can interrupt current process using shared memory \r\n"),
              std::string::npos);
    EXPECT_NE(text.find("\n@ List the chips of this writer mode with their series\r\nEx. "
                        "\"burnwright\" /Console /ListChips\r\n"),
              std::string::npos);
}

// The list passes 26 ids, broken down in the count as 23 + 2 + 1. With the 4 shared entries and 2
// job entries that makes 32.
TEST_F(CommandLineTest, HelpOfModeOneListsItsTwentyThreeEntriesThenListChips) {
    CommandLine(ctx).ShowHelp(1);
    std::string text = out();
    EXPECT_EQ(text,
              ExpectedHelp({0,  1,  2,  3,  5,  6,  12, 13, 14, 16, 17,  21,  23,
                            24, 26, 29, 30, 27, 25, 31, 32, 33, 34, 100, 104, kOptionSerial}));
    // read-back, the serial number, lists, writers, /Log, jobs
    EXPECT_EQ(HelpEntries(text), 23u + 2u + 1u + 4u + 2u);
    EXPECT_NE(text.find("\n@ Do operation for Flash file\r\nEx. \"burnwright\" /Console "
                        "/Operation:epv /FlashFile:\"/home/user/Flash.obj\"\r\n"),
              std::string::npos);
    EXPECT_EQ(text.find('\\'), std::string::npos);  // no Windows paths in the examples
}

// --help and -h both select help mode and print its line. /ListChips only sets its flag. The
// direct ListChips call then prints one line per chip in list order, including the repeated
// U812H313. The control characters in a chip name are escaped. 131072 bytes is a whole 128 KiB and
// is shown that way, while 70000 is not a multiple of 1024 and is shown in bytes.
TEST_F(CommandLineTest, LinuxHelpSpellingsAndListChips) {
    for (const char* spelling : {"--help", "-h"}) {
        EXPECT_EQ(Parse({spelling}), 1) << spelling;
        EXPECT_EQ(ctx.request.Help, 1);
        EXPECT_EQ(out(), "\r\nInformation: Start to help mode. \r\n");
    }
    EXPECT_EQ(Parse({"/ListChips"}), 1);
    EXPECT_EQ(ctx.request.ListChips, 1);
    EXPECT_EQ(ctx.request.Help, 0);
    // Three more chips are added after the fixture's three, so the listing covers six items.
    ctx.chips.Append([] {
        ChipConfigInfo c;
        c.ChipName = "BAD\r\nInformation: x";
        c.SeriesEnum = 0x00FFFFFF;
        return c;
    }());
    ctx.chips.Append([] {
        ChipConfigInfo c;
        c.ChipName = "U892F4A";
        c.SeriesEnum = 0x00400001;
        c.ApRomSize = 70000;
        return c;
    }());
    ctx.chips.Append([] {
        ChipConfigInfo c;
        c.ChipName = "U812H313";
        c.SeriesEnum = 0x00900001;
        c.ApRomSize = 131072;
        return c;
    }());
    // The "/ListChips" parse above wrote to the console, so it is cleared again before the
    // listing.
    console.clear();
    EXPECT_EQ(CommandLine(ctx).ListChips(), 1);
    // The series code, the series the Chip menu files it under and the flash
    // size when the database gives one (whole KiB, or bytes).
    EXPECT_EQ(out(),
              "Information: Chip item U812H3 Series Enum:0x00900001 (U812 Series) \r\n"
              "Information: Chip item U812H313 Series Enum:0x00900001 (U812 Series) \r\n"
              "Information: Chip item U812K404 Series Enum:0x00900001 (U812 Series) \r\n"
              "Information: Chip item BAD\\r\\nInformation: x Series Enum:0x00FFFFFF (no known "
              "series) \r\n"
              "Information: Chip item U892F4A Series Enum:0x00400001 (U892 Series, flash 70000 "
              "bytes) \r\n"
              "Information: Chip item U812H313 Series Enum:0x00900001 (U812 Series, flash 128 "
              "KiB) \r\n");
    EXPECT_EQ(Parse({"/listchips"}), 0);  // spellings stay case-sensitive
}

// The version request is honoured on its own only when --version is the sole request, optionally
// after /Console. Next to /h, or after a pass-through option, it is not treated as one. "-version"
// and "--Version" are not spellings of it. The version line starts with the program name and a
// space, and ends with CRLF.
TEST_F(CommandLineTest, VersionIsAskedForBeforeAnyPassThrough) {
    EXPECT_TRUE(AsksForVersion({"--version"}));
    EXPECT_TRUE(AsksForVersion({"/Console", "--version"}));
    // Beside other work the version is written while the line is read and
    // the work runs too: the help is not dropped.
    EXPECT_FALSE(AsksForVersion({"/Console", "/h", "--version"}));
    EXPECT_FALSE(AsksForVersion({"/USBWriterCmd", "--version"}));
    EXPECT_FALSE(AsksForVersion({"/Console", "/OTPWriterCmd", "--version"}));
    EXPECT_FALSE(AsksForVersion({"/Console", "-version", "--Version"}));
    EXPECT_EQ(VersionLine().rfind("burnwright ", 0), 0u);
    EXPECT_EQ(VersionLine().substr(VersionLine().size() - 2), "\r\n");
}

// The table has 37 rows, every spelling is distinct, and there are 36 distinct ids with 35 the
// largest, so exactly two spellings share one id. Each platform row must not clash with the main
// table, and a look-up by its spelling must return that very row.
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
    // The options of this platform neither shadow nor repeat a specified spelling.
    for (const auto& row : PlatformOptionTable) {
        EXPECT_EQ(spellings.count(row.spelling), 0u) << row.spelling;
        EXPECT_EQ(FindOptionBySpelling(row.spelling), &row);
    }
    EXPECT_EQ(FindOptionById(0)->spelling, std::string("/Help"));
}

}  // namespace
}  // namespace bw
