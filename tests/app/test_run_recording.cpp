// How a console run's end becomes its record: the page's verdict and the
// process's status together decide the result, the failing step and the
// serial number's state; a run that never began, or whose number could not
// be taken, leaves no record.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/RunRecording.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

// One way a run can end. The page's verdict and step and the process's status and last Error line
// are the inputs. The record's result, failing step and serial state are expected from them.
struct FinishRow {
    const char* name;
    bool pagePassed;
    bool pageStopped;
    const char* pageStep;   // the page's failing step
    int status;             // the process's status
    const char* otherwise;  // the last Error line of the process
    records::RunResult result;
    const char* step;  // the failing step recorded
    records::SerialState serial;
};
// The case by its name in the test log.
void PrintTo(const FinishRow& row, std::ostream* os) {
    *os << row.name;
}

// Each case gets a fresh temporary directory. The SQLite record store and the station's executable
// folder both point inside it, so no case sees another's records.
class RunRecordingFinish : public ::testing::TestWithParam<FinishRow> {
protected:
    RunRecordingFinish() {
        settings.RecordsStore = dir / "records.db";
        settings.Paths.exeFolder = dir / "station";
    }
    // Reads back every run in the store with an empty filter. If the store cannot be opened, a
    // failure is recorded and an empty list is returned.
    std::vector<records::RunRecord> Runs() {
        std::string error;
        auto store = records::OpenRecordStore(
            {records::StoreLocation::Kind::Sqlite, dir / "records.db", false}, {}, &error);
        EXPECT_TRUE(store) << error;
        std::vector<records::RunRecord> runs;
        if (store) {
            EXPECT_TRUE(store->ForEachRun(
                {}, [&](const records::RunRecord& r) { runs.push_back(r); }, &error));
        }
        return runs;
    }
    test::TempDir dir;
    UiSettings settings;
};

// The calls follow the order a console run uses: RunBegins, TakeSerial, WriterOpened, RunEnds,
// then Finish. Only Finish, which knows the exit status, writes the record.
TEST_P(RunRecordingFinish, ThePagesVerdictAndTheStatusDecideTheRecord) {
    const FinishRow& row = GetParam();
    RunRecording recording(settings);
    std::string error;
    ASSERT_TRUE(
        recording.RunBegins({"ICP", "U812H313", "erase,program,verify,serial", "job.obj"}, &error))
        << error;
    uint32_t number = 0;
    // 0x40 is the start given for this series; because the series is new, the number taken is 0x40
    // itself.
    ASSERT_TRUE(recording.TakeSerial(0x40, &number, &error)) << error;
    EXPECT_EQ(number, 0x40u) << "a new series of the chip's name starts where it is told";
    recording.WriterOpened({"ICP dongle", "usb 1-2", "01.00.00.07"});
    // RunEnds only holds the page's verdict. The store has no run yet, and pending() stays true
    // until Finish.
    EXPECT_TRUE(recording.RunEnds(row.pagePassed, row.pageStopped, row.pageStep, &error));
    EXPECT_TRUE(Runs().empty()) << "a console run is written once its status is known";
    ASSERT_TRUE(recording.pending());
    ASSERT_TRUE(recording.Finish(row.status, row.otherwise, &error)) << error;
    EXPECT_FALSE(recording.pending());

    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].result, row.result);
    EXPECT_EQ(runs[0].failingStep, row.step);
    EXPECT_EQ(runs[0].exitStatus, row.status);
    EXPECT_EQ(runs[0].serialSeries, "U812H313");
    EXPECT_EQ(runs[0].writerPort, "usb 1-2");
    // A console run has no window session, so the session field stays empty.
    EXPECT_EQ(runs[0].session, "") << "no window";
    // The serial taken earlier must appear exactly once, in the state that the run's end gave it:
    // Used on a pass, Spoiled otherwise.
    auto store = records::OpenRecordStore(
        {records::StoreLocation::Kind::Sqlite, dir / "records.db", false}, {}, &error);
    ASSERT_TRUE(store) << error;
    std::vector<records::SerialEntry> serials;
    ASSERT_TRUE(store->ForEachSerial(
        {}, [&](const records::SerialEntry& e) { serials.push_back(e); }, &error));
    ASSERT_EQ(serials.size(), 1u);
    EXPECT_EQ(serials[0].state, row.serial);
}

using R = records::RunResult;
using S = records::SerialState;
// In these rows a zero status with a passing page gives Passed. Status 1 gives Failed, with the
// page's step as the failing step when it has one; otherwise the process's Error line is used.
// Status 130 (128 + SIGINT's 2) and status 143 (128 + SIGTERM's 15) give Stopped while keeping the
// page's step, even when the page had reported a failure.
INSTANTIATE_TEST_SUITE_P(
    Ends, RunRecordingFinish,
    ::testing::Values(FinishRow{"Passed", true, false, "", 0, "", R::Passed, "", S::Used},
                      FinishRow{"AStepFailed", false, false, "Flash Verifying Fail!!!", 1,
                                "Flash Verifying Fail!!!", R::Failed, "Flash Verifying Fail!!!",
                                S::Spoiled},
                      FinishRow{"ThePagePassedButTheProcessDidNot", true, false, "", 1,
                                "The SPI flash file \"spi.bin\" was not written.", R::Failed,
                                "The SPI flash file \"spi.bin\" was not written.", S::Spoiled},
                      FinishRow{"StoppedBySigint", false, true, "Exist external interrupt", 130,
                                "Stopped by SIGINT (Ctrl-C).", R::Stopped,
                                "Exist external interrupt", S::Spoiled},
                      FinishRow{"SigtermDuringAStepThatThenFailed", false, false, "UploadICP Fail",
                                143, "Stopped by SIGTERM.", R::Stopped, "UploadICP Fail",
                                S::Spoiled}),
    [](const auto& info) { return std::string(info.param.name); });

