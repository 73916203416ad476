// burnwright-report run as a line engineer runs it: text on standard output,
// the HTML page on request, the exit status telling what happened.
#include <gtest/gtest.h>

#include "records/RecordStore.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

using records::RunRecord;
using records::RunResult;

constexpr int64_t kMonday = 1735516800000;  // 2024-12-30 00:00 UTC

class ReportProgram : public ::testing::Test {
protected:
    // The store is filled in this process before the program under test opens the same SQLite
    // file.
    void SetUp() override {
        std::string error;
        auto store = records::OpenRecordStore({records::StoreLocation::Kind::Sqlite, path, false},
                                              {}, &error);
        ASSERT_TRUE(store) << error;
        // Two days: three runs on Monday (one failed), one on Tuesday.
        const int64_t starts[] = {kMonday + 9 * 3600000, kMonday + 10 * 3600000,
                                  kMonday + 11 * 3600000, kMonday + 33 * 3600000};
        for (int i = 0; i < 4; ++i) {
            RunRecord run;
            run.startUtcMs = starts[i];
            run.endUtcMs = run.startUtcMs + 4000;
            run.durationMs = 4000;
            run.host = i == 3 ? "line-b" : "line-a";
            run.station = "/opt/station";
            // i % 2 switches the port between "usb 1-1" and "usb 1-2", which gives the per-writer
            // section two writers.
            run.writerPort = "usb 1-" + std::to_string(1 + i % 2);
            run.chip = "U812H313";
            run.job = "Remote v2";
            // Only the second run, the one at 10:00 on the Monday, fails, and its failing step is
            // the text the report must list.
            run.result = i == 1 ? RunResult::Failed : RunResult::Passed;
            run.failingStep = i == 1 ? "Verifying Increase Number Fail!!!" : "";
            uint32_t number = 0;
            // Each run takes a number from the "remote" series, which starts at 0x18000000, and
            // the number is stored with the run.
            ASSERT_TRUE(
                store->TakeSerial("remote", 0x18000000, run.host, run.station, &number, &error))
                << error;
            run.serialSeries = "remote";
            run.serial = number;
            ASSERT_TRUE(store->Record(run, nullptr, &error)) << error;
        }
    }

    test::RunResult Report(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env = {}) {
        return test::RunProgram(test::BinPath("burnwright-report"), args, env, "", 60000);
    }

    // dir is declared before path, so it is built first; swapping the two would build path from a
    // TempDir not yet constructed.
    test::TempDir dir;
    std::string path = dir / "records.db";
};

TEST_F(ReportProgram, PrintsTheReportAndWritesItsPage) {
    const std::string page = dir / "report.html";
    // --serials adds the serial-number sections, and --html writes the page whose path the text
    // ends with.
    const test::RunResult run = Report({"--store", path, "--html", page, "--serials"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The series row 4, 3, 1, 0 matches four runs with three passed and one failed; ExpectInOrder
    // lets other lines stand between the expected ones.
    test::ExpectInOrder(
        run.out,
        {"Production records of " + path, "Runs: 4, passed 3, failed 1, stopped 0, yield 75.0 %",
         "Yield per job", "Remote v2", "Yield per day (UTC)", "2024-12-30", "2024-12-31",
         "Yield per writer", "Failing steps", "Verifying Increase Number Fail!!!", "Serial numbers",
         "remote       4     3        1     0", "Serial numbers one by one", "0x18000001  spoiled",
         "The report page is " + page});
    const std::string html = test::ReadFile(page);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("<svg"), std::string::npos);
    EXPECT_NE(html.find("0x18000003"), std::string::npos);
}

TEST_F(ReportProgram, TakesOnlyTheRunsOfTheRange) {
    const test::RunResult run =
        Report({"--store", path, "--from", "2024-12-30 10:00", "--to", "2024-12-30"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Range: from 2024-12-30 10:00 to 2024-12-31 00:00 (UTC)"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Runs: 2, passed 1, failed 1"), std::string::npos) << run.out;
}

TEST_F(ReportProgram, FindsTheStoreInTheEnvironmentUnlessTheCommandLineNamesOne) {
    test::RunResult run = Report({}, {{"BURNWRIGHT_RECORDS", path}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Runs: 4,"), std::string::npos) << run.out;
    // The environment names a file that does not exist, yet the run succeeds, so --store takes
    // precedence over BURNWRIGHT_RECORDS.
    run = Report({"--store", path}, {{"BURNWRIGHT_RECORDS", dir / "other.db"}});
    EXPECT_EQ(run.status, 0) << run.err;
}

// Status 2 marks a command line the program refuses and 1 a store it cannot open; said only has to
// occur somewhere in standard error.
struct RefusalRow {
    const char* name;
    std::vector<std::string> args;  // %d: the test's folder
    int status;
    std::string said;  // on standard error
};
// The case by its name in the test log.
void PrintTo(const RefusalRow& row, std::ostream* os) {
    *os << row.name;
}


class ReportRefusals : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(ReportRefusals, EndWithTheirStatusAndOneLine) {
    test::TempDir dir;
    std::vector<std::string> args;
    for (std::string arg : GetParam().args) {
        // Only the first "%d" in each argument, and in the expected text, is replaced by the
        // folder.
        if (const size_t at = arg.find("%d"); at != std::string::npos)
            arg.replace(at, 2, dir.path());
        args.push_back(arg);
    }
    const test::RunResult run =
        test::RunProgram(test::BinPath("burnwright-report"), args, {}, "", 60000);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    std::string said = GetParam().said;
    if (const size_t at = said.find("%d"); at != std::string::npos)
        said.replace(at, 2, dir.path());
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    // The password in the server address must appear in neither stream; the expected message shows
    // it as ***.
    EXPECT_EQ((run.out + run.err).find("s3cret"), std::string::npos);
}

// In ServerNotThere, a host given as a folder path is taken by PostgreSQL clients as a socket
// folder; the fresh temporary folder has no server socket, so the connection fails with no network
// traffic.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportRefusals,
    ::testing::Values(
        RefusalRow{"UnknownArgument", {"--color"}, 2, "unknown argument \"--color\""},
        RefusalRow{"TimeNotUnderstood",
                   {"--from", "30.12.2024"},
                   2,
                   "--from takes YYYY-MM-DD or YYYY-MM-DD HH:MM[:SS], not \"30.12.2024\""},
        RefusalRow{"RangeBackwards",
                   {"--from", "2025-01-02", "--to", "2025-01-01"},
                   2,
                   "--from must come before --to"},
        RefusalRow{"NoSuchFile",
                   {"--store", "%d/none.db"},
                   1,
                   "Error: Cannot open the production records: the records store %d/none.db "
                   "cannot be opened (there is no such file)\n"},
        RefusalRow{"ServerNotThere",
                   {"--store", "postgresql://line:s3cret@/records?host=%d"},
                   1,
                   "Error: Cannot open the production records: the records server "
                   "postgresql://line:***@/records?host=%d cannot be reached ("}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReportProgram, APageThatCannotBeWrittenFailsTheRun) {
    // The page's folder does not exist and is not created, so writing fails and the run exits 1.
    const test::RunResult run = Report({"--store", path, "--html", dir / "no/such/page.html"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Error: Cannot write the report page " + (dir / "no/such/page.html")),
              std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace bw
