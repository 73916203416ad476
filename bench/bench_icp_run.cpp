// Whole console runs on the simulated mass-storage ICP dongle with
// BURNWRIGHT_TIME_SCALE=0: host CPU time per MiB (user + system of the
// burnwright process) and its peak memory.
//   BM_ConsoleRun1MiB      online: erase, program, verify a 1 MiB image
//   BM_ConsoleOfflineRun   offline: a 1 MiB SPI flash image into the first SPI
//                          flash and the 1.125 MiB image built from a 1 MiB
//                          flash image into the second, both written and
//                          verified (per MiB of the 2.125 MiB written)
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

// A station copy, a bench with a U812H334 board (1 MiB of flash, CID 0x8996)
// on a mass-storage dongle, and a 1 MiB image with its object file.
struct RunSetup {
    fs::path dir;
    std::string bench;
    std::string obj;
    std::string image;

    explicit RunSetup(const char* name) {
        dir = fs::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "station");
        fs::copy(BURNWRIGHT_STATION_DIR, dir / "station", fs::copy_options::recursive);
        std::string sim = std::string(BURNWRIGHT_BIN_DIR) + "/burnwright-sim";
        bench = (dir / "bench").string();
        SpawnAndWait(sim, {bench, "init"}, {}, "");
        SpawnAndWait(sim,
                     {bench, "attach", "icp-dongle", "--transport", "mass", "--cid", "8996",
                      "--pdid", "00A334FF", "--flash-size", "100000"},
                     {}, "");
        std::vector<char> bytes(1 << 20);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 131 + (i >> 10));
        image = (dir / "image.bin").string();
        std::ofstream(image, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        obj = (dir / "job.obj").string();
        SpawnAndWait(sim, {"mkobj", "--body", "U812H334", "--image", image, "--out", obj}, {}, "");
    }
    ~RunSetup() { fs::remove_all(dir); }

    // Runs the console `args` for every iteration; CPU per `mib` MiB.
    void Measure(benchmark::State& state, const std::vector<std::string>& args, double mib) {
        double cpu = 0;
        long rss = 0;
        int64_t runs = 0;
        for (auto _ : state) {
            ProcessUsage u = SpawnAndWait((dir / "station/burnwright").string(), args,
                                          {"BURNWRIGHT_SIM=" + bench, "BURNWRIGHT_TIME_SCALE=0",
                                           "XDG_DATA_HOME=" + (dir / "data").string()},
                                          (dir / "station").string());
            if (u.status != 0)
                state.SkipWithError("the console run failed");
            cpu += u.cpuSeconds;
            rss = std::max(rss, u.maxRssKiB);
            ++runs;
        }
        state.counters["cpu_ms_per_MiB"] = runs ? cpu / static_cast<double>(runs) * 1e3 / mib : 0;
        state.counters["peak_rss_MiB"] = static_cast<double>(rss) / 1024.0;
    }
};

void BM_ConsoleRun1MiB(benchmark::State& state) {
    RunSetup setup("bw-bench-run-");
    setup.Measure(state, {"/Console", "/Operation:epv", "/FlashFile:" + setup.obj}, 1.0);
}
BENCHMARK(BM_ConsoleRun1MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ConsoleOfflineRun(benchmark::State& state) {
    RunSetup setup("bw-bench-offline-");
    setup.Measure(state,
                  {"/Console", "/OfflineInternalFlash:" + setup.obj,
                   "/OfflineExternalFlash:" + setup.image, "/SetLimitCount:100", "/Operation:pv"},
                  2.125);
}
BENCHMARK(BM_ConsoleOfflineRun)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