// With nothing begun, Finish still succeeds but writes nothing, and the store file is never
// created.
TEST_F(RunRecordingFinish, ARunThatNeverBeganLeavesNoRecord) {
    RunRecording recording(settings);
    std::string error;
    EXPECT_FALSE(recording.pending());
    EXPECT_TRUE(recording.Finish(1, "Can't find chip item name from object...", &error));
    EXPECT_FALSE(std::filesystem::exists(dir / "records.db")) << "not even opened";
}

// With Store=Off, RunBegins, RunEnds and Finish all still succeed. TakeSerial alone refuses, and
// its text names both ways the records are switched off. No store file appears.
TEST_F(RunRecordingFinish, WithTheRecordsOffNothingIsKeptAndNoNumberIsTaken) {
    settings.RecordsStore = "Off";
    RunRecording recording(settings);
    EXPECT_TRUE(recording.off());
    std::string error;
    ASSERT_TRUE(recording.RunBegins({"ICP", "U812H313", "program", ""}, &error)) << error;
    uint32_t number = 0;
    EXPECT_FALSE(recording.TakeSerial(1, &number, &error));
    EXPECT_EQ(error,
              "Cannot take a serial number: the production records are switched off "
              "([RECORDS] Store=off or BURNWRIGHT_RECORDS=off)");
    EXPECT_TRUE(recording.RunEnds(false, false, error, &error));
    EXPECT_TRUE(recording.Finish(1, "", &error));
    EXPECT_FALSE(std::filesystem::exists(dir / "records.db"));
}

// The "remote" series is first drained directly through the store, so the recording's own
// TakeSerial fails. The run then ends and finishes without any record being written.
TEST_F(RunRecordingFinish, ARunWhoseNumberCouldNotBeTakenIsNotRecorded) {
    settings.RecordsSeries = "remote";
    RunRecording recording(settings);
    std::string error;
    ASSERT_TRUE(recording.RunBegins({"ICP", "U812H313", "program", ""}, &error)) << error;
    // A series at its end gives no number.
    {
        auto store = records::OpenRecordStore(
            {records::StoreLocation::Kind::Sqlite, dir / "records.db", false}, {}, &error);
        ASSERT_TRUE(store) << error;
        uint32_t last = 0;
        // Taking 0xFFFFFFFF, the largest 32-bit value, leaves the series with no next number.
        ASSERT_TRUE(store->TakeSerial(settings.RecordsSeries, 0xFFFFFFFF, "h", "s", &last, &error))
            << error;
    }
    uint32_t number = 0;
    EXPECT_FALSE(recording.TakeSerial(1, &number, &error));
    EXPECT_NE(error.find("has no numbers left"), std::string::npos) << error;
    EXPECT_TRUE(recording.RunEnds(false, false, error, &error));
    EXPECT_TRUE(recording.Finish(1, error, &error));
    EXPECT_TRUE(Runs().empty()) << "its Error line named the store already";
}

struct StartRow {
    const char* name;
    const char* text;
    bool accepted;
    uint32_t start;
};
void PrintTo(const StartRow& row, std::ostream* os) {
    *os << row.name;
}

class SeriesStart : public ::testing::TestWithParam<StartRow> {};

// ParseSeriesStart reports whether the text is accepted and gives a fixed error text when it is
// not. SeriesStartOf falls back to 1 whenever the text is refused.
TEST_P(SeriesStart, IsHexadecimalOrRefused) {
    UiSettings settings;
    settings.RecordsSeriesStart = GetParam().text;
    uint32_t start = 0;
    std::string error;
    EXPECT_EQ(ParseSeriesStart(settings, &start, &error), GetParam().accepted) << error;
    if (GetParam().accepted) {
        EXPECT_EQ(start, GetParam().start);
    } else {
        EXPECT_EQ(error, std::string("The station setting [RECORDS] SeriesStart=") +
                             GetParam().text + " is no hexadecimal number of at most 8 digits");
    }
    EXPECT_EQ(SeriesStartOf(settings), GetParam().accepted ? GetParam().start : 1u);
}

// Digits are read as hexadecimal even without 0x, so "18000000" gives 0x18000000. "100000000" has
// nine digits, one more than the eight allowed. An empty setting means 1.
INSTANTIATE_TEST_SUITE_P(Values, SeriesStart,
                         ::testing::Values(StartRow{"NotSetIsOne", "", true, 1},
                                           StartRow{"Plain", "18000000", true, 0x18000000},
                                           StartRow{"WithItsPrefix", "0x10", true, 0x10},
                                           StartRow{"NotANumber", "next", false, 0},
                                           StartRow{"TooLong", "100000000", false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bw
