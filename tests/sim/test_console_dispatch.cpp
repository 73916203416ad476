// The two console dispatchers run exactly one operation, chosen by a fixed
// priority, whatever else the command line asked for.
#include <gtest/gtest.h>

#include <functional>

#include "app/ConsoleOperations.h"
#include "lib/SimBench.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

// A mode of 1 sends the row to RunConsoleIcp and any other value to RunConsoleBank. set turns on
// the flags for the row, result is the expected return value, and firstLine is the expected start
// of the console output.
struct DispatchRow {
    const char* name;
    int mode;
    std::function<void(AppContext&)> set;
    int result;
    const char* firstLine;  // the output starts with this ("" = no output at all)
};
// The case by its name in the test log.
void PrintTo(const DispatchRow& row, std::ostream* os) {
    *os << row.name;
}


class ConsoleDispatch : public ::testing::TestWithParam<DispatchRow> {
protected:
    // The clock scale is set to 0 here, and TearDown puts it back to 1. The bench has no devices,
    // the settings file path does not exist, and the chosen chip's series is not an ICP one, so
    // chip-specific branches report that they cannot support it.
    void SetUp() override {
        platform::Clock::SetScale(0);
        std::string why;
        ASSERT_TRUE(sim::SimBench::Init(dir / "bench", &why)) << why;  // no devices
        bench = sim::SimBench::Open(dir / "bench", &why);
        ctx.buses = bench->buses();
        ctx.console = &console;
        ctx.prompt = &prompt;
        ctx.settings.Paths =
            StationPaths::ForExecutable(std::string(BURNWRIGHT_STATION_DIR) + "/burnwright");
        ctx.settings.Paths.settingsFile = dir / "missing.ini";
        ctx.settings.Paths.storeFolder = dir / "store/";
        ctx.settings.CurrentChip.ChipName = "P27333SD";
        ctx.settings.CurrentChip.SeriesEnum = 0x00100001;  // not an ICP chip
        ctx.request.Console = 1;
    }
    void TearDown() override { platform::Clock::SetScale(1); }

    test::TempDir dir;
    std::unique_ptr<sim::SimBench> bench;
    CapturingConsoleSink console;
    RecordingPrompt prompt;
    AppContext ctx;
};

// Each row turns on several requests, and only the highest-priority one may show in the output.
// rfind at position 0 returning 0 means the output starts with firstLine.
TEST_P(ConsoleDispatch, RunsTheFirstOperationWhoseConditionHolds) {
    const auto& row = GetParam();
    ctx.settings.Mode = row.mode;
    row.set(ctx);
    int result = row.mode == 1 ? RunConsoleIcp(ctx) : RunConsoleBank(ctx);
    EXPECT_EQ(result, row.result);
    std::string out = console.text();
    if (*row.firstLine == '\0')
        EXPECT_EQ(out, "");
    else
        EXPECT_EQ(out.rfind(row.firstLine, 0), 0u) << out;
}

// Erase and program are enabled together so that the condition for the operation branch holds.
void Epv(AppContext& c) {
    c.settings.EraseEnabled = c.settings.ProgramEnabled = 1;
}

INSTANTIATE_TEST_SUITE_P(
    Priority, ConsoleDispatch,
    ::testing::Values(
        DispatchRow{"HelpBeforeEverything", 1,
                    [](AppContext& c) {
                        // Help is set along with device, free run and the operation, and it wins
                        // with a return of 1.
                        c.request.Help = c.request.DeviceGiven = c.request.PureRun = 1;
                        Epv(c);
                    },
                    1, "\r\n==============================\r\nExample to use command:"},
        DispatchRow{"DeviceCheckBeforeFreeRun", 1,
                    [](AppContext& c) { c.request.DeviceGiven = c.request.PureRun = 1; }, 0,
                    "Error: Can't support check device for this chip \r\n"
                    "Information: Terminated to check connection... \r\n"},
        DispatchRow{"FreeRunBeforeTheOperation", 1,
                    [](AppContext& c) {
                        c.request.PureRun = 1;
                        Epv(c);
                    },
                    0, "Error: Can't support free run function for this chip \r\n"},
        DispatchRow{"OperationBeforeSpeechCommands", 1,
                    [](AppContext& c) {
                        Epv(c);
                        c.request.SpeechCmdTwoWire = 1;
                    },
                    0, "Information: Start to do operation... \r\n"},
        DispatchRow{"TwoWireBeforeOneWire", 1,
                    [](AppContext& c) {
                        // Both speech flags are set, plus decrypt. The two-wire branch runs first
                        // and fails its size check, shown as (3, 2), so one-wire and decrypt are
                        // never reached.
                        c.request.SpeechCmdTwoWire = c.request.SpeechCmdOneWire = 1;
                        c.request.DecryptSetting = 1;
                        // SET_VOL needs 3 bytes on the two wires; F0 is a
                        // one-wire command of 2.
                        c.request.CommandBytes[0] = 0xF0;
                        c.request.CommandLength = 2;
                    },
                    0, "Error: UZW command send size no match on SET_VOL(3, 2) ... \r\n"},
        DispatchRow{"DecryptBeforeExternalWriters", 1,
                    [](AppContext& c) { c.request.DecryptSetting = c.request.UsbWriterCmd = 1; }, 0,
                    "Error: Decrypt the UI setting file fail, file is not exist on "},
        DispatchRow{"ExternalWritersBeforeTestScript", 1,
                    [](AppContext& c) {
                        // The missing folder makes the OTP writer lookup fail with the searched
                        // path in the message, which shows the writer branch ran before the test
                        // script.
                        c.request.OtpWriterCmd = c.request.TestScript = 1;
                        c.settings.Paths.exeFolder = "/nonexistent";
                    },
                    0,
                    "Error: The OTP writer program is missing: it was looked for at "
                    "/nonexistent/OTP_Writer/OTPWriter \r\n"},
        DispatchRow{"TestScriptBeforeUserData", 1,
                    [](AppContext& c) {
                        // The missing script file is reported first, so user data is never loaded.
                        c.request.TestScript = c.request.LoadUserData = 1;
                        c.request.InputFile = "/nonexistent/script.txt";
                    },
                    0, "Error: No such file or directory \r\n"},
        DispatchRow{"NothingToRun", 1, [](AppContext&) {}, 1, ""},
        DispatchRow{"BankHelpFirst", 0,
                    [](AppContext& c) {
                        // In bank mode, help also comes first and returns 1. The output starts
                        // with the separator but not with the ICP example text.
                        c.request.Help = 1;
                        Epv(c);
                    },
                    1, "\r\n==============================\r\n"},
        DispatchRow{"BankOperationBeforeDecrypt", 0,
                    [](AppContext& c) {
                        // In bank mode the operation branch answers, so decrypt is not run. A row
                        // with free run alone runs nothing, gives no output and returns 1.
                        Epv(c);
                        c.request.DecryptSetting = 1;
                    },
                    0, "Information: Terminated Please use the /Device to set the chip item. \r\n"},
        DispatchRow{"BankDecrypt", 0, [](AppContext& c) { c.request.DecryptSetting = 1; }, 0,
                    "Error: Decrypt the UI setting file fail, file is not exist on "},
        DispatchRow{"BankNothingToRun", 0, [](AppContext& c) { c.request.PureRun = 1; }, 1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bw
