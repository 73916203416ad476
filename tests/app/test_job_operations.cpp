// The console's job options: their lines, the requests refused before
// anything runs, and export and import through the dispatchers of both
// writer modes.
#include <gtest/gtest.h>

#include <csignal>

#include "app/CommandLine.h"
#include "app/ConsoleOperations.h"
#include "app/JobOperations.h"
#include "config/job/ExportPackage.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"
#include "support/JobFixture.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteFile;

// Fixture for every test here and for JobStop: an AppContext that writes to a captured console and
// a recording prompt, the test chip list, station folders inside a temporary directory, and a
// saved job at project for chip U803K whose flash image is aprom.bin.
class JobOperationsTest : public ::testing::Test {
protected:
    JobOperationsTest() {
        ctx.console = &console;
        ctx.prompt = &prompt;
        ctx.chips = test::JobChips();
        // Station paths are derived from an executable path inside dir, and the store and import
        // folders are then pointed into dir as well, so exports and imports in these tests stay
        // under the temporary directory.
        ctx.settings.Paths = StationPaths::ForExecutable(dir / "burnwright");
        ctx.settings.Paths.storeFolder = dir / "store/";
        ctx.settings.Paths.importFolder = dir / "import/";
        // Only the store folder is created here; the import round trip below expects the images
        // beside the project file, not in the import folder.
        platform::MakeDirectories(ctx.settings.Paths.storeFolder);
        WriteFile(dir / "aprom.bin", "APROM image");
        Job job = test::JobFor(ctx.chips, "U803K");
        // The flash slot names aprom.bin, which is written just above, so the saved job starts out
        // naming an image that exists; tests that delete that file use this to provoke
        // missing-image errors.
        job.images[kSlotFlash] = {{dir / "aprom.bin"}, true};
        // Writes the job as job.ini; every test that passes /Project:project reads this file
        // unless it overwrites it first.
        SaveProject(project, job);
    }
    // Parses, checks and runs like the application: 0, 1 or 2 as the exit status.
    int Run(std::vector<std::string> args, int mode = 0) {
        // Cleared first so that out() holds only the lines of this run, not those of an earlier
        // Run in the same test.
        console.clear();
        ctx.settings.Mode = mode;
        // The stages run in the application's order and stop at the first failure: a parse result
        // of 0, a saved job that cannot be applied, or a refused request all give status 2, and in
        // those cases no dispatcher runs.
        if (CommandLine(ctx).ParseCommandLine(args) == 0 || !ApplySavedJob(ctx) ||
            !CheckConsoleRequest(ctx))
            return 2;
        // Mode 1 dispatches to RunConsoleIcp and any other mode to RunConsoleBank; a dispatcher
        // result of 1 becomes exit status 0 and any other result becomes 1, so a failing accepted
        // request yields 1, not 2.
        return (mode == 1 ? RunConsoleIcp(ctx) : RunConsoleBank(ctx)) == 1 ? 0 : 1;
    }
    std::string out() const { return console.text(); }

    // Declared before project and package because members initialize in declaration order and both
    // paths are built from dir.
    TempDir dir;
    std::string project = dir / "job.ini";
    std::string package = dir / "job.exp";
    CapturingConsoleSink console;
    RecordingPrompt prompt;
    AppContext ctx;
};

TEST_F(JobOperationsTest, OptionsAndTheirLines) {
    ASSERT_EQ(Run({"/Console", "/Project:\"" + project + "\"", "/Export:" + package}), 0) << out();
    // Each value is echoed as it is read, before the export's success line.
    test::ExpectInOrder(out(), {"Information: Get project file :" + project + " \r\n",
                                "Information: Get export file :" + package + " \r\n",
                                "Information: Export All Data Success. \r\n"});
    EXPECT_EQ(ctx.request.ProjectFile, project);  // quotes removed

    // The import file does not exist, so the request is refused with 2 after its value is echoed;
    // the output is exactly those two lines.
    EXPECT_EQ(Run({"/Import:" + dir / "none.exp", "/Project:" + project}), 2);
    EXPECT_EQ(out(), "Information: Get import file :" + dir / "none.exp" + " \r\n" +
                         "Error: Can't find the file " + dir / "none.exp" + " \r\n");
    // An empty value is refused by parsing itself; the empty value leaves two spaces between
    // "value" and "of" in the message.
    EXPECT_EQ(Run({"/Export:"}), 2);
    EXPECT_EQ(out(),
              "Error: Can't support the value  of /Export. Please use /h to show how to use it. "
              "\r\n");
}

