// What both record stores promise, run against a real SQLite file and a real
// PostgreSQL server: records read back as written, serial numbers never given
// twice, one transaction per record, tables made once and kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/Paths.h"
#include "records/RecordStore.h"
#include "records/Schema.h"
#include "records/StoreHarness.h"
#include "support/SerialTakers.h"

namespace bw::records {
namespace {

using test::StoreHarness;
using test::StoreKind;

// One hour in milliseconds, the unit of every time the store keeps.
constexpr int64_t kHour = 3600000;
constexpr int64_t kMonday = 1735516800000;  // 2024-12-30 00:00 UTC

// A run with every field filled. durationMs is 4187, while end minus start is 4200, so the
// summaries show which of the two they add up. writer and job vary per test.
RunRecord SampleRun(int64_t start, RunResult result, const std::string& writer = "usb 1-2",
                    const std::string& job = "") {
    RunRecord run;
    run.startUtcMs = start;
    run.endUtcMs = start + 4200;
    run.durationMs = 4187;
    run.host = "line-a";
    run.station = "/opt/station1";
    run.kind = "ICP";
    run.writerPort = writer;
    run.writerFirmware = "01.02.03.04";
    run.chip = "U812H313";
    run.cid = 0xDA;
    run.pdid = 0x00812313;
    run.job = job;
    run.images = {{"APROM", "/jobs/fw.obj", 16384, 0xCBF43926}};
    run.operations = "erase,program,verify";
    run.result = result;
    run.failingStep = result == RunResult::Passed ? "" : "Flash Verifying Fail!!!";
    run.exitStatus = result == RunResult::Passed ? 0 : 1;
    return run;
}

// Reads every run through an empty filter, in the order ForEachRun gives them; a failed walk is
// reported, and the runs read so far are returned.
std::vector<RunRecord> AllRuns(IRecordStore& store) {
    std::vector<RunRecord> runs;
    std::string error;
    EXPECT_TRUE(store.ForEachRun(
        {}, [&](const RunRecord& run) { runs.push_back(run); }, &error))
        << error;
    return runs;
}

std::vector<SerialEntry> AllSerials(IRecordStore& store) {
    std::vector<SerialEntry> serials;
    std::string error;
    EXPECT_TRUE(store.ForEachSerial(
        {}, [&](const SerialEntry& s) { serials.push_back(s); }, &error))
        << error;
    return serials;
}

// Takes the next number of series for a fixed host and station; first is only where a new series
// starts.
uint32_t Take(IRecordStore& store, const std::string& series, uint32_t first) {
    uint32_t number = 0;
    std::string error;
    EXPECT_TRUE(store.TakeSerial(series, first, "line-a", "/opt/station1", &number, &error))
        << error;
    return number;
}

class StoreContract : public ::testing::TestWithParam<StoreKind> {
protected:
    // Each test gets a fresh harness, either a new SQLite file or a new PostgreSQL database, so
    // tests share no records.
    StoreHarness harness{GetParam()};
};

TEST_P(StoreContract, RunsAreReadBackAsTheyWereWritten) {
    auto store = harness.Open();
    ASSERT_TRUE(store);
    RunRecord full = SampleRun(kMonday, RunResult::Passed);
    full.job = "Remote v2";
    // A size of 1 << 20 and a checksum of 0xFFFFFFFF check that large values read back unchanged.
    full.images.push_back({"SPI Flash", "/jobs/voice.bin", 1 << 20, 0xFFFFFFFF});
    full.serial = 0x18000000;                    // given on the command line: no series
    full.session = "line-a 4711 1735516800000";  // a window's run
    full.page = "ICP";
    RunRecord bare = SampleRun(kMonday + 1000, RunResult::Stopped);
    // bare has no chip ids and no images, so absent values must read back as absent rather than as
    // zero.
    bare.cid.reset();
    bare.pdid.reset();
    bare.images.clear();
    bare.failingStep = "Exist external interrupt";
    bare.exitStatus = 130;
    std::string error;
    int64_t first = 0, second = 0;
    ASSERT_TRUE(store->Record(full, &first, &error)) << error;
    ASSERT_TRUE(store->Record(bare, &second, &error)) << error;
    // The store gives ids in increasing order and hands them back through the out pointer.
    EXPECT_GT(second, first);

    full.id = first;
    bare.id = second;
    // A run with no images and an empty job reads back with "(no image)" as its job, so the
    // expected copy is changed to match before comparing.
    bare.job = "(no image)";
    // Compares whole records in the order they were written; the ids are filled in first, since
    // the copies that were written had none.
    EXPECT_EQ(AllRuns(*store), (std::vector<RunRecord>{full, bare}));
    auto reopened = harness.Open();
    ASSERT_TRUE(reopened);
    EXPECT_EQ(AllRuns(*reopened).size(), 2u) << "records stay when the store is opened again";
}

TEST_P(StoreContract, TextsAServerCannotHoldAreKeptEscaped) {
    auto store = harness.Open();
    ASSERT_TRUE(store);
    RunRecord run = SampleRun(kMonday, RunResult::Failed);
    // The explicit length of 20 keeps the NUL byte and the text after it, which a plain literal
    // would cut off at the NUL.
    run.failingStep = std::string("Load \xFF Fail\0!!!\nnext", 20);
    run.images[0].file = "/jobs/caf\xE9.bin";  // Latin-1, no UTF-8
    run.chip = "U812H313 \xE2\x9C\x93";        // UTF-8 stays as it is
    std::string error;
    ASSERT_TRUE(store->Record(run, nullptr, &error)) << error;
    const auto runs = AllRuns(*store);
    ASSERT_EQ(runs.size(), 1u);
    // The byte that is not valid UTF-8 and the NUL come back as \xHH text, while the newline is
    // kept as it is.
    EXPECT_EQ(runs[0].failingStep, "Load \\xFF Fail\\x00!!!\nnext");
    EXPECT_EQ(runs[0].images[0].file, "/jobs/caf\\xE9.bin");
    EXPECT_EQ(runs[0].chip, run.chip);
}

TEST_P(StoreContract, EachSeriesGivesItsNumbersInTurnAcrossOpenings) {
    auto store = harness.Open();
    ASSERT_TRUE(store);
    EXPECT_EQ(Take(*store, "remote", 0x18000000), 0x18000000u);
    EXPECT_EQ(Take(*store, "remote", 0x18000000), 0x18000001u);
    EXPECT_EQ(Take(*store, "keypad", 7), 7u) << "a new series starts where it is told";
    EXPECT_EQ(Take(*store, "remote", 0x999), 0x18000002u) << "an existing series ignores a start";
    store.reset();
    auto reopened = harness.Open();
    ASSERT_TRUE(reopened);
    // Reopening continues the series from the stored state, and the start of 0 is ignored, as it
    // is for any existing series.
    EXPECT_EQ(Take(*reopened, "remote", 0), 0x18000003u);
    uint32_t number = 0;
    std::string error;
    EXPECT_FALSE(reopened->TakeSerial("", 1, "h", "s", &number, &error));
    EXPECT_NE(error.find("a series needs a name"), std::string::npos) << error;
}

struct SettleRow {
    const char* name;
    RunResult result;
    SerialState state;
};
// The case by its name in the test log.
void PrintTo(const SettleRow& row, std::ostream* os) {
    *os << row.name;
}

// Each store kind is paired with each settle row: 2 × 3 = 6 cases.
class SerialSettling : public ::testing::TestWithParam<std::tuple<StoreKind, SettleRow>> {};

TEST_P(SerialSettling, ARunsRecordSettlesItsNumber) {
    StoreHarness harness(std::get<0>(GetParam()));
    const SettleRow& row = std::get<1>(GetParam());
    auto store = harness.Open();
    ASSERT_TRUE(store);
    // The series is new, so this is its first number, 0x100.
    const uint32_t number = Take(*store, "remote", 0x100);
    ASSERT_EQ(AllSerials(*store).at(0).state, SerialState::Taken);
    RunRecord run = SampleRun(kMonday, row.result, "usb 3-1.4");
    run.serialSeries = "remote";
    run.serial = number;
    std::string error;
    // Recording the run settles the taken number: Passed makes it Used, while Failed and Stopped
    // make it Spoiled, as the table below lists.
    ASSERT_TRUE(store->Record(run, nullptr, &error)) << error;
    const auto serials = AllSerials(*store);
    ASSERT_EQ(serials.size(), 1u);
    EXPECT_EQ(serials[0].number, number);
    EXPECT_EQ(serials[0].state, row.state);
    // The serial entry takes its writer port, chip and host from the run that settled it.
    EXPECT_EQ(serials[0].writerPort, "usb 3-1.4");
    EXPECT_EQ(serials[0].chip, "U812H313");
    EXPECT_EQ(serials[0].host, "line-a");
}

INSTANTIATE_TEST_SUITE_P(
    Table, SerialSettling,
    ::testing::Combine(
        ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
        ::testing::Values(SettleRow{"PassedIsUsed", RunResult::Passed, SerialState::Used},
                          SettleRow{"FailedIsSpoiled", RunResult::Failed, SerialState::Spoiled},
                          SettleRow{"StoppedIsSpoiled", RunResult::Stopped, SerialState::Spoiled})),
    [](const auto& info) {
        // Each case name joins the store kind and the row name, for example SqlitePassedIsUsed.
        return std::string(test::StoreKindName(std::get<0>(info.param))) +
               std::get<1>(info.param).name;
    });

TEST_P(StoreContract, ANumberIsGivenOnceWhateverBecomesOfIt) {
    auto store = harness.Open();
    ASSERT_TRUE(store);
    std::string error;
    // A new series starting at 0x500, so spoiled is 0x500; the refusal below prints it as eight
    // hex digits.
    const uint32_t spoiled = Take(*store, "remote", 0x500);
    EXPECT_TRUE(store->MarkSpoiled("remote", spoiled, &error)) << error;
    EXPECT_TRUE(store->MarkSpoiled("remote", spoiled, &error)) << "spoiled stays spoiled";

    RunRecord claim = SampleRun(kMonday, RunResult::Passed);
    claim.serialSeries = "remote";
    claim.serial = spoiled;
    EXPECT_FALSE(store->Record(claim, nullptr, &error)) << "a spoiled number is in no good chip";
    EXPECT_NE(error.find("serial number 0x00000500"), std::string::npos) << error;
    EXPECT_TRUE(AllRuns(*store).empty()) << "a refused record leaves no run behind";

    // The series moves past the spoiled number, so used is 0x501.
    const uint32_t used = Take(*store, "remote", 0x500);
    EXPECT_EQ(used, spoiled + 1) << "a spoiled number is never given again";
    claim.serial = used;
    ASSERT_TRUE(store->Record(claim, nullptr, &error)) << error;
    // Recording the same number a second time is refused, and a used number can no longer be
    // marked spoiled.
    EXPECT_FALSE(store->Record(claim, nullptr, &error)) << "a used number is in a chip already";
    EXPECT_FALSE(store->MarkSpoiled("remote", used, &error));
    EXPECT_NE(error.find("already used"), std::string::npos) << error;

    claim.serial = 0x7777;
    // 0x7777 lies far beyond the numbers this series gave, so the store has no entry for it.
    EXPECT_FALSE(store->Record(claim, nullptr, &error)) << "a number the store never gave";
    EXPECT_FALSE(store->MarkSpoiled("remote", 0x7777, &error));
    // Of all the attempts, only the record of 0x501 stored a run.
    EXPECT_EQ(AllRuns(*store).size(), 1u);
}

TEST_P(StoreContract, ASeriesEndsAtItsLastNumber) {
    auto store = harness.Open();
    ASSERT_TRUE(store);
    // 0xFFFFFFFE is the second-largest 32-bit value, so this series has exactly two numbers, and
    // the third take must fail instead of wrapping around to 0.
    EXPECT_EQ(Take(*store, "tail", 0xFFFFFFFE), 0xFFFFFFFEu);
    EXPECT_EQ(Take(*store, "tail", 0), 0xFFFFFFFFu);
    uint32_t number = 0;
    std::string error;
    EXPECT_FALSE(store->TakeSerial("tail", 0, "h", "s", &number, &error));
    EXPECT_NE(error.find("no numbers left after 0xFFFFFFFF"), std::string::npos) << error;
    // A series that has run out leaves the other series usable.
    EXPECT_EQ(Take(*store, "other", 1), 1u);
}

TEST_P(StoreContract, ARecordThatFailsHalfwayLeavesNothingBehind) {
    auto store = harness.Open();
    ASSERT_TRUE(store);
    // The store refuses the second image of the run, after the run's row and
    // its first image were written inside the transaction.
    const std::string trigger =
        GetParam() == StoreKind::Sqlite
            ? "CREATE TRIGGER refuse BEFORE INSERT ON bw_run_images WHEN NEW.file = "
              "'refused.bin' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END"
            : "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF "
              "NEW.file = 'refused.bin' THEN RAISE EXCEPTION 'refused by the test'; END IF; "
              "RETURN NEW; END $$; CREATE TRIGGER refuse BEFORE INSERT ON bw_run_images FOR "
              "EACH ROW EXECUTE FUNCTION refuse()";
    // The trigger is added behind the store's back, after the store made its tables.
    ASSERT_TRUE(harness.Sql(trigger));
    RunRecord run = SampleRun(kMonday, RunResult::Passed);
    run.serialSeries = "remote";
    run.serial = Take(*store, "remote", 1);
    // The refused image comes second, so the run's row and its first image are already written
    // when the trigger fires.
    run.images.push_back({"LDROM", "refused.bin", 2048, 1});
    std::string error;
    EXPECT_FALSE(store->Record(run, nullptr, &error));
    EXPECT_NE(error.find("Cannot record the run: the records "), std::string::npos) << error;
    EXPECT_NE(error.find("refused by the test"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line: " << error;
    // The run row and its first image were both rolled back, which the direct count on the table
    // confirms, and the serial number is still only taken.
    EXPECT_TRUE(AllRuns(*store).empty());
    EXPECT_EQ(harness.Value("SELECT COUNT(*) FROM bw_run_images"), "0");
    EXPECT_EQ(AllSerials(*store).at(0).state, SerialState::Taken);

    // Without the refused image, the same run records and uses the number.
    run.images.pop_back();
    ASSERT_TRUE(store->Record(run, nullptr, &error)) << error;
    EXPECT_EQ(AllRuns(*store).size(), 1u);
    EXPECT_EQ(AllSerials(*store).at(0).state, SerialState::Used);
}

TEST_P(StoreContract, ProcessesStartingTogetherOnANewStoreNeverShareANumber) {
    // The store does not exist yet: the processes also race to make its tables.
    const test::TakersResult taken = test::TakeInProcesses(harness.location(), "line", 1000, 4, 25);
    std::string said;
    for (const std::string& line : taken.errors)
        said += line + "\n";
    EXPECT_TRUE(taken.errors.empty()) << said;
    // The series starts at 1000 and 100 numbers are taken, so being distinct and without gaps
    // means exactly 1000 through 1099.
    std::set<uint32_t> distinct(taken.numbers.begin(), taken.numbers.end());
    EXPECT_EQ(taken.numbers.size(), 100u);
    EXPECT_EQ(distinct.size(), taken.numbers.size()) << "a number was given twice";
    ASSERT_FALSE(distinct.empty());
    EXPECT_EQ(*distinct.begin(), 1000u);
    EXPECT_EQ(*distinct.rbegin(), 1099u) << "no number was lost between takers";
    auto store = harness.Open();
    ASSERT_TRUE(store);
    // Every number taken has its own serial entry.
    EXPECT_EQ(AllSerials(*store).size(), 100u);
}

TEST_P(StoreContract, AStoreOfANewerProgramIsRefusedAsItIs) {
    ASSERT_TRUE(harness.Open());
    // Raises the recorded version past the versions this program knows.
    ASSERT_TRUE(harness.Sql("UPDATE bw_schema SET version = 99"));
    std::string error;
    // Opened directly rather than through harness.Open, whose EXPECT would fail the test on this
    // refusal, which is the expected outcome.
    EXPECT_FALSE(OpenRecordStore(harness.location(), {}, &error));
    EXPECT_NE(error.find("was made by a newer program (its tables are of version 99; this "
                         "program knows them up to version 2)"),
              std::string::npos)
        << error;
    // The refusal changes nothing: the version stays at 99.
    EXPECT_EQ(harness.Value("SELECT version FROM bw_schema"), "99");
}

TEST_P(StoreContract, AReaderNeitherMakesNorWritesTheStore) {
    std::string error;
    StoreOptions reader;
    reader.readOnly = true;
    // A fresh PostgreSQL database exists but has no tables, which is reported as version 0; a
    // SQLite store has no file yet, and the reader must not create one.
    if (GetParam() == StoreKind::Postgres) {
        EXPECT_FALSE(OpenRecordStore(harness.location(), reader, &error));
        EXPECT_NE(error.find("its tables are of version 0"), std::string::npos) << error;
    } else {
        EXPECT_FALSE(OpenRecordStore(harness.location(), reader, &error));
        EXPECT_NE(error.find("there is no such file"), std::string::npos) << error;
        EXPECT_FALSE(platform::FileExists(harness.location().target));
    }
    {
        auto writer = harness.Open();
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->Record(SampleRun(kMonday, RunResult::Passed), nullptr, &error))
            << error;
    }
    // Once a writer has made the tables and one run, a reader opens the store and reads it but
    // refuses both kinds of write.
    auto store = OpenRecordStore(harness.location(), reader, &error);
    ASSERT_TRUE(store) << error;
    EXPECT_EQ(AllRuns(*store).size(), 1u);
    EXPECT_FALSE(store->Record(SampleRun(kMonday, RunResult::Passed), nullptr, &error));
    EXPECT_NE(error.find("is read-only"), std::string::npos) << error;
    uint32_t number = 0;
    EXPECT_FALSE(store->TakeSerial("remote", 1, "h", "s", &number, &error));
}

TEST_P(StoreContract, SummariesGroupTheRunsOfTheRange) {
    auto store = harness.Open();
    ASSERT_TRUE(store);
    std::string error;
    // The first three runs fall in the first hour, the fourth in the second hour, and the fifth at
    // exactly the end of the range.
    std::vector<RunRecord> runs = {
        SampleRun(kMonday + 10, RunResult::Passed, "usb 1-2", "Remote"),
        SampleRun(kMonday + 20, RunResult::Passed, "usb 1-2", "Remote"),
        SampleRun(kMonday + 30, RunResult::Failed, "usb 1-2", "Remote"),
        SampleRun(kMonday + kHour + 5, RunResult::Passed, "usb 1-3", "Keypad"),
        SampleRun(kMonday + 2 * kHour, RunResult::Passed, "usb 1-3",
                  "Keypad"),  // outside the range
    };
    runs[1].serialSeries = "remote";
    // A new series starting at 0x40, so runs[1] uses 0x40; runs[2] carries a number of its own
    // with no series.
    runs[1].serial = Take(*store, "remote", 0x40);
    runs[2].serial = 0x99;  // given
    for (const RunRecord& run : runs)
        ASSERT_TRUE(store->Record(run, nullptr, &error)) << error;
    // The fifth run starts exactly at the end and is left out, so the range includes its start and
    // excludes its end.
    const TimeRange range{kMonday, kMonday + 2 * kHour};

    std::vector<RunGroup> groups;
    ASSERT_TRUE(store->SummarizeRuns(range, &groups, &error)) << error;
    // Sorted because the test does not rely on the order in which the store returns groups.
    std::sort(groups.begin(), groups.end(), [](const RunGroup& a, const RunGroup& b) {
        return std::tie(a.hour, a.job, a.result) < std::tie(b.hour, b.job, b.result);
    });
    // Three groups: the first hour's Remote passes (runs 0 and 1), its Remote failure, and the
    // second hour's Keypad pass.
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].hour, kMonday);
    EXPECT_EQ(groups[0].job, "Remote");
    EXPECT_EQ(groups[0].result, RunResult::Passed);
    EXPECT_EQ(groups[0].runs, 2);
    // The durations summed are durationMs, 2 × 4187, not end minus start.
    EXPECT_EQ(groups[0].durationMs, 2 * 4187);
    EXPECT_EQ(groups[1].result, RunResult::Failed);
    EXPECT_EQ(groups[1].failingStep, "Flash Verifying Fail!!!");
    EXPECT_EQ(groups[1].runs, 1);
    EXPECT_EQ(groups[2].hour, kMonday + kHour);
    EXPECT_EQ(groups[2].writerPort, "usb 1-3");
    EXPECT_EQ(groups[2].host, "line-a");

