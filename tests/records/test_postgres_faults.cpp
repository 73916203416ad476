// A records server that cannot be reached, that goes away in the middle of a
// record, or that holds a series past the time limit: one line saying so,
// never a password, never half a record, never a number given twice.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "records/RecordStore.h"
#include "records/StoreHarness.h"

namespace bw::records {
namespace {

// A passed run with one image; the file parameter lets a test choose the image name that a server
// trigger reacts to.
RunRecord SampleRun(const std::string& file = "/jobs/fw.obj") {
    RunRecord run;
    run.startUtcMs = 1735516800000;
    run.endUtcMs = run.startUtcMs + 900;
    run.durationMs = 900;
    run.host = "line-b";
    run.station = "/opt/station2";
    run.kind = "ICP";
    run.writerPort = "usb 2-1";
    run.chip = "U812H313";
    run.images = {{"APROM", file, 4096, 0xABCD}};
    run.result = RunResult::Passed;
    return run;
}

// Asks the server until `query` answers "t", for at most ten seconds.
bool WaitForServer(test::PgServer& server, const std::string& database, const std::string& query) {
    // Polls every 20 ms. PostgreSQL prints a true boolean as t, so a true answer starts with t;
    // the function returns false once the deadline passes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string answer;
    while (std::chrono::steady_clock::now() < deadline) {
        if (server.Sql(database, query, &answer) && answer.rfind("t", 0) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A session of another program sleeping inside the server.
constexpr const char* kSleeping =
    "SELECT count(*) > 0 FROM pg_stat_activity WHERE wait_event = 'PgSleep'";

// Walks with an empty filter, so every run is counted; a failed walk is reported, and the count so
// far is returned.
size_t CountRuns(IRecordStore& store) {
    size_t runs = 0;
    std::string error;
    EXPECT_TRUE(store.ForEachRun(
        {}, [&](const RunRecord&) { ++runs; }, &error))
        << error;
    return runs;
}

struct UnreachableRow {
    const char* name;
    const char* url;  // %s: a folder where no server listens
};
// The case by its name in the test log.
void PrintTo(const UnreachableRow& row, std::ostream* os) {
    *os << row.name;
}


class UnreachableServers : public ::testing::TestWithParam<UnreachableRow> {};

TEST_P(UnreachableServers, AreNamedWithoutTheirPassword) {
    test::TempDir nowhere;
    char url[512];
    // The row's %s becomes a fresh empty folder. As a libpq host, a path names the folder holding
    // the server's socket; none is there, so connecting fails.
    std::snprintf(url, sizeof url, GetParam().url, nowhere.path().c_str());
    const StoreLocation where{StoreLocation::Kind::Postgres, url, false};
    std::string error;
    EXPECT_FALSE(OpenRecordStore(where, {}, &error));
    // The message must start with this fixed text, which names the server as where.Shown() gives
    // it; the next checks show that the password appears only masked as *** and nowhere in full.
    EXPECT_EQ(error.rfind("Cannot open the production records: the records server " +
                              where.Shown() + " cannot be reached (",
                          0),
              0u)
        << error;
    EXPECT_NE(error.find("***"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnreachableServers,
    ::testing::Values(
        UnreachableRow{"PasswordInTheUserPart", "postgresql://burnwright:s3cret@/records?host=%s"},
        UnreachableRow{"PasswordParameter",
                       "postgresql:///records?host=%s&user=burnwright&password=s3cret"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PostgresFaults, AServerThatGoesAwayMidRecordLeavesNothingAndIsUsedAgainOnItsReturn) {
    // This test uses a server of its own rather than the shared one, because it stops and restarts
    // it.
    test::PgServer server;
    ASSERT_TRUE(server.ok()) << server.why();
    ASSERT_TRUE(server.CreateDatabase("line"));
    const StoreLocation where{StoreLocation::Kind::Postgres, server.Url("line", "s3cret"), false};
    std::string error;
    auto store = OpenRecordStore(where, {}, &error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Record(SampleRun(), nullptr, &error)) << error;
    uint32_t first = 0;
    // A new series starts at the number it is given, so first is 0x100.
    ASSERT_TRUE(store->TakeSerial("remote", 0x100, "line-b", "/opt/station2", &first, &error));

    // The server stops while the record's transaction waits inside the
    // server, after the run's row was written.
    ASSERT_TRUE(server.Sql(
        "line",
        "CREATE FUNCTION slow() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF NEW.file = "
        "'slow.bin' THEN PERFORM pg_sleep(30); END IF; RETURN NEW; END $$; CREATE TRIGGER slow "
        "BEFORE INSERT ON bw_run_images FOR EACH ROW EXECUTE FUNCTION slow()"));
    // slow carries the number just taken from the series, as a real run would.
    RunRecord slow = SampleRun("slow.bin");
    slow.serialSeries = "remote";
    slow.serial = first;
    // The stop waits until the record's session is asleep inside the trigger, so the connection
    // breaks in the middle of the record's transaction, after the run's row was written.
    std::thread stopper([&] {
        EXPECT_TRUE(WaitForServer(server, "line", kSleeping));
        server.Stop(true);
    });
    const bool recorded = store->Record(slow, nullptr, &error);
    stopper.join();
    EXPECT_FALSE(recorded);
    EXPECT_EQ(error.rfind("Cannot record the run: the records server " + where.Shown() +
                              " went away (the connection broke)",
                          0),
              0u)
        << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;

    uint32_t number = 0;
    // While the server is down, the store reports it as unreachable rather than failing in some
    // other way.
    EXPECT_FALSE(store->TakeSerial("remote", 0x100, "line-b", "/opt/station2", &number, &error));
    EXPECT_NE(error.find("cannot be reached"), std::string::npos) << error;

    ASSERT_TRUE(server.Start()) << server.why();
    EXPECT_EQ(CountRuns(*store), 1u) << "the record cut off by the stop left nothing";
    // The same store object works again once the server is back. first was 0x100, so 0x101 shows
    // that the cut-off run's number was not handed out a second time.
    ASSERT_TRUE(store->TakeSerial("remote", 0x100, "line-b", "/opt/station2", &number, &error))
        << error;
    EXPECT_EQ(number, first + 1) << "the number of the cut-off run is never given again";
    RunRecord next = SampleRun();
    next.serialSeries = "remote";
    next.serial = number;
    EXPECT_TRUE(store->Record(next, nullptr, &error)) << error;
    EXPECT_EQ(CountRuns(*store), 2u);
}

TEST(PostgresFaults, ASeriesHeldPastTheLimitIsSaidToBeBusy) {
    test::StoreHarness harness(test::StoreKind::Postgres);
    StoreOptions options;
    // A 500 ms limit, far shorter than the five-second hold below.
    options.serverLimitMs = 500;
    auto store = harness.Open(options);
    ASSERT_TRUE(store);
    uint32_t number = 0;
    std::string error;
    ASSERT_TRUE(store->TakeSerial("remote", 1, "h", "s", &number, &error)) << error;
    // Another session holds the series row for five seconds.
    std::thread holder([&] {
        // Locks the series row FOR UPDATE and keeps the transaction open through the sleep, so any
        // TakeSerial on that series must wait for the row.
        harness.Sql(
            "BEGIN; SELECT 1 FROM bw_series WHERE name = 'remote' FOR UPDATE; "
            "SELECT pg_sleep(5); COMMIT;");
    });
    // Waiting for the sleep ensures the row lock is already held when TakeSerial runs.
    EXPECT_TRUE(WaitForServer(harness.server(), harness.database(), kSleeping));
    const bool taken = store->TakeSerial("remote", 1, "h", "s", &number, &error);
    // Joined only after the attempt; the hold ends after about five seconds, and its COMMIT frees
    // the row.
    holder.join();
    EXPECT_FALSE(taken);
    EXPECT_NE(error.find("did not answer within the time limit of 500 ms"), std::string::npos)
        << error;
    ASSERT_TRUE(store->TakeSerial("remote", 1, "h", "s", &number, &error)) << error;
    // The first take gave 1 and the refused take gave nothing, so the next number is 2.
    EXPECT_EQ(number, 2u);
}

}  // namespace
}  // namespace bw::records
