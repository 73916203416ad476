// Whole-process start-up: `burnwright /Console /h` (settings deciphered, help
// written; the chip database is not read for it) and `burnwright --version`
// from a copy of the staged station, run turn about with `flashrom --version`
// (Debian's flashrom, which scripts/setup.sh installs; the trivial program
// when it is missing) and a trivial C++ program. The ratio to the peer is
// what to watch (ratio_to_peer); aim: at most 1.0x flashrom.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSpawn.h"
#include "config/ChipDatabase.h"
#include "config/StationPaths.h"
#include "config/UiSettings.h"
#include "log/Prompt.h"

namespace {

namespace fs = std::filesystem;

void RunOnce(const std::string& exe, const std::vector<std::string>& args) {
    bw::bench::SpawnAndWait(exe, args);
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

// The peer a start-up is held against: Debian's flashrom printing its version
// (a real programming tool's start, with its shared libraries) when it is
// installed, else the trivial program.
std::string PeerProgram(std::vector<std::string>* args) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        fs::path candidate = fs::path(dir) / "flashrom";
        if (::access(candidate.c_str(), X_OK) == 0) {
            *args = {"--version"};
            return candidate.string();
        }
    }
    args->clear();
    return TRIVIAL_PROGRAM;
}

double Seconds(const std::string& exe, const std::vector<std::string>& args) {
    auto t0 = std::chrono::steady_clock::now();
    RunOnce(exe, args);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Burnwright and the peer run turn about, so that a load coming or going on
// the machine meets both alike; the ratio is of the two means.
void Startup(benchmark::State& state, const std::vector<std::string>& ours) {
    Station station;
    const std::string exe = (station.dir / "burnwright").string();
    std::vector<std::string> peerArgs;
    const std::string peer = PeerProgram(&peerArgs);
    for (int i = 0; i < 20; ++i) {  // warm the page cache for both
        RunOnce(exe, ours);
        RunOnce(peer, peerArgs);
    }
    double mine = 0, theirs = 0, trivial = 0;
    int64_t n = 0;
    for (auto _ : state) {
        mine += Seconds(exe, ours);
        state.PauseTiming();
        theirs += Seconds(peer, peerArgs);
        trivial += Seconds(TRIVIAL_PROGRAM, {});
        state.ResumeTiming();
        ++n;
    }
    const double count = static_cast<double>(n);
    state.counters["burnwright_ms"] = mine / count * 1e3;
    state.counters["peer_ms"] = theirs / count * 1e3;
    state.counters["trivial_ms"] = trivial / count * 1e3;
    state.counters["ratio_to_peer"] = mine / theirs;
    state.counters["ratio_to_trivial"] = mine / trivial;
    state.SetLabel(peer == TRIVIAL_PROGRAM ? "peer: trivial program (no flashrom)"
                                           : "peer: flashrom --version");
}

void BM_StartupHelp(benchmark::State& state) {
    Startup(state, {"/Console", "/h"});
}
BENCHMARK(BM_StartupHelp)->Unit(benchmark::kMillisecond)->Iterations(1000);

void BM_StartupVersion(benchmark::State& state) {
    Startup(state, {"--version"});
}
BENCHMARK(BM_StartupVersion)->Unit(benchmark::kMillisecond)->Iterations(1000);

// What every start deciphers and reads, in the process: the settings and the
// chip database of the staged station (each one PC1 stream over its file).
void BM_LoadSettings(benchmark::State& state) {
    Station station;
    const bw::StationPaths paths =
        bw::StationPaths::ForExecutable((station.dir / "burnwright").string());
    for (auto _ : state) {
        bw::UiSettings settings;
        if (bw::LoadUiSettings(paths, settings) != 1) {
            state.SkipWithError("the staged settings did not load");
            return;
        }
        benchmark::DoNotOptimize(settings);
    }
}
BENCHMARK(BM_LoadSettings)->Unit(benchmark::kMicrosecond);

void BM_ParseChipDatabase(benchmark::State& state) {
    Station station;
    const auto bytes = fs::file_size(station.dir / bw::ParseChipConfigInfo::kFileName);
    for (auto _ : state) {
        bw::ChipConfigList chips;
        bw::RecordingPrompt prompt;
        if (bw::ParseChipConfigInfo(1, station.dir.string(), chips, prompt).Parse() != 1) {
            state.SkipWithError("the staged chip database did not parse");
            return;
        }
        benchmark::DoNotOptimize(chips);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseChipDatabase)->Unit(benchmark::kMicrosecond);

void BM_TrivialProgram(benchmark::State& state) {
    for (auto _ : state)
        RunOnce(TRIVIAL_PROGRAM, {});
}
BENCHMARK(BM_TrivialProgram)->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