    // Takes 0x41, the series' next number, without recording a run for it.
    Take(*store, "remote", 0);  // taken, no run yet
    std::vector<SerialGroup> serials;
    // An empty range, so every serial number counts.
    ASSERT_TRUE(store->SummarizeSerials({}, &serials, &error)) << error;
    std::sort(serials.begin(), serials.end(), [](const SerialGroup& a, const SerialGroup& b) {
        return std::tie(a.series, a.state) < std::tie(b.series, b.state);
    });
    // Three groups: the given 0x99, spoiled by the failed run, under the empty series, then the
    // remote series' 0x41 taken and 0x40 used. This order assumes Taken sorts before Used among
    // SerialState's values.
    ASSERT_EQ(serials.size(), 3u);
    EXPECT_EQ(serials[0].series, "");  // the given number of the failed run
    EXPECT_EQ(serials[0].state, SerialState::Spoiled);
    EXPECT_EQ(serials[0].first, 0x99u);
    EXPECT_EQ(serials[1].state, SerialState::Taken);
    EXPECT_EQ(serials[1].first, 0x41u);
    EXPECT_EQ(serials[2].state, SerialState::Used);
    EXPECT_EQ(serials[2].count, 1);
    EXPECT_EQ(serials[2].first, 0x40u);
}

TEST_P(StoreContract, AWindowCountsTheRunsOfItsSessionAndPage) {
    auto store = harness.Open();
    ASSERT_TRUE(store);
    struct Row {
        const char* session;
        const char* page;
        RunResult result;
        int64_t start;
    };
    // Only the first four rows belong to window w1 on page ICP; the others differ in page, in
    // window, or in both.
    const Row rows[] = {
        {"w1", "ICP", RunResult::Passed, kMonday},
        {"w1", "ICP", RunResult::Passed, kMonday + 1},
        {"w1", "ICP", RunResult::Failed, kMonday + 2},
        {"w1", "ICP", RunResult::Stopped, kMonday + kHour},
        {"w1", "Bank M4", RunResult::Passed, kMonday + 3},  // another page
        {"w2", "ICP", RunResult::Failed, kMonday + 4},      // another window
        {"", "", RunResult::Passed, kMonday + 5},           // a console run
    };
    std::string error;
    for (const Row& row : rows) {
        RunRecord run = SampleRun(row.start, row.result);
        run.session = row.session;
        run.page = row.page;
        ASSERT_TRUE(store->Record(run, nullptr, &error)) << error;
    }
    RunCounts counts;
    ASSERT_TRUE(store->CountSessionRuns("w1", "ICP", {}, &counts, &error)) << error;
    // Two passes, one failure and one stop for w1 on ICP over all time.
    EXPECT_EQ(counts, (RunCounts{2, 1, 1}));
    // The range takes kMonday + 1 and kMonday + 2, a pass and a failure. It leaves out kMonday,
    // which is before its start, and the stop at its excluded end, so the counts are 1, 1, 0.
    ASSERT_TRUE(
        store->CountSessionRuns("w1", "ICP", {kMonday + 1, kMonday + kHour}, &counts, &error))
        << error;
    EXPECT_EQ(counts, (RunCounts{1, 1, 0})) << "only the runs started in the range";
    ASSERT_TRUE(store->CountSessionRuns("w1", "Bank M4", {}, &counts, &error)) << error;
    EXPECT_EQ(counts, (RunCounts{1, 0, 0}));
    ASSERT_TRUE(store->CountSessionRuns("w3", "ICP", {}, &counts, &error)) << error;
    EXPECT_EQ(counts, RunCounts{});
    // An empty session and page match no runs, even though the console run has both empty.
    ASSERT_TRUE(store->CountSessionRuns("", "", {}, &counts, &error)) << error;
    EXPECT_EQ(counts, RunCounts{}) << "console runs belong to no window";
}

TEST_P(StoreContract, TablesOfTheFirstVersionAreUpgradedWithTheirRuns) {
    // A store as the first version of the program left it, with one run.
    const auto& steps = GetParam() == StoreKind::Sqlite ? SqliteUpgrades() : PostgresUpgrades();
    std::string script;
    for (const char* statement : steps[0])
        script += std::string(statement) + ";\n";
    script += "UPDATE bw_schema SET version = 1;\n";
    script +=
        "INSERT INTO bw_runs (start_ms, end_ms, duration_ms, host, station, kind, writer_port, "
        "writer_firmware, chip, job, operations, serial_series, result, failing_step, "
        "exit_status) VALUES (1000, 2000, 1000, 'line-a', '/opt/s', 'ICP', 'usb 1-2', "
        "'01.02.03.04', 'U812H313', 'old.obj', 'program', '', 0, '', 0);";
    ASSERT_TRUE(harness.Sql(script));

    auto store = harness.Open();
    ASSERT_TRUE(store);
    // Opening upgrades the tables to version 2 and keeps the old run, whose session reads back
    // empty because the old tables had none.
    EXPECT_EQ(harness.Value("SELECT version FROM bw_schema"), "2");
    auto runs = AllRuns(*store);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].job, "old.obj");
    EXPECT_EQ(runs[0].session, "");
    RunRecord window = SampleRun(kMonday, RunResult::Passed);
    window.session = "w1";
    window.page = "ICP";
    std::string error;
    ASSERT_TRUE(store->Record(window, nullptr, &error)) << error;
    RunCounts counts;
    ASSERT_TRUE(store->CountSessionRuns("w1", "ICP", {}, &counts, &error)) << error;
    EXPECT_EQ(counts.passed, 1);
    store.reset();
    // Opening again must not repeat the upgrade.
    ASSERT_TRUE(harness.Open()) << "opened again, the tables stay at version 2";
    EXPECT_EQ(harness.Value("SELECT version FROM bw_schema"), "2");
}

INSTANTIATE_TEST_SUITE_P(Kinds, StoreContract,
                         ::testing::Values(StoreKind::Sqlite, StoreKind::Postgres),
                         [](const auto& info) { return test::StoreKindName(info.param); });

}  // namespace
}  // namespace bw::records
