// A whole console production run (erase, program, verify) of a 1 MiB image on
// the simulated mass-storage ICP dongle with BURNWRIGHT_TIME_SCALE=0: host CPU
// time per MiB (user + system of the burnwright process) and its peak memory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSpawn.h"

namespace {

namespace fs = std::filesystem;
using bw::bench::ProcessUsage;
using bw::bench::SpawnAndWait;

void BM_ConsoleRun1MiB(benchmark::State& state) {
    fs::path dir = fs::temp_directory_path() / ("bw-bench-run-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "station");
    fs::copy(BURNWRIGHT_STATION_DIR, dir / "station", fs::copy_options::recursive);
    std::string sim = std::string(BURNWRIGHT_BIN_DIR) + "/burnwright-sim";
    std::string bench = (dir / "bench").string();
    SpawnAndWait(sim, {bench, "init"}, {}, "");
    // U812H334: 1 MiB of flash on its CID 0x8996 board.
    SpawnAndWait(sim,
                 {bench, "attach", "icp-dongle", "--transport", "mass", "--cid", "8996", "--pdid",
                  "00A334FF", "--flash-size", "100000"},
                 {}, "");
    std::vector<char> image(1 << 20);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 131 + (i >> 10));
    std::ofstream((dir / "image.bin").string(), std::ios::binary)
        .write(image.data(), static_cast<std::streamsize>(image.size()));
    std::string obj = (dir / "job.obj").string();
    SpawnAndWait(
        sim, {"mkobj", "--body", "U812H334", "--image", (dir / "image.bin").string(), "--out", obj},
        {}, "");

    double cpu = 0;
    long rss = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        ProcessUsage u = SpawnAndWait((dir / "station/burnwright").string(),
                                      {"/Console", "/Operation:epv", "/FlashFile:" + obj},
                                      {"BURNWRIGHT_SIM=" + bench, "BURNWRIGHT_TIME_SCALE=0"},
                                      (dir / "station").string());
        if (u.status != 0)
            state.SkipWithError("the console run failed");
        cpu += u.cpuSeconds;
        rss = std::max(rss, u.maxRssKiB);
        ++runs;
    }
    state.counters["cpu_ms_per_MiB"] = runs ? cpu / static_cast<double>(runs) * 1e3 : 0;
    state.counters["peak_rss_MiB"] = static_cast<double>(rss) / 1024.0;
    fs::remove_all(dir);
}
BENCHMARK(BM_ConsoleRun1MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
