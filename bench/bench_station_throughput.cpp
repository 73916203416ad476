// Chips per hour of one station on the simulated bench, in real time (no
// BURNWRIGHT_TIME_SCALE): one console run on one ICP dongle over mass
// storage, then the same job on four such dongles at once through
// scripts/gang.sh, with the station's StepPause at 0 and at the default
// 1000 ms. (A HID dongle spends the protocol's own 10 ms settle after every
// 64-byte report, so its runs take tens of seconds in real time and would
// measure that wait rather than the station.)
// Counters: one_writer_per_hour, gang4_per_hour, and ratio_to_4x = the gang's
// chips per hour / four times one writer's (1.0: four writers scale fully).
// Wall time is what a line measures, so it is taken around the processes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "BenchSpawn.h"

namespace {

namespace fs = std::filesystem;
using bw::bench::SpawnAndWait;

// A station copy whose plain settings carry the pause, a bench with four
// U812H313 boards on mass-storage dongles and a 32 KiB job.
struct Station {
    fs::path dir;
    std::string bench;
    std::string obj;
    std::string exe;

    explicit Station(int pauseMs) {
        dir = fs::temp_directory_path() / ("bw-bench-gang-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "station");
        fs::copy(BURNWRIGHT_STATION_DIR, dir / "station", fs::copy_options::recursive);
        std::ifstream in(std::string(BURNWRIGHT_SOURCE_DIR) + "/data/settings/mode1.ini");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string key = "StepPause=1000";
        if (auto at = text.find(key); at != std::string::npos)
            text.replace(at, key.size(), "StepPause=" + std::to_string(pauseMs));
        std::ofstream(dir / "station/burnwright.ini") << text;
        exe = (dir / "station/burnwright").string();

        const std::string sim = std::string(BURNWRIGHT_BIN_DIR) + "/burnwright-sim";
        bench = (dir / "bench").string();
        SpawnAndWait(sim, {bench, "init"});
        for (int i = 0; i < 4; ++i)
            SpawnAndWait(sim, {bench, "attach", "icp-dongle", "--transport", "mass", "--cid",
                               "8941", "--pdid", "00A3131F"});
        std::vector<char> bytes(32 << 10);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 131 + (i >> 10));
        const std::string image = (dir / "image.bin").string();
        std::ofstream(image, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        obj = (dir / "job.obj").string();
        SpawnAndWait(sim, {"mkobj", "--body", "U812H313", "--image", image, "--out", obj,
                           "--config", "FFFFFF7E"});
    }
    ~Station() { fs::remove_all(dir); }

    // Wall seconds of one program run; negative when it failed.
    double Timed(const std::string& program, const std::vector<std::string>& args) {
        const auto t0 = std::chrono::steady_clock::now();
        auto u = SpawnAndWait(program, args,
                              {"BURNWRIGHT_SIM=" + bench, "BURNWRIGHT=" + exe,
                               "XDG_DATA_HOME=" + (dir / "data").string()},
                              (dir / "station").string());
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return u.status == 0 ? s : -1;
    }
};

void BM_ChipsPerHour(benchmark::State& state) {
    Station station(static_cast<int>(state.range(0)));
    const std::string gang = std::string(BURNWRIGHT_SOURCE_DIR) + "/scripts/gang.sh";
    double one = 0, four = 0;
    for (auto _ : state) {
        const double a = station.Timed(station.exe, {"/Console", "/Writer:icp0", "/Operation:epv",
                                                     "/FlashFile:" + station.obj});
        const double b =
            station.Timed("/bin/bash", {gang, station.obj, "icp0", "icp1", "icp2", "icp3"});
        if (a < 0 || b < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        one += a;
        four += b;
    }
    const double runs = static_cast<double>(state.iterations());
    const double onePerHour = 3600.0 * runs / one;
    const double gangPerHour = 4 * 3600.0 * runs / four;
    state.counters["one_writer_per_hour"] = onePerHour;
    state.counters["gang4_per_hour"] = gangPerHour;
    state.counters["ratio_to_4x"] = gangPerHour / (4 * onePerHour);
}
// StepPause 0 (a few runs) and the default 1000 ms (one run: seconds each).
BENCHMARK(BM_ChipsPerHour)->Arg(0)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChipsPerHour)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