TEST_F(JobOperationsTest, RequestsThatCannotRunAreRefused) {
    // The package exists, so the /Import rows are refused for the missing project option rather
    // than for a missing import file; its content also shows whether any run wrote to it.
    WriteFile(package, "not looked at");
    struct Row {
        std::vector<std::string> args;
        const char* error;
    } rows[] = {
        {{"/Export:" + package},
         "/Export needs the project file: give it with /Project:<file.ini>."},
        {{"/Import:" + package},
         "/Import needs the project file: give it with /Project:<file.ini>."},
        {{"/Project:" + project},
         "/Project is used with /Export, /Import or /Operation; nothing would be done."},
        {{"/Export:" + package, "/Import:" + package, "/Project:" + project},
         "/Export and /Import cannot run together: give one of them."},
        {{"/Operation:e", "/Export:" + package, "/Project:" + project},
         "/Export runs alone: leave out /Operation."},
        {{"/Export:" + package, "/Project:" + dir / "none.ini"}, "Can't find the project file "},
    };
    for (const Row& r : rows) {
        for (int mode : {0, 1}) {
            EXPECT_EQ(Run(r.args, mode), 2) << r.error;
            // Found as a substring, so the last row matches whatever path follows its prefix.
            EXPECT_NE(out().find(std::string("Error: ") + r.error), std::string::npos) << out();
        }
    }
    // Twelve refused runs, six rows in two modes, left the package as it was written.
    EXPECT_EQ(test::ReadFile(package), "not looked at");
}

TEST_F(JobOperationsTest, ExportAndImportInBothWriterModes) {
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        // Removed at the start of each mode so the export of mode 1 does not find the package left
        // by mode 0.
        platform::RemoveFile(package);
        ASSERT_EQ(Run({"/Console", "/Project:" + project, "/Export:" + package}, mode), 0) << out();

        // The imported project goes to a new file, and its images are expected in a folder named
        // after it with ".images" appended.
        const std::string imported = dir / "imported.ini";
        ASSERT_EQ(Run({"/Console", "/Import:" + package, "/Project:" + imported}, mode), 0)
            << out();
        test::ExpectInOrder(
            out(), {"Information: All Data Import Success. \r\n",
                    "Information: The project file of chip U803K is on \"" + imported + "\" \r\n",
                    "Information: Its images are in \"" + imported + ".images\" \r\n"});
        Job original, moved;
        ASSERT_TRUE(LoadProject(project, ctx.chips, original).ok);
        ASSERT_TRUE(LoadProject(imported, ctx.chips, moved).ok);
        EXPECT_EQ(moved.chip, original.chip);
        EXPECT_EQ(moved.words, original.words);
        // Kept beside the project file, not in the shared import folder.
        EXPECT_EQ(moved.images[kSlotFlash].current(), imported + ".images/TempAPROM.bin");
        EXPECT_EQ(ReadBytes(moved.images[kSlotFlash].current()), ReadBytes(dir / "aprom.bin"));
    }
}

