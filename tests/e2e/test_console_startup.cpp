// The real executable run from a copy of the staged station folder: start-up,
// help, refusals, the settings decipher operation, logging and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/OptionTable.h"
#include "config/EncryptPC1.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

using test::ReadFile;
using test::RunProgram;
using test::StationCopy;
using test::WriteFile;

std::string HelpText(const std::vector<int>& ids) {
    std::string s =
        "\r\n==============================\r\nExample to use command:\r\n"
        "==============================\r\n";
    auto add = [&](const OptionRow& row) {
        s += std::string("\n@ ") + row.description + "\r\nEx. \"burnwright\" " + row.example +
             "\r\n";
    };
    for (int id : ids) {
        // The first row of an identifier (/Help and /h share 0).
        auto first = [id](const OptionRow& row) { return row.id == id; };
        if (auto it = std::find_if(OptionTable.begin(), OptionTable.end(), first);
            it != OptionTable.end())
            add(*it);
        else if (auto rb =
                     std::find_if(ReadBackOptionTable.begin(), ReadBackOptionTable.end(), first);
                 rb != ReadBackOptionTable.end())
            add(*rb);
    }
    return s;
}

class ConsoleRun : public ::testing::Test {
protected:
    test::RunResult Run(std::vector<std::string> args) {
        return RunProgram(station.exe(), args, {{"BURNWRIGHT_TIME_SCALE", "0"}}, station.folder());
    }
    StationCopy station;
};

TEST_F(ConsoleRun, HelpOfWriterModeOneFromTheEncipheredStationSettings) {
    auto r = Run({"/Console", "/h"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "\r\nInformation: Start to console mode. \r\n"
              "\r\nInformation: Start to help mode. \r\n" +
                  HelpText({0,  1,  2,  3,  5,  6,  12, 13, 14, 16, 17,  21, 23,
                            24, 26, 29, 30, 27, 25, 31, 32, 33, 34, 100, 104}));
}

TEST_F(ConsoleRun, HelpOfWriterModeOneFromAPlainSettingsFile) {
    station.UsePlainSettings(1);
    auto r = Run({"/Console", "/h"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "\r\nInformation: Start to console mode. \r\n"
              "\r\nInformation: Start to help mode. \r\n" +
                  HelpText({0,  1,  2,  3,  5,  6,  12, 13, 14, 16, 17,  21, 23,
                            24, 26, 29, 30, 27, 25, 31, 32, 33, 34, 100, 104}));
}

TEST_F(ConsoleRun, HelpOfWriterModeZeroFromAPlainSettingsFile) {
    station.UsePlainSettings(0);
    auto r = Run({"/Console", "/h"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "\r\nInformation: Start to console mode. \r\n"
              "\r\nInformation: Start to help mode. \r\n" +
                  HelpText({0, 1, 2, 3, 7, 8, 9, 10, 11, 26, 25}));
}

TEST_F(ConsoleRun, LowerCaseHelpIsRefusedWithStatusTwo) {
    auto r = Run({"/help"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out,
              "Error: Can't support the param: /help. Please use /h to show how to use it. \r\n");
}

TEST_F(ConsoleRun, RefusedNumberEndsWithStatusTwoAndRunsNothing) {
    auto r = Run({"/Console", "/CFG0:0x1FFFFFFFF", "/DecryptSetting"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("Error: Can't support the value 0x1FFFFFFFF of /CFG0."),
              std::string::npos);
    EXPECT_FALSE(platform::FileExists(station / "burnwright Decode.ini"));
}

TEST_F(ConsoleRun, OperationLinesComeInEraseProgramVerifyOrder) {
    auto r = Run({"/Console", "/Operation:ve"});
    auto erase = r.out.find("Information: Detect the erase operation. \r\n");
    auto verify = r.out.find("Information: Detect the verify operation. \r\n");
    ASSERT_NE(erase, std::string::npos) << r.out;
    ASSERT_NE(verify, std::string::npos);
    EXPECT_LT(erase, verify);
    EXPECT_EQ(r.out.find("program operation"), std::string::npos);
}

TEST_F(ConsoleRun, NothingToRunIsASuccessWithoutLines) {
    auto r = Run({"/Operation:x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

TEST_F(ConsoleRun, DecryptSettingWritesTheDecodedCopyBesideTheSettings) {
    auto r = Run({"/Console", "/DecryptSetting"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Information: Decrypt the UI setting file. \r\n"), std::string::npos);
    EXPECT_EQ(ReadFile(station / "burnwright Decode.ini"),
              ReadFile(std::string(BURNWRIGHT_SOURCE_DIR) + "/data/settings/mode1.ini"));
}

TEST_F(ConsoleRun, DecryptSettingRefusesAPlainFile) {
    station.UsePlainSettings(1);
    auto r = Run({"/Console", "/DecryptSetting"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: Decrypt the UI setting file fail, the file (burnwright.ini) is "
                         "not encrypt. \r\n"),
              std::string::npos);
}

TEST_F(ConsoleRun, MissingSettingsStopStartUp) {
    platform::RemoveFile(station / "burnwright.ini");
    auto r = Run({"/Console", "/h"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error: Loading setting fail, please contact software engineer.\r\n");
}

TEST_F(ConsoleRun, WriterModesTwoAndThreeEndAtOnceAndSaySo) {
    for (int mode : {2, 3}) {
        station.UsePlainSettings(mode);
        auto r = Run({"/Console", "/h"});
        // Nothing runs in these modes: a script must not take that for success.
        EXPECT_EQ(r.status, 2) << mode;
        EXPECT_EQ(r.out,
                  "\r\nInformation: Start to console mode. \r\n"
                  "\r\nInformation: Start to help mode. \r\n"
                  "Error: Writer mode " +
                      std::to_string(mode) +
                      " has no console operations; only writer modes 0 and 1 run from "
                      "the command line. \r\n");
    }
}

TEST_F(ConsoleRun, KaLogCopiesConsoleLinesIntoTheLogAtInfo) {
    WriteFile(station / "KaLog.ini", "[burnwright]\nLevel=3\nType=1\n");
    auto r = Run({"/Console", "/Operation:e"});
    std::string log = ReadFile(station / "burnwright.log");
    EXPECT_NE(log.find("] INFO:\r\nInformation: Start to console mode. \r\n\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("] INFO:Information: Detect the erase operation. \r\n\n"),
              std::string::npos);
    EXPECT_EQ(log.find("TRACE:"), std::string::npos);
}

TEST_F(ConsoleRun, DeviceOptionFindsChipsOfTheDatabase) {
    auto r = Run({"/Console", "/Device:U812H313"});
    EXPECT_NE(r.out.find("Information: Support to detect the chip item U812H313 \r\n"),
              std::string::npos)
        << r.out;
    auto bad = Run({"/Console", "/Device:NOCHIP"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.out.find("Error: Can't support to detect the chip item NOCHIP \r\n"),
              std::string::npos);
}

TEST_F(ConsoleRun, NoArgumentsWithoutAMainWindowFailsClearly) {
    auto r = Run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: The main window is not part of this build"), std::string::npos);
}

}  // namespace
}  // namespace bw
