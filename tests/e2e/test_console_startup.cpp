// The real executable run from a copy of the staged station folder: start-up,
// help, refusals, the settings decipher operation, logging and exit statuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "app/CommandLine.h"
#include "app/JobOperations.h"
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

// The specified entries of a writer mode's help, in order, then /ListChips.
// The help: the given entries, then /ListChips and the job options (the
// read-back entries of writer mode 1 are in its list below).
std::string HelpText(std::vector<int> ids) {
    ids.insert(ids.end(), {kOptionListChips, kOptionListWriters, kOptionWriter, kOptionLog});
    std::string s =
        "\r\n==============================\r\nExample to use command:\r\n"
        "==============================\r\n";
    auto add = [&](const OptionRow& row) {
        if (row.example[0] != '\0')
            s += std::string("\n@ ") + row.description + "\r\nEx. \"burnwright\" " + row.example +
                 "\r\n";
    };
    for (int id : ids)
        add(*FindOptionById(id));
    for (const auto& row : JobOptionTable)
        add(row);
    return s + CommandLine::ManualPageLine();
}

const std::vector<int> kHelpMode0 = {0, 1, 2, 3, 7, 8, 9, 10, 11, 26, 25};
const std::vector<int> kHelpMode1 = {0,  1,  2,  3,  5,  6,   12,  13,           14,
                                     16, 17, 21, 23, 24, 26,  29,  30,           27,
                                     25, 31, 32, 33, 34, 100, 104, kOptionSerial};

// The whole output of "/Console /h".
std::string ConsoleHelpOutput(const std::vector<int>& ids) {
    return "\r\nInformation: Start to console mode. \r\n"
           "\r\nInformation: Start to help mode. \r\n" +
           HelpText(ids);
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
    EXPECT_EQ(r.out, ConsoleHelpOutput(kHelpMode1));
}

