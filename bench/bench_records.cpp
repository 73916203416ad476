// What the production records cost a line:
//  - Record/*: writing one run's record (two images, its serial number
//    settled), the time it adds to every run; TakeAndRecord/* adds taking the
//    serial number first (flushed to the disk: a number must survive a power
//    cut). Targets: a record at most 1 ms with SQLite, 5 ms with a local
//    PostgreSQL server (running with its flushes on, as in production).
//  - Takers/*: eight processes taking 1,000 serial numbers each from one
//    store at once; fails unless the 8,000 numbers are distinct and none is
//    lost (counters: numbers, distinct, per_second).
//  - Report/Sqlite1M: the whole report (summaries, text and HTML page) over
//    one million runs, generated first. Target: under 2 s.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <set>

#include "RecordsData.h"
#include "records/RecordStore.h"
#include "records/Report.h"
#include "support/PgServer.h"
#include "support/SerialTakers.h"
#include "support/TestSupport.h"

namespace {

using namespace bw::records;

// One PostgreSQL server for the whole program, as a production one runs
// (flushes on), with a database per benchmark.
bw::test::PgServer& Server() {
    static bw::test::PgServer server(bw::test::PgServer::Durability::Durable);
    return server;
}

StoreLocation FreshDatabase(benchmark::State& state) {
    static int counter = 0;
    const std::string name = "bench" + std::to_string(++counter);
    if (!Server().ok() || !Server().CreateDatabase(name))
        state.SkipWithError(("no PostgreSQL server: " + Server().why()).c_str());
    return {StoreLocation::Kind::Postgres, Server().Url(name), false};
}

void RecordRuns(benchmark::State& state, const StoreLocation& where, bool takeSerial) {
    std::string error;
    auto store = OpenRecordStore(where, {}, &error);
    if (!store) {
        state.SkipWithError(error.c_str());
        return;
    }
    bw::bench::RunMaker maker;
    for (auto _ : state) {
        state.PauseTiming();
        RunRecord run = maker.Next();
        state.ResumeTiming();
        if (takeSerial) {
            uint32_t number = 0;
            if (!store->TakeSerial("remote", 1, run.host, run.station, &number, &error)) {
                state.SkipWithError(error.c_str());
                return;
            }
            run.serialSeries = "remote";
            run.serial = number;
        }
        if (!store->Record(run, nullptr, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
}

void BM_RecordSqlite(benchmark::State& state) {
    bw::test::TempDir dir;
    RecordRuns(state, {StoreLocation::Kind::Sqlite, dir / "records.db", false}, false);
}
BENCHMARK(BM_RecordSqlite)->Name("Record/Sqlite")->Unit(benchmark::kMillisecond);

void BM_TakeAndRecordSqlite(benchmark::State& state) {
    bw::test::TempDir dir;
    RecordRuns(state, {StoreLocation::Kind::Sqlite, dir / "records.db", false}, true);
}
BENCHMARK(BM_TakeAndRecordSqlite)->Name("TakeAndRecord/Sqlite")->Unit(benchmark::kMillisecond);

void BM_RecordPostgres(benchmark::State& state) {
    RecordRuns(state, FreshDatabase(state), false);
}
BENCHMARK(BM_RecordPostgres)->Name("Record/Postgres")->Unit(benchmark::kMillisecond);

void BM_TakeAndRecordPostgres(benchmark::State& state) {
    RecordRuns(state, FreshDatabase(state), true);
}
BENCHMARK(BM_TakeAndRecordPostgres)->Name("TakeAndRecord/Postgres")->Unit(benchmark::kMillisecond);

void Takers(benchmark::State& state, const StoreLocation& where) {
    constexpr int kProcesses = 8, kEach = 1000;
    for (auto _ : state) {
        const auto started = std::chrono::steady_clock::now();
        const bw::test::TakersResult taken =
            bw::test::TakeInProcesses(where, "line", 1, kProcesses, kEach);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const std::set<uint32_t> distinct(taken.numbers.begin(), taken.numbers.end());
        state.counters["numbers"] = static_cast<double>(taken.numbers.size());
        state.counters["distinct"] = static_cast<double>(distinct.size());
        state.counters["per_second"] = static_cast<double>(taken.numbers.size()) / seconds;
        if (!taken.errors.empty())
            state.SkipWithError(taken.errors.front().c_str());
        else if (taken.numbers.size() != kProcesses * kEach ||
                 distinct.size() != taken.numbers.size() || *distinct.begin() != 1 ||
                 *distinct.rbegin() != kProcesses * kEach)
            state.SkipWithError("numbers given twice or lost");
    }
}

void BM_TakersSqlite(benchmark::State& state) {
    bw::test::TempDir dir;
    Takers(state, {StoreLocation::Kind::Sqlite, dir / "records.db", false});
}
BENCHMARK(BM_TakersSqlite)
    ->Name("Takers/Sqlite/8x1000")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_TakersPostgres(benchmark::State& state) {
    Takers(state, FreshDatabase(state));
}
BENCHMARK(BM_TakersPostgres)
    ->Name("Takers/Postgres/8x1000")
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A million runs (with their images and serial numbers) written straight
// into a new store in one transaction: the store's own Record would take a
// transaction per run, which is what a line does but not what a benchmark
// of the report needs to wait for.
bool Generate(const std::string& path, int runs, std::string* error) {
    {
        auto store = OpenRecordStore({StoreLocation::Kind::Sqlite, path, false}, {}, error);
        if (!store)
            return false;
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
        *error = "cannot open " + path;
        return false;
    }
    sqlite3_stmt* run = nullptr;
    sqlite3_stmt* image = nullptr;
    sqlite3_stmt* serial = nullptr;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO bw_runs (id, start_ms, end_ms, duration_ms, host, station, "
                       "kind, writer_port, writer_firmware, chip, cid, pdid, job, operations, "
                       "serial_series, serial, result, failing_step, exit_status) VALUES (?1, "
                       "?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 'remote', ?1, "
                       "?15, ?16, ?17)",
                       -1, &run, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO bw_run_images (run_id, position, slot, file, size, crc32) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                       -1, &image, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO bw_serials (series, number, state, host, station, taken_ms, "
                       "run_id) VALUES ('remote', ?1, ?2, ?3, ?4, ?5, ?1)",
                       -1, &serial, nullptr);
    bw::bench::LineShape shape;
    shape.stations = 4;
    shape.writersPerStation = 4;
    shape.days = 180;
    bw::bench::RunMaker maker(shape);
    const auto text = [](sqlite3_stmt* s, int i, const std::string& v) {
        sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    };
    bool ok = run && image && serial;
    for (int i = 1; ok && i <= runs; ++i) {
        const RunRecord r = maker.Next();
        sqlite3_bind_int64(run, 1, i);
        sqlite3_bind_int64(run, 2, r.startUtcMs);
        sqlite3_bind_int64(run, 3, r.endUtcMs);
        sqlite3_bind_int64(run, 4, r.durationMs);
        text(run, 5, r.host);
        text(run, 6, r.station);
        text(run, 7, r.kind);
        text(run, 8, r.writerPort);
        text(run, 9, r.writerFirmware);
        text(run, 10, r.chip);
        sqlite3_bind_int64(run, 11, *r.cid);
        sqlite3_bind_int64(run, 12, *r.pdid);
        text(run, 13, r.job);
        text(run, 14, r.operations);
        sqlite3_bind_int64(run, 15, static_cast<int>(r.result));
        text(run, 16, r.failingStep);
        sqlite3_bind_int64(run, 17, r.exitStatus);
        ok = sqlite3_step(run) == SQLITE_DONE;
        sqlite3_reset(run);
        for (size_t k = 0; ok && k < r.images.size(); ++k) {
            sqlite3_bind_int64(image, 1, i);
            sqlite3_bind_int64(image, 2, static_cast<int64_t>(k));
            text(image, 3, r.images[k].slot);
            text(image, 4, r.images[k].file);
            sqlite3_bind_int64(image, 5, static_cast<int64_t>(r.images[k].size));
            sqlite3_bind_int64(image, 6, r.images[k].crc32);
            ok = sqlite3_step(image) == SQLITE_DONE;
            sqlite3_reset(image);
        }
        sqlite3_bind_int64(serial, 1, i);
        sqlite3_bind_int64(serial, 2, r.result == RunResult::Passed ? 1 : 2);
        text(serial, 3, r.host);
        text(serial, 4, r.station);
        sqlite3_bind_int64(serial, 5, r.startUtcMs);
        ok = ok && sqlite3_step(serial) == SQLITE_DONE;
        sqlite3_reset(serial);
    }
    if (!ok)
        *error = sqlite3_errmsg(db);
    sqlite3_finalize(run);
    sqlite3_finalize(image);
    sqlite3_finalize(serial);
    // As a store a line writes into is kept: its log folded back into the file.
    ok =
        ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

void BM_ReportSqlite1M(benchmark::State& state) {
    bw::test::TempDir dir;
    const std::string path = dir / "records.db";
    std::string error;
    if (!Generate(path, 1000000, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    StoreOptions reader;
    reader.readOnly = true;
    size_t pageBytes = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        auto store = OpenRecordStore({StoreLocation::Kind::Sqlite, path, false}, reader, &error);
        Report report;
        if (!store || !ReadReport(*store, {}, false, &report, &error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const std::string text = ReportText(report);
        const std::string page = ReportHtml(report);
        pageBytes = page.size();
        runs = report.total.runs;
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["runs"] = static_cast<double>(runs);
    state.counters["page_KiB"] = static_cast<double>(pageBytes) / 1024;
}
BENCHMARK(BM_ReportSqlite1M)
    ->Name("Report/Sqlite1M")
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
