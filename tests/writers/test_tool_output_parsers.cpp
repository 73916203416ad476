// The line parsers of the external writer programs, fed with recorded lines.
#include <gtest/gtest.h>

#include "writers/tools/ToolOutputParsers.h"

namespace bw {
namespace {

// Records every handler call as one text.
struct Recorder : I_ConsoleOTPWriterMsgHandler {
    std::vector<std::string> calls;
    void ShowText(const std::string& t) override { calls.push_back("text:" + t); }
    void ShowResult(uint32_t c, const std::string& t) override {
        calls.push_back((c == kToolColourPass   ? "green:"
                         : c == kToolColourFail ? "red:"
                                                : "?:") +
                        t);
    }
    void SetPercent(int p) override { calls.push_back("percent:" + std::to_string(p)); }
    void ShowProgress(int s) override { calls.push_back("show:" + std::to_string(s)); }
};

using Lines = std::vector<std::string>;

// A "(None)" chip line leaves ChipPresent at 0 even after the dongle connects; the Version is the
// text after the colon, and OfflineLock reads "12 " as 12 despite the trailing blank.
TEST(OtpDeviceInfo, DongleConnectThenChipNone) {
    OtpToolResults r;
    for (const char* line : {"[DEVICE] Dongle: Connect", "[DEVICE] Version:1.02",
                             "[DEVICE] Chip: (None)", "[DEVICE] OfflineLock: 12 "})
        ParseOtpDeviceInfoLine(line, r);
    EXPECT_EQ(r.DongleConnected, 1);
    EXPECT_EQ(r.ChipPresent, 0);
    EXPECT_EQ(r.Version, "1.02");
    EXPECT_EQ(r.OfflineLock, 12);
}

// One recorded case: its lines are parsed in order into a fresh result, and the four fields below
// are the expected values afterwards.
struct DeviceCase {
    const char* name;
    Lines lines;
    int dongle;
    int chip;
    std::string chipName;
    // Expected OfflineLock; each row expecting 7 shows that its lines left the value set before
    // parsing unchanged.
    long long lock;
};
// The case by its name in the test log.
void PrintTo(const DeviceCase& row, std::ostream* os) {
    *os << row.name;
}


class OtpDeviceInfoLines : public testing::TestWithParam<DeviceCase> {};

TEST_P(OtpDeviceInfoLines, SetTheResults) {
    OtpToolResults r;
    // Set before parsing so that a row can tell a kept value from one reset to zero.
    r.OfflineLock = 7;
    for (const std::string& line : GetParam().lines)
        ParseOtpDeviceInfoLine(line, r);
    EXPECT_EQ(r.DongleConnected, GetParam().dongle);
    EXPECT_EQ(r.ChipPresent, GetParam().chip);
    EXPECT_EQ(r.ChipName, GetParam().chipName);
    EXPECT_EQ(r.OfflineLock, GetParam().lock);
}

// U811Chip has no blank after the colon; ConnectThenDisconnect shows that the later dongle line
// wins.
INSTANTIATE_TEST_SUITE_P(
    Recorded, OtpDeviceInfoLines,
    testing::Values(
        DeviceCase{
            "UzwChip", {"[DEVICE] Dongle: Connect", "[DEVICE] Chip: UZW120A"}, 1, 1, "UZW120A", 7},
        DeviceCase{"U811Chip", {"[DEVICE] Chip:U811_X"}, 0, 1, "U811_X", 7},
        DeviceCase{"ConnectThenDisconnect",
                   {"[DEVICE] Dongle: Connect", "[DEVICE] Dongle: Disconnect"},
                   0,
                   0,
                   "",
                   7},
        // "[DEVICE]" is a character class: any line with one of those letters
        // before the key matches, bracketed or not.
        DeviceCase{"CharacterClassNeedsOnlyOneLetter", {"E Dongle: Connect"}, 1, 0, "", 7},
        DeviceCase{"NoLetterOfTheClassNoMatch", {"xyz Dongle: Connect"}, 0, 0, "", 7},
        DeviceCase{"OfflineLockEmptyKeepsValue", {"[DEVICE] OfflineLock:   "}, 0, 0, "", 7},
        DeviceCase{"OfflineLockNotANumberKeepsValue", {"[DEVICE] OfflineLock: none"}, 0, 0, "", 7},
        DeviceCase{"OfflineLockNumber", {"[DEVICE] OfflineLock:300"}, 0, 0, "", 300}),
    [](const auto& info) { return info.param.name; });

// One recorded case: the lines go to the parser in order, and calls is the whole expected Recorder
// log, so an extra, missing or reordered call fails.
struct HandlerCase {
    const char* name;
    Lines lines;
    Lines calls;
};
// The case by its name in the test log.
void PrintTo(const HandlerCase& row, std::ostream* os) {
    *os << row.name;
}


class OtpOperationLines : public testing::TestWithParam<HandlerCase> {};

TEST_P(OtpOperationLines, CallTheHandler) {
    Recorder rec;
    for (const std::string& line : GetParam().lines)
        ParseOtpOperationLine(line, &rec);
    EXPECT_EQ(rec.calls, GetParam().calls);
}

// A Start line gives show:1 and then a step name, while a Done line gives show:0 and the raw line;
// both PERCENT lines without a number produce no call at all.
INSTANTIATE_TEST_SUITE_P(
    Recorded, OtpOperationLines,
    testing::Values(
        HandlerCase{"PercentSets", {"[OTP] PERCENT:45"}, {"percent:45"}},
        HandlerCase{"EmptyPercentChangesNothing", {"[OTP] PERCENT:", "[OTP] PERCENT:  "}, {}},
        HandlerCase{"Steps",
                    {"[OTP] Program: Start", "[OTP] Program: Done", "[OTP] Lock: Start"},
                    {"show:1", "text:Program File Process", "show:0", "text:[OTP] Program: Done",
                     "show:1", "text:Lock Process"}},
        HandlerCase{
            "BlankCheckStep", {"[OTP] Blank Check: Start"}, {"show:1", "text:Blank Check Process"}},
        HandlerCase{"OtherOtpLineShown", {"[OTP] Chip ID 0x1234"}, {"text:[OTP] Chip ID 0x1234"}},
        HandlerCase{"NonOtpLineIgnored", {"[SPI] Download: Start", "hello"}, {}}),
    [](const auto& info) { return info.param.name; });

// A pass line leaves the results as they were; a fail line clears all three. IsOtpFailLine accepts
// "(X)" only at the very start of the line.
TEST(OtpResultLines, FailLineFailsEveryResultEvenAfterAPass) {
    OtpToolResults r;
    // All three start at 1, so a sum of 0 proves that each one was cleared.
    r.OtpResult = r.SpiResult = r.PackResult = 1;
    Recorder rec;
    ParseOtpResultLine("(O)Program pass", r, &rec);
    EXPECT_EQ(r.PackResult, 1);
    ParseOtpResultLine("(X)Verify fail", r, &rec);
    EXPECT_EQ(r.OtpResult + r.SpiResult + r.PackResult, 0);
    EXPECT_EQ(rec.calls, (Lines{"green:(O)Program pass", "red:(X)Verify fail"}));
    EXPECT_TRUE(IsOtpFailLine("(X)"));
    EXPECT_FALSE(IsOtpFailLine(" (X) indented"));
}

// The SPI tag matches without a blank before PERCENT, and 150 is clamped to 100. Lock Start gives
// show:0 where Download Start gives show:1, Lock Done sets SpiLockDone, and an OTP line produces
// nothing.
TEST(SpiOperationLines, StepsPercentAndLockDone) {
    OtpToolResults r;
    Recorder rec;
    for (const char* line : {"[SPI] Download: Start", "[SPI]PERCENT: 150", "[SPI] Lock: Start",
                             "[SPI] Lock: Done", "[SPI] Verify: Done extra", "[OTP] x"})
        ParseSpiOperationLine(line, r, &rec);
    EXPECT_EQ(r.SpiLockDone, 1);
    EXPECT_EQ(rec.calls, (Lines{"show:1", "text:Program File Process", "percent:100", "show:0",
                                "text:Lock Process", "show:0", "text:[SPI] Lock: Done",
                                "text:[SPI] Verify: Done extra"}));
}

// The lock flag is recorded even when there is no handler to call.
TEST(SpiOperationLines, WithoutHandlerStillRecordsTheLock) {
    OtpToolResults r;
    ParseSpiOperationLine("[SPI] Lock: Done", r, nullptr);
    EXPECT_EQ(r.SpiLockDone, 1);
}

// The found texts match at the start of the line without regard to case, so trailing text such as
// "(port 3)" is allowed but leading blanks are not.
TEST(UsbDeviceInfo, FoundTextsCompareCaseInsensitivelyAtTheStart) {
    UsbToolResults r;
    ParseUsbDeviceInfoLine("Information: usb writer DEVICE found. (port 3)", r);
    EXPECT_EQ(r.DeviceFound, 1);
    EXPECT_EQ(r.ChipFound, 0);
    ParseUsbDeviceInfoLine("Information:Terminated", r);
    ParseUsbDeviceInfoLine("  Information: Chip found.", r);  // not a whole-line match
    EXPECT_EQ(r.ChipFound, 0);
    ParseUsbDeviceInfoLine("Information: Chip found.", r);
    EXPECT_EQ(r.ChipFound, 1);
}

// The error line stores LastError, clears ProcessPassed, shows its text, hides the progress and
// repeats it in red. Later Progress and Information lines are still reported, but the run stays
// failed.
TEST(UsbProcess, OneErrorAmongProgressLinesEndsRedAndFailed) {
    UsbToolResults r;
    Recorder rec;
    for (const char* line :
         {"Information: Ready...", "Information: Erasing", "Progress: 10",
          "Information: Programming", "Progress: 50", "Error: Program failed at 0x100",
          "Progress: 60", "Information: Verifying", "Progress:100"})
        ParseUsbProcessLine(line, r, &rec);
    EXPECT_EQ(r.ProcessPassed, 0);
    EXPECT_EQ(r.LastError, "Program failed at 0x100");
    EXPECT_EQ(rec.calls,
              (Lines{"show:0", "green:Ready...", "text:Erasing", "show:1", "percent:10",
                     "text:Programming", "show:1", "percent:50", "text:Program failed at 0x100",
                     "show:0", "red:Program failed at 0x100", "percent:60", "text:Verifying",
                     "show:1", "percent:100"}));
}

// A warning shows its text uncoloured and hides the progress. "x Progress: 7" still sets 7, so
// Progress is not tied to the start of the line.
TEST(UsbProcess, StepsWithoutErrorPassAndWarningsOnlyShow) {
    UsbToolResults r;
    Recorder rec;
    for (const char* line : {"Information: Blank checking", "Warning: slow chip", "x Progress: 7"})
        ParseUsbProcessLine(line, r, &rec);
    EXPECT_EQ(r.ProcessPassed, 1);
    EXPECT_EQ(rec.calls,
              (Lines{"text:Blank checking", "show:1", "text:slow chip", "show:0", "percent:7"}));
}

// LeadingInteger takes an optional sign and stops at the first non-digit; it fails on an empty
// text or a leading non-digit. TrimBlanks strips spaces and tabs at both ends and keeps inner
// ones.
TEST(Integers, LeadingIntegerAndTrim) {
    long long v = -1;
    EXPECT_TRUE(LeadingInteger("45abc", v));
    EXPECT_EQ(v, 45);
    EXPECT_TRUE(LeadingInteger("-3", v));
    EXPECT_EQ(v, -3);
    EXPECT_FALSE(LeadingInteger("", v));
    EXPECT_FALSE(LeadingInteger("x1", v));
    EXPECT_EQ(TrimBlanks(" \t a b \t"), "a b");
}

}  // namespace
}  // namespace bw
