// The recorder a run fills as it goes: what reaches the store at its end,
// and what becomes of its serial number.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/HostName.h"
#include "records/RunRecorder.h"
#include "support/TestSupport.h"

namespace bw::records {
namespace {

// Each test opens a fresh SQLite store in its own temporary folder, so no runs or serials carry
// over. Runs and Serials read back everything through the store with an empty filter.
class Recorder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        store =
            OpenRecordStore({StoreLocation::Kind::Sqlite, dir / "records.db", false}, {}, &error);
        ASSERT_TRUE(store) << error;
    }
    std::vector<RunRecord> Runs() {
        std::vector<RunRecord> runs;
        std::string error;
        EXPECT_TRUE(store->ForEachRun(
            {}, [&](const RunRecord& r) { runs.push_back(r); }, &error));
        return runs;
    }
    std::vector<SerialEntry> Serials() {
        std::vector<SerialEntry> serials;
        std::string error;
        EXPECT_TRUE(store->ForEachSerial(
            {}, [&](const SerialEntry& s) { serials.push_back(s); }, &error));
        return serials;
    }

    test::TempDir dir;
    std::unique_ptr<IRecordStore> store;
};

struct EndRow {
    const char* name;
    RunResult result;
    int status;
    std::string failingStepKept;
    SerialState serialState;
};
// The case by its name in the test log.
void PrintTo(const EndRow& row, std::ostream* os) {
    *os << row.name;
}


class RecorderEnds : public Recorder, public ::testing::WithParamInterface<EndRow> {};

// The usual order is Begin, then reserve a serial, then set the writer, chip ids and images, then
// Finish. Begin is given an empty job here, so the stored job is the image's file name without its
// folder. A passed run keeps no failing step and marks its number used. A failed or stopped run
// keeps the step and spoils its number.
TEST_P(RecorderEnds, WriteTheWholeRunAndSettleItsNumber) {
    const EndRow& row = GetParam();
    RunRecorder recorder(store.get(), Station::Here("/opt/station1"));
    recorder.Begin("ICP", "U812H313", "", "erase,program,verify");
    uint32_t number = 0;
    std::string error;
    // Reserving from a fresh series at a start number hands out that start number itself.
    ASSERT_TRUE(recorder.ReserveSerial("remote", 0x18000000, &number, &error)) << error;
    EXPECT_EQ(number, 0x18000000u);
    recorder.SetWriter("usb 1-2.3", "01.00.00.07");
    recorder.SetChipIds(0xDA, 0x812313);
    recorder.AddImage("APROM", "/jobs/fw.obj", 16384, 0xCBF43926);
    ASSERT_TRUE(recorder.Finish(row.result, "Flash Verifying Fail!!!", row.status, &error))
        << error;

    const auto runs = Runs();
    ASSERT_EQ(runs.size(), 1u);
    const RunRecord& run = runs[0];
    // The recorder's own record carries the same id the store returns.
    EXPECT_EQ(run.id, recorder.record().id);
    EXPECT_EQ(run.host, platform::HostName());
    EXPECT_EQ(run.station, "/opt/station1");
    EXPECT_EQ(run.kind, "ICP");
    EXPECT_EQ(run.job, "fw.obj");
    EXPECT_EQ(run.writerPort, "usb 1-2.3");
    EXPECT_EQ(run.writerFirmware, "01.00.00.07");
    EXPECT_EQ(run.cid, 0xDAu);
    EXPECT_EQ(run.pdid, 0x812313u);
    EXPECT_EQ(run.images, (std::vector<ImageRecord>{{"APROM", "/jobs/fw.obj", 16384, 0xCBF43926}}));
    EXPECT_EQ(run.serialSeries, "remote");
    EXPECT_EQ(run.serial, 0x18000000u);
    EXPECT_EQ(run.result, row.result);
    EXPECT_EQ(run.failingStep, row.failingStepKept);
    EXPECT_EQ(run.exitStatus, row.status);
    EXPECT_LE(run.startUtcMs, run.endUtcMs);
    EXPECT_GE(run.durationMs, 0);
    ASSERT_EQ(Serials().size(), 1u);
    EXPECT_EQ(Serials()[0].state, row.serialState);
}

