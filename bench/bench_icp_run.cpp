// A whole console production run (erase, program, verify) of a 1 MiB image on
// the simulated mass-storage ICP dongle with BURNWRIGHT_TIME_SCALE=0: host CPU
// time per MiB (user + system of the burnwright process) and its peak memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Usage {
    int status = -1;
    double cpuSeconds = 0;
    long maxRssKiB = 0;
};

Usage Run(const std::string& exe, const std::vector<std::string>& args,
          const std::vector<std::string>& extraEnv, const std::string& cwd) {
    std::vector<std::string> all{exe};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e)
        envs.emplace_back(*e);
    envs.insert(envs.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envs)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    Usage u;
    pid_t pid;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        rusage ru{};
        wait4(pid, &status, 0, &ru);
        u.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        u.cpuSeconds = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec +
                       ru.ru_stime.tv_usec / 1e6;
        u.maxRssKiB = ru.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&fa);
    return u;
}

void BM_ConsoleRun1MiB(benchmark::State& state) {
    fs::path dir = fs::temp_directory_path() / ("bw-bench-run-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "station");
    fs::copy(BURNWRIGHT_STATION_DIR, dir / "station", fs::copy_options::recursive);
    std::string sim = std::string(BURNWRIGHT_BIN_DIR) + "/burnwright-sim";
    std::string bench = (dir / "bench").string();
    Run(sim, {bench, "init"}, {}, "");
    // U812H334: 1 MiB of flash on its CID 0x8996 board.
    Run(sim,
        {bench, "attach", "icp-dongle", "--transport", "mass", "--cid", "8996", "--pdid",
         "00A334FF", "--flash-size", "100000"},
        {}, "");
    std::vector<char> image(1 << 20);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 131 + (i >> 10));
    std::ofstream((dir / "image.bin").string(), std::ios::binary)
        .write(image.data(), static_cast<std::streamsize>(image.size()));
    std::string obj = (dir / "job.obj").string();
    Run(sim, {"mkobj", "--body", "U812H334", "--image", (dir / "image.bin").string(), "--out", obj},
        {}, "");

    double cpu = 0;
    long rss = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        Usage u =
            Run((dir / "station/burnwright").string(),
                {"/Console", "/Operation:epv", "/FlashFile:" + obj},
                {"BURNWRIGHT_SIM=" + bench, "BURNWRIGHT_TIME_SCALE=0"}, (dir / "station").string());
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