TEST_F(ConsoleRun, HelpOfWriterModeOneFromAPlainSettingsFile) {
    station.UsePlainSettings(1);
    auto r = Run({"/Console", "/h"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ConsoleHelpOutput(kHelpMode1));
}

TEST_F(ConsoleRun, HelpOfWriterModeZeroFromAPlainSettingsFile) {
    station.UsePlainSettings(0);
    auto r = Run({"/Console", "/h"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, ConsoleHelpOutput(kHelpMode0));
}

TEST_F(ConsoleRun, LinuxHelpSpellingsShowTheHelpOfTheWriterMode) {
    for (int mode : {0, 1}) {
        station.UsePlainSettings(mode);
        for (const char* spelling : {"--help", "-h"}) {
            auto r = Run({spelling});
            EXPECT_EQ(r.status, 0) << spelling;
            EXPECT_EQ(r.out, "\r\nInformation: Start to help mode. \r\n" +
                                 HelpText(mode == 0 ? kHelpMode0 : kHelpMode1));
        }
    }
}

TEST_F(ConsoleRun, VersionNeedsNoStationFiles) {
    platform::RemoveFile(station / "burnwright.ini");
    platform::RemoveFile(station / "ChipProperty.cfg");
    auto r = Run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "burnwright " BURNWRIGHT_TEST_VERSION "\r\n");
    auto passed = Run({"/Console", "/USBWriterCmd", "--version"});
    EXPECT_NE(passed.out, r.out);  // after a pass-through option it belongs to the writer tool
}

TEST_F(ConsoleRun, ListChipsPrintsTheChipsOfTheWriterMode) {
    struct Row {
        int mode;
        std::vector<std::string> lines;
        const char* absent;
    } rows[] = {
        {1,
         {"Information: Chip item U812H313 Series Enum:0x00900001 (U812 Series, flash 128 KiB) "
          "\r\n",
          "Information: Chip item U812H333 Series Enum:"},
         "U892F4A"},
        {0,
         {"Information: Chip item U892F4A Series Enum:0x00400001 (U892 Series, flash "},
         "U812H313"},
    };
    for (const auto& row : rows) {
        station.UsePlainSettings(row.mode);
        auto r = Run({"/Console", "/ListChips"});
        EXPECT_EQ(r.status, 0) << r.out;
        test::ExpectInOrder(r.out, row.lines);
        EXPECT_EQ(r.out.find(row.absent), std::string::npos);
        // One chip a line, each a complete console line.
        std::string body = r.out.substr(r.out.find("Information: Chip item"));
        size_t lines = 0;
        for (size_t p = body.find("\r\n"); p != std::string::npos; p = body.find("\r\n", p + 2))
            ++lines;
        size_t items = 0;
        for (size_t p = body.find("Chip item"); p != std::string::npos;
             p = body.find("Chip item", p + 1))
            ++items;
        EXPECT_EQ(lines, items);
        EXPECT_GT(items, 1u);
    }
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

// A settings file that cannot be used stops start-up with the message and the
// reason, never a run on default settings (writer mode 0).
TEST_F(ConsoleRun, UnusableSettingsStopStartUpWithTheReason) {
    const std::string ini = station / "burnwright.ini";
    const std::string wenc = ReadFile(ini);
    struct Row {
        const char* name;
        std::function<void()> make;
        std::string reason;
    } rows[] = {
        {"missing", [&] { platform::RemoveFile(ini); }, "does not exist."},
        {"folder", [&] { ::mkdir(ini.c_str(), 0700); }, "is a folder."},
        {"pipe", [&] { ::mkfifo(ini.c_str(), 0600); }, "is not a regular file."},
        {"link loop", [&] { ::symlink("burnwright.ini", ini.c_str()); },
         "cannot be opened: Too many levels of symbolic links."},
        {"binary junk",
         [&] {
             WriteFile(ini, std::string("\x7f"
                                        "ELF\x02\x01\x01\0\0",
                                        9));
         },
         "is neither an enciphered settings file nor an INI text (line 1)."},
        {"text junk",
         [&] { WriteFile(ini, "[DEFAULT_UI_SHOW]\nMode=1\nthis is no settings file\n"); },
         "is neither an enciphered settings file nor an INI text (line 3)."},
        {"damaged container", [&] { WriteFile(ini, wenc.substr(0, wenc.size() / 2)); },
         "cannot be deciphered: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::RemoveFile(ini);
        ::rmdir(ini.c_str());
        ::unlink(ini.c_str());
        row.make();
        auto r = Run({"/Console", "/h"});
        EXPECT_EQ(r.status, 1);
        const std::string head =
            "Error: Loading setting fail, please contact software engineer.\r\n"
            "Error: The settings file \"" +
            ini + "\" " + row.reason;
        EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
        EXPECT_EQ(r.out.find("Start to"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - 2), "\r\n");
    }
    ::rmdir(ini.c_str());
    ::unlink(ini.c_str());
}

// A plain settings file as editors write it: byte order mark, CR LF, '#' comments.
TEST_F(ConsoleRun, PlainSettingsWithByteOrderMarkAndCrLfAreRead) {
    WriteFile(station / "burnwright.ini",
              "\xEF\xBB\xBF# station settings\r\n[DEFAULT_UI_SHOW]\r\nMode=0\r\n");
    auto r = Run({"/Console", "/h"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, ConsoleHelpOutput(kHelpMode0));
}

// A chip database that shows an error lets the run go on, but the process
// does not end with success after it; the file and what is wrong with it are
// named. The database is read by the first operation that needs a chip.
TEST_F(ConsoleRun, ChipDatabaseErrorsMakeTheRunFail) {
    const std::string cfg = station / "ChipProperty.cfg";
    const std::string shown = "Error: The chip database \"" + cfg + "\" ";
    const std::string sound = ReadFile(cfg);
    struct Row {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> lines;
        bool listed;  // chips were listed all the same
    } rows[] = {
        {"speech chip without series",
         [&] {
             WriteFile(station / "chips.ini",
                       "[ICPToolSpeech]\nAvailableChips = {U812H313}\n[U812H313]\nApRomSize = "
                       "131072\nChipPID = 0x00A3131F\nICE_ID = 0x8941\n");
             C_EncryptNewPC1 cipher;
             cipher.EncryptFile(station / "chips.ini", cfg, kStationPassword);
         },
         {"Error: Chip name: U812H313: Chip ID:0x00A3131F, Series Enum:0x00FFFFFF, "
          "FlashSize:0x00020000\r\n"},
         true},
        {"missing database",
         [&] {},
         {"Error: Can't find the chip config!!!\r\nError: Chip Parser Failed!!!\r\n" + shown +
          "does not exist.\r\n"},
         false},
        {"empty database",
         [&] { WriteFile(cfg, ""); },
         {shown + "holds no sections: it is empty or no chip database.\r\n"},
         false},
        {"truncated database",
         [&] { WriteFile(cfg, sound.substr(0, sound.size() / 2)); },
         {"Error: Chip Parser Failed!!!\r\n" + shown + "cannot be used: Unable to decipher "},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::RemoveFile(cfg);
        row.make();
        auto r = Run({"/Console", "/ListChips"});
        EXPECT_EQ(r.status, 1);
        test::ExpectInOrder(r.out, row.lines);
        EXPECT_EQ(r.out.find("Information: Chip item") != std::string::npos, row.listed) << r.out;
    }
}

// Help asks nothing of the chip database, so it is not deciphered for it: a
// station whose database is missing still shows its help, with status 0.
TEST_F(ConsoleRun, HelpNeedsNoChipDatabase) {
    platform::RemoveFile(station / "ChipProperty.cfg");
    auto r = Run({"/Console", "/h"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ConsoleHelpOutput(kHelpMode1));
}

TEST_F(ConsoleRun, WriterModesTwoAndThreeEndAtOnceAndSaySo) {
    for (int mode : {2, 3}) {
        station.UsePlainSettings(mode);
        auto r = Run({"/Console", "/DecryptSetting"});
        // Nothing runs in these modes: a script must not take that for success.
        EXPECT_EQ(r.status, 2) << mode;
        EXPECT_EQ(r.out,
                  "\r\nInformation: Start to console mode. \r\n"
                  "\r\nInformation: Start to decrypt UI setting file. \r\n"
                  "Error: Writer mode " +
                      std::to_string(mode) +
                      " has no console operations; only writer modes 0 and 1 run from "
                      "the command line. \r\n");
    }
}

// Help and the version work in every writer mode; the help of the modes that
// run from the window says so.
TEST_F(ConsoleRun, WriterModesTwoAndThreeHelpSaysTheyRunFromTheWindow) {
    struct Row {
        int mode;
        const char* writer;
    } rows[] = {{2, "the U812 Bank writer"}, {3, "the OTP Bank writer"}};
    for (const auto& row : rows) {
        station.UsePlainSettings(row.mode);
        for (std::vector<std::string> args :
             {std::vector<std::string>{"--help"}, std::vector<std::string>{"/Console", "/h"}}) {
            auto r = Run(args);
            EXPECT_EQ(r.status, 0) << row.mode << " " << args.back() << r.out;
            test::ExpectInOrder(
                r.out, {"Information: Start to help mode. \r\n",
                        "Information: Writer mode " + std::to_string(row.mode) + " (" + row.writer +
                            ") runs from the main window: start burnwright "
                            "without arguments.",
                        CommandLine::ManualPageLine()});
            EXPECT_EQ(r.out.find("Error:"), std::string::npos);
        }
        auto version = Run({"--version"});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, "burnwright " BURNWRIGHT_TEST_VERSION "\r\n");
        // Help with another option is refused as in the other modes.
        EXPECT_EQ(Run({"/Console", "/h", "/DecryptSetting"}).status, 2);
    }
}

TEST_F(ConsoleRun, KaLogCopiesConsoleLinesIntoTheLogAtInfo) {
    WriteFile(station / "KaLog.ini", "[burnwright]\nLevel=3\nType=1\n");
    auto r = Run({"/Console", "/Operation:e"});
    std::string log = ReadFile(station / "burnwright.log");
    // Each line one record: the line end the console line brings ends the
    // record, and no empty line follows (the line that starts with a line
    // break keeps it).
    EXPECT_NE(log.find("] INFO:\r\nInformation: Start to console mode. \n["), std::string::npos)
        << log;
    EXPECT_NE(log.find("] INFO:Information: Detect the erase operation. \n["), std::string::npos);
    EXPECT_EQ(log.find("\n\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("TRACE:"), std::string::npos);
}

// /Log:FILE keeps the run's log in FILE (every record, the console lines
// among them) without KaLog.ini; KaLog.ini's own log stays as it says.
TEST_F(ConsoleRun, LogOptionWritesTheRunsLog) {
    test::TempDir logs;
    const std::string file = logs / "run.log";
    WriteFile(file, "an older run\n");
    auto r = Run({"/Console", "/Device:U812H313", "/Log:" + file});
    const std::string log = ReadFile(file);
    EXPECT_EQ(log.find("an older run"), std::string::npos);
    // Opened before the options are read: their lines are in it.
    EXPECT_NE(log.find("] INFO:Information: Support to detect the chip item U812H313 \n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("] TRACE:"), std::string::npos) << log;
    EXPECT_FALSE(platform::FileExists(station / "burnwright.log"));  // KaLog.ini is off
    EXPECT_EQ(r.out.find("Warning:"), std::string::npos) << r.out;
}

// A log file that cannot be written is said once in a Warning line, and the
// run goes on (here: the chip list, with status 0).
TEST_F(ConsoleRun, ALogFileThatCannotBeWrittenIsSaidOnceAndTheRunGoesOn) {
    struct Row {
        const char* name;
        std::string kaLog;              // KaLog.ini, or empty
        std::vector<std::string> args;  // beside /Console /ListChips
        std::string warning;
    } rows[] = {
        {"/Log in a missing folder",
         "",
         {"/Log:/nonexistent/folder/run.log"},
         "Warning: The log file \"/nonexistent/folder/run.log\" cannot be opened: "},
        {"/Log on a full disk",
         "",
         {"/Log:/dev/full"},
         "Warning: The log file \"/dev/full\" cannot be written: "},
        {"KaLog.ini on a full disk",
         "[burnwright]\nLevel=3\nType=1\nFile=/dev/full\n",
         {},
         "Warning: The log file \"/dev/full\" cannot be written: "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(station / "KaLog.ini", row.kaLog);
        std::vector<std::string> args{"/Console", "/ListChips"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        auto r = Run(args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find(row.warning), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Warning:"), r.out.rfind("Warning:")) << r.out;  // once
        EXPECT_NE(r.out.find("the run goes on without it. \r\n"), std::string::npos);
        EXPECT_NE(r.out.find("Information: Chip item U812H313"), std::string::npos);
    }
}

TEST_F(ConsoleRun, DeviceOptionFindsChipsOfTheDatabase) {
    auto r = Run({"/Console", "/Device:U812H313"});
    EXPECT_NE(r.out.find("Information: Support to detect the chip item U812H313 \r\n"),
              std::string::npos)
        << r.out;
    auto bad = Run({"/Console", "/Device:NOCHIP"});
    EXPECT_EQ(bad.status, 2);
    test::ExpectInOrder(bad.out, {"Error: Can't support to detect the chip item NOCHIP \r\n",
                                  "Information: /Console /ListChips lists the chip items of "
                                  "this writer mode. \r\n"});
}

// The program alone (as the build leaves it in build/bin, or any copy without
// its station files) says where a station folder is and how to make one.
TEST_F(ConsoleRun, AProgramWithoutItsStationFilesSaysWhereTheStationIs) {
    test::TempDir alone;
    std::filesystem::copy_file(station.exe(), alone / "burnwright");
    struct Row {
        const char* name;
        std::string exe;
        std::string hint;
    } rows[] = {
        {"a copy", alone / "burnwright",
         "The build stages one at build/station (cmake --build build --target "
         "burnwright_station)"},
        {"the build's program", test::BinPath("burnwright"),
         std::string("The build staged one at ") + BURNWRIGHT_STATION_DIR + ": run " +
             BURNWRIGHT_STATION_DIR + "/burnwright, or copy that folder."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = RunProgram(row.exe, {"/Console", "/h"}, {}, alone.path());
        EXPECT_EQ(r.status, 1);
        test::ExpectInOrder(
            r.out,
            {"Error: Loading setting fail, please contact software engineer.", "does not exist.",
             "Information: The program runs in a station folder", row.hint});
    }
}

// Without a display (or in a build without the window) a start without
// arguments says why no window came, instead of aborting or hanging.
TEST_F(ConsoleRun, NoArgumentsWithoutADisplayFailsClearly) {
    auto r = RunProgram(station.exe(), {},
                        {{"BURNWRIGHT_TIME_SCALE", "0"},
                         {"DISPLAY", ""},
                         {"WAYLAND_DISPLAY", ""},
                         {"QT_QPA_PLATFORM", ""}},
                        station.folder());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: The main window "), std::string::npos) << r.out << r.err;
}

// The console program carries no window: without arguments it becomes the
// window program beside it, and says so plainly when that is not installed.
TEST_F(ConsoleRun, NoArgumentsWithoutTheWindowProgramNamesIt) {
    std::filesystem::remove(station.folder() + "/burnwright-window");
    auto r = RunProgram(station.exe(), {},
                        {{"BURNWRIGHT_TIME_SCALE", "0"}, {"QT_QPA_PLATFORM", "offscreen"}},
                        station.folder());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: The main window is not part of this build (" + station.folder() +
                         "/burnwright-window is not installed)"),
              std::string::npos)
        << r.out << r.err;
}

// A stop request of the system closes the window like its close button and
// ends the process with 128 + SIGTERM; it must not leave a window that only
// SIGKILL ends. (timeout sends SIGTERM after two seconds and KILL 20 s later;
// --preserve-status hands on the program's own status.)
TEST_F(ConsoleRun, SigtermClosesTheWindow) {
    if (!BURNWRIGHT_TEST_HAS_WINDOW)
        GTEST_SKIP() << "built without the main window";
    auto r = RunProgram("/usr/bin/timeout", {"--preserve-status", "-k", "20", "2", station.exe()},
                        {{"BURNWRIGHT_TIME_SCALE", "0"}, {"QT_QPA_PLATFORM", "offscreen"}},
                        station.folder(), 60000);
    EXPECT_EQ(r.status, 143) << r.out << r.err;
}

// A layout style the window does not have: no window, and the reason.
TEST_F(ConsoleRun, AStyleWithoutAWindowLayoutSaysSo) {
    if (!BURNWRIGHT_TEST_HAS_WINDOW)
        GTEST_SKIP() << "built without the main window";
    station.UsePlainSettings(1, "UIStyle=7");
    auto r = RunProgram(station.exe(), {},
                        {{"BURNWRIGHT_TIME_SCALE", "0"}, {"QT_QPA_PLATFORM", "offscreen"}},
                        station.folder(), 20000);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: The main window has no layout for UIStyle 7 "), std::string::npos)
        << r.out << r.err;
}

}  // namespace
}  // namespace bw
