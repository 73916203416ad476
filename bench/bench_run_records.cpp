// What the production records add to a whole console run: the same small
// job (erase, program and verify 16 KiB on the simulated mass-storage dongle,
// BURNWRIGHT_TIME_SCALE=0) run with the records off, in the user's SQLite
// file and on a local PostgreSQL server (flushes on, as in production), each
// of the two also with /Serial:next. The variants take turns in every round,
// so that a drift of the machine spreads over all of them.
//   BM_RecordCostOfAConsoleRun  counters: <variant>_ms (wall time of a run)
//                               and <variant>_added_ms (against records off)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "BenchSpawn.h"
#include "support/PgServer.h"

namespace {

namespace fs = std::filesystem;
using bw::bench::SpawnAndWait;

struct Variant {
    const char* name;
    const char* store;  // "off", "sqlite" or "postgres"
    bool serial;
};

const Variant kVariants[] = {
    {"off", "off", false},
    {"sqlite", "sqlite", false},
    {"sqlite_serial", "sqlite", true},
    {"postgres", "postgres", false},
    {"postgres_serial", "postgres", true},
};

void BM_RecordCostOfAConsoleRun(benchmark::State& state) {
    static bw::test::PgServer server(bw::test::PgServer::Durability::Durable);
    if (!server.ok() || !server.CreateDatabase("runcost" + std::to_string(::getpid()))) {
        state.SkipWithError(("no PostgreSQL server: " + server.why()).c_str());
        return;
    }
    const std::string url = server.Url("runcost" + std::to_string(::getpid()));
    const fs::path dir =
        fs::temp_directory_path() / ("bw-bench-records-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "station");
    fs::copy(BURNWRIGHT_STATION_DIR, dir / "station", fs::copy_options::recursive);
    const std::string sim = std::string(BURNWRIGHT_BIN_DIR) + "/burnwright-sim";
    const std::string bench = (dir / "bench").string();
    SpawnAndWait(sim, {bench, "init"});
    SpawnAndWait(sim, {bench, "attach", "icp-dongle", "--transport", "mass", "--cid", "8941",
                       "--pdid", "00A3131F"});
    std::vector<char> bytes(0x4000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + (i >> 10));
    const std::string image = (dir / "image.bin").string();
    std::ofstream(image, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::string obj = (dir / "job.obj").string();
    SpawnAndWait(sim, {"mkobj", "--body", "U812H313", "--image", image, "--out", obj,
                       "--serial-page", "24"});

    std::map<std::string, double> seconds;
    int64_t rounds = 0;
    for (auto _ : state) {
        for (const Variant& v : kVariants) {
            std::vector<std::string> args{"/Console", "/Operation:epv", "/FlashFile:" + obj};
            if (v.serial)
                args.push_back("/Serial:next");
            const std::string store = std::string(v.store) == "off"      ? "off"
                                      : std::string(v.store) == "sqlite" ? ""
                                                                         : url;
            std::vector<std::string> env{"BURNWRIGHT_SIM=" + bench, "BURNWRIGHT_TIME_SCALE=0",
                                         "XDG_DATA_HOME=" + (dir / "data").string()};
            if (!store.empty())
                env.push_back("BURNWRIGHT_RECORDS=" + store);
            const auto start = std::chrono::steady_clock::now();
            const auto usage = SpawnAndWait((dir / "station/burnwright").string(), args, env,
                                            (dir / "station").string());
            seconds[v.name] +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (usage.status != 0)
                state.SkipWithError((std::string("the run failed: ") + v.name).c_str());
        }
        ++rounds;
    }
    const double n = rounds ? static_cast<double>(rounds) : 1.0;
    for (const Variant& v : kVariants) {
        const double ms = seconds[v.name] / n * 1e3;
        state.counters[std::string(v.name) + "_ms"] = ms;
        if (std::string(v.store) != "off")
            state.counters[std::string(v.name) + "_added_ms"] = ms - seconds["off"] / n * 1e3;
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_RecordCostOfAConsoleRun)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