// A saved job names the chip, the images and the words: the options that
// would name them too are refused, so none is silently ignored.
TEST_F(JobOperationsTest, ASavedJobRefusesWhatItNamesItself) {
    struct Row {
        int mode;
        std::string option;
    } rows[] = {{1, "/FlashFile:" + dir / "aprom.bin"},
                {1, "/SPIFlashFile:" + dir / "aprom.bin"},
                {0, "/APROMFile:" + dir / "aprom.bin"},
                {0, "/Device:U803K"},
                {0, "/CFG0:0xFFFFFFFF"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        EXPECT_EQ(Run({"/Console", "/Project:" + project, "/Operation:pv", row.option}, row.mode),
                  2);
        // The option name is the text before the first colon, e.g. "/CFG0:0xFFFFFFFF" gives
        // "/CFG0", which starts the expected refusal.
        const std::string name = row.option.substr(0, row.option.find(':'));
        EXPECT_NE(out().find("Error: " + name +
                             " would be ignored: the saved job (/Project with /Operation) does "
                             "not use it."),
                  std::string::npos)
            << out();
    }
    // A saved job that is not there, or names an image that is not there.
    EXPECT_EQ(Run({"/Console", "/Project:" + dir / "none.ini", "/Operation:pv"}, 1), 2);
    EXPECT_NE(out().find("Error: Can't find the file on \"" + dir / "none.ini" + "\" \r\n"),
              std::string::npos)
        << out();
    // With aprom.bin gone, the saved job names a missing image, and the request is refused with 2
    // before the operation runs.
    platform::RemoveFile(dir / "aprom.bin");
    EXPECT_EQ(Run({"/Console", "/Project:" + project, "/Operation:pv"}, 1), 2);
    EXPECT_NE(out().find("Error: Can't find the file on \"" + dir / "aprom.bin" + "\" \r\n"),
              std::string::npos)
        << out();
}

TEST_F(JobOperationsTest, FailuresEndWithTheirTextAndStatusOne) {
    // Unlike the saved-job run above, an export whose image is missing is not refused early: it
    // fails with 1 and writes no package.
    platform::RemoveFile(dir / "aprom.bin");
    EXPECT_EQ(Run({"/Project:" + project, "/Export:" + package}), 1);
    EXPECT_NE(out().find("Error: APROM File is not exist. \r\n"), std::string::npos) << out();
    EXPECT_FALSE(platform::FileExists(package));

    // A package of 200 'x' bytes has no valid signature; the mode 1 import fails and creates no
    // project file.
    WriteFile(package, std::string(200, 'x'));
    EXPECT_EQ(Run({"/Import:" + package, "/Project:" + dir / "out.ini"}, 1), 1);
    EXPECT_NE(out().find("Error: Signature is no match!!! \r\n"), std::string::npos) << out();
    EXPECT_FALSE(platform::FileExists(dir / "out.ini"));

    // A chip the station does not know.
    WriteFile(project, "[CHIP_INFO]\nChip_Name=U999\n");
    EXPECT_EQ(Run({"/Project:" + project, "/Export:" + package}), 1);
    EXPECT_NE(out().find("Error: The Chip U999 is not support. \r\n"), std::string::npos);
}

// A file name can hold a line break; echoed raw it would end the line and
// forge the next one. Every value is echoed escaped.
TEST_F(JobOperationsTest, ValuesCannotForgeConsoleLines) {
    const std::string forged = "\r\nInformation: All Process Success...\r\n";
    // Each odd path puts the forged text inside a file name, so every echo of that value carries
    // it.
    const std::string oddProject = dir / ("job" + forged + ".ini");
    const std::string oddPackage = dir / ("job" + forged + ".exp");
    const std::string oddImported = dir / ("imported" + forged + ".ini");
    // The odd project gets a copy of job.ini, so the export row runs a real job and succeeds.
    WriteFile(oddProject, test::ReadFile(project));
    struct Row {
        const char* name;
        std::vector<std::string> args;
        // A status of -1 marks a row that is only parsed; the /Upload row with /Help goes through
        // no checks and no dispatch.
        int status;
    } rows[] = {
        {"Export", {"/Console", "/Project:" + oddProject, "/Export:" + oddPackage}, 0},
        // Refused (a project file cannot name its images folder by such a
        // name), but echoed escaped all the same.
        {"Import", {"/Console", "/Import:" + oddPackage, "/Project:" + oddImported}, 1},
        {"MissingImport", {"/Console", "/Import:" + dir / ("none" + forged), "/Project:x"}, 2},
        {"MissingProject", {"/Console", "/Project:" + dir / ("none" + forged), "/Export:x"}, 2},
        {"UploadFile", {"/Console", "/Upload:" + dir / ("back" + forged), "/Help"}, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.status >= 0) {
            EXPECT_EQ(Run(row.args, 1), row.status) << out();
        } else {
            // Repeats the first steps of Run by hand: clear the console, pick mode 1, then parse,
            // which must return 1.
            console.clear();
            ctx.settings.Mode = 1;
            EXPECT_EQ(CommandLine(ctx).ParseCommandLine(row.args), 1);
        }
        const std::string text = out();
        // No line break is followed by the forged text, so no value started a line of its own.
        EXPECT_EQ(text.find("\nInformation: All Process Success"), std::string::npos) << text;
        // The escaped form, with a literal backslash-r and backslash-n, is present, so the value
        // was still echoed.
        EXPECT_NE(text.find("\\r\\nInformation: All Process Success...\\r\\n"), std::string::npos)
            << text;
    }
}

// A stop signal that came before the target is replaced: the target stays as
// it was and the operation says nothing more (the stop's own line and status
// follow from the application).
struct StopRow {
    const char* name;
    // Picks the import run instead of the export run.
    bool import;
};

void PrintTo(const StopRow& row, std::ostream* os) {
    *os << row.name;
}

class JobStop : public JobOperationsTest, public ::testing::WithParamInterface<StopRow> {
protected:
    // Resets the stop signals after each case, since each case simulates SIGTERM before its run.
    ~JobStop() override { platform::StopSignals::Reset(); }
};

TEST_P(JobStop, LeavesTheTargetAndWritesNoFurtherLine) {
    // An export made before any stop gives the import case a valid package to read.
    ASSERT_EQ(Run({"/Console", "/Project:" + project, "/Export:" + package}), 0) << out();
    // The target is the file the run would write: imported.ini for the import, and the package for
    // the export.
    const std::string target = GetParam().import ? dir / "imported.ini" : package;
    WriteFile(target, "the earlier target");
    // The stop is simulated before Run, so the operation meets it before it replaces the target.
    platform::StopSignals::Simulate(SIGTERM);
    const std::vector<std::string> args =
        GetParam().import ? std::vector<std::string>{"/Import:" + package, "/Project:" + target}
                          : std::vector<std::string>{"/Project:" + project, "/Export:" + target};
    // The stopped run passes the request checks and ends with status 1; the following checks show
    // that the target was kept and that no Success or Error line was written.
    EXPECT_EQ(Run(args), 1);
    EXPECT_EQ(test::ReadFile(target), "the earlier target");
    EXPECT_EQ(out().find("Success"), std::string::npos) << out();
    EXPECT_EQ(out().find("Error:"), std::string::npos) << out();
}

INSTANTIATE_TEST_SUITE_P(Operations, JobStop,
                         ::testing::Values(StopRow{"Export", false}, StopRow{"Import", true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(JobOperationsTest, AFileThatIsNotAProjectIsNotExported) {
    std::string bytes;
    for (int i = 0; i < 512; ++i)
        bytes += static_cast<char>((i * 131 + 7) & 0xFF);
    WriteFile(project, bytes);
    EXPECT_EQ(Run({"/Project:" + project, "/Export:" + package}), 1);
    EXPECT_NE(out().find("Error: " + project + " is not a project file: line 1 is not INI text."),
              std::string::npos)
        << out();
    EXPECT_EQ(out().find("Success"), std::string::npos) << out();
    EXPECT_FALSE(platform::FileExists(package));
}

}  // namespace
}  // namespace bw