INSTANTIATE_TEST_SUITE_P(Table, RecorderEnds,
                         ::testing::Values(EndRow{"Passed", RunResult::Passed, 0, "",
                                                  SerialState::Used},
                                           EndRow{"Failed", RunResult::Failed, 1,
                                                  "Flash Verifying Fail!!!", SerialState::Spoiled},
                                           EndRow{"Stopped", RunResult::Stopped, 130,
                                                  "Flash Verifying Fail!!!", SerialState::Spoiled}),
                         [](const auto& info) { return std::string(info.param.name); });

// A number set directly rather than reserved is stored with the run under an empty series. It
// still appears as one used entry in the serial list, in the empty series.
TEST_F(Recorder, AGivenNumberIsKeptWithTheRunAlone) {
    RunRecorder recorder(store.get(), Station::Here("/opt/station1"));
    recorder.Begin("ICE", "U812H313", "Remote", "program");
    recorder.SetGivenSerial(0x1234);
    std::string error;
    ASSERT_TRUE(recorder.Finish(RunResult::Passed, "", 0, &error)) << error;
    ASSERT_EQ(Runs().size(), 1u);
    EXPECT_EQ(Runs()[0].serial, 0x1234u);
    EXPECT_EQ(Runs()[0].serialSeries, "");
    ASSERT_EQ(Serials().size(), 1u);
    EXPECT_EQ(Serials()[0].series, "");
    EXPECT_EQ(Serials()[0].state, SerialState::Used);
}

// A trigger added through a second connection makes every run insert fail. Finish must then report
// the failure, leave no run row, and turn the reserved number 7 into a spoiled one instead of
// leaving it reserved.
TEST_F(Recorder, ANumberWhoseRecordIsRefusedIsSpoiledNotLeftOpen) {
    RunRecorder recorder(store.get(), Station::Here("/opt/station1"));
    recorder.Begin("ICP", "U812H313", "", "program");
    uint32_t number = 0;
    std::string error;
    ASSERT_TRUE(recorder.ReserveSerial("remote", 7, &number, &error)) << error;
    // The store refuses every run from now on, as a full disk would.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "records.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON bw_runs BEGIN "
                           "SELECT RAISE(ABORT, 'no room for runs'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(recorder.Finish(RunResult::Passed, "", 0, &error));
    EXPECT_NE(error.find("Cannot record the run"), std::string::npos) << error;
    EXPECT_TRUE(Runs().empty()) << "no half record";
    ASSERT_EQ(Serials().size(), 1u);
    EXPECT_EQ(Serials()[0].number, 7u);
    EXPECT_EQ(Serials()[0].state, SerialState::Spoiled);
}

// The window session set once before the loop still applies to the second Begin. So both runs, one
// passed and one failed, are counted under session "w1" and kind "ICP".
TEST_F(Recorder, AWindowsSessionAndPageStayFromRunToRun) {
    RunRecorder recorder(store.get(), Station::Here("/opt/station1"));
    recorder.SetWindowRun("w1", "ICP");
    std::string error;
    for (RunResult result : {RunResult::Passed, RunResult::Failed}) {
        recorder.Begin("ICP", "U812H313", "", "program");
        ASSERT_TRUE(recorder.Finish(result, "Flash Verifying Fail!!!", 1, &error)) << error;
    }
    RunCounts counts;
    ASSERT_TRUE(store->CountSessionRuns("w1", "ICP", {}, &counts, &error)) << error;
    EXPECT_EQ(counts, (RunCounts{1, 1, 0}));
}

// With no store, reserving a number fails with a fixed message, but Finish still succeeds. A run
// without records is not treated as an error, and nothing reaches the fixture's store.
TEST_F(Recorder, WithoutAStoreNothingIsKeptAndNoNumberIsGiven) {
    RunRecorder recorder(nullptr, Station::Here("/opt/station1"));
    recorder.Begin("Bank", "M4", "", "program");
    uint32_t number = 0;
    std::string error;
    EXPECT_FALSE(recorder.ReserveSerial("remote", 1, &number, &error));
    EXPECT_EQ(error, "Cannot take a serial number: no records store is in use");
    EXPECT_TRUE(recorder.Finish(RunResult::Passed, "", 0, &error));
    EXPECT_TRUE(Runs().empty());
}

}  // namespace
}  // namespace bw::records
