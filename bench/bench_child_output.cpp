// Reading a child's output: one line without a break of 1, 8 and 40 MiB (a
// writer program gone wrong), then a short line, through ChildProcess. The
// time per MiB stays flat as the line grows: the cutting is linear and the
// line is kept only up to its limit. Counter: ms_per_mib. Beside it the cost
// of one run of a program that prints nothing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "platform/ChildProcess.h"
#include "platform/Clock.h"

namespace {

using bw::platform::ChildProcess;
using bw::platform::Clock;

void BM_OneLongLine(benchmark::State& state) {
    const long mib = state.range(0);
    const std::string script =
        "head -c " + std::to_string(mib << 20) + " /dev/zero | tr '\\0' y; printf '\\nend\\n'";
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::Now();
        ChildProcess child;
        if (!child.Start({"/bin/sh", "-c", script}, nullptr)) {
            state.SkipWithError("cannot start /bin/sh");
            return;
        }
        std::string line;
        size_t lines = 0;
        const auto deadline = Clock::Now() + std::chrono::minutes(5);
        while (child.ReadLine(line, deadline) == ChildProcess::ReadResult::Line)
            ++lines;
        benchmark::DoNotOptimize(lines);
        seconds += std::chrono::duration<double>(Clock::Now() - start).count();
    }
    state.counters["ms_per_mib"] =
        seconds * 1e3 / static_cast<double>(state.iterations()) / static_cast<double>(mib);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (mib << 20));
}

BENCHMARK(BM_OneLongLine)->Arg(1)->Arg(8)->Arg(40)->Unit(benchmark::kMillisecond);

// The cost of one run of a program that prints nothing: start under its
// keeper, the walk for what it left, the reaping.
void BM_EmptyRun(benchmark::State& state) {
    for (auto _ : state) {
        ChildProcess child;
        if (!child.Start({"/bin/true"}, nullptr)) {
            state.SkipWithError("cannot start /bin/true");
            return;
        }
        benchmark::DoNotOptimize(child.Wait(Clock::Now() + std::chrono::minutes(1)));
    }
}

BENCHMARK(BM_EmptyRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
