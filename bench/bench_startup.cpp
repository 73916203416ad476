// Whole-process start-up: `burnwright /Console /h` from a copy of the staged
// station (settings and chip database deciphered, help written) against a
// trivial C++ program. The ratio counter is what to watch; aim: at most 3x.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSpawn.h"

namespace {

namespace fs = std::filesystem;

void RunOnce(const std::string& exe, const std::vector<std::string>& args) {
    bw::bench::SpawnAndWait(exe, args);
}

double SecondsPerRun(const std::string& exe, const std::vector<std::string>& args, int runs) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        RunOnce(exe, args);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / runs;
}

struct Station {
    fs::path dir;
    Station() {
        dir = fs::temp_directory_path() / ("bw-bench-" + std::to_string(::getpid()));
        fs::copy(BURNWRIGHT_STATION_DIR, dir, fs::copy_options::recursive);
    }
    ~Station() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

void BM_StartupHelp(benchmark::State& state) {
    Station station;
    std::string exe = (station.dir / "burnwright").string();
    double trivial = SecondsPerRun(TRIVIAL_PROGRAM, {}, 50);
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        RunOnce(exe, {"/Console", "/h"});
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++n;
    }
    double mean = total / static_cast<double>(n);
    state.counters["burnwright_ms"] = mean * 1e3;
    state.counters["trivial_ms"] = trivial * 1e3;
    state.counters["ratio"] = mean / trivial;
}
BENCHMARK(BM_StartupHelp)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_TrivialProgram(benchmark::State& state) {
    for (auto _ : state)
        RunOnce(TRIVIAL_PROGRAM, {});
}
BENCHMARK(BM_TrivialProgram)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
