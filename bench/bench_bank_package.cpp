// Building the M4 Bank writer package (block CRC tables, total CRCs and the
// package file) for a 1 MiB APROM and a 16 MiB SPI Flash image, next to the
// least any build must do: reading the same two files once, running one zlib
// crc32 over their bytes and writing them to one file once. Counter
// vs_read_crc_write = package time / that time (best of three). Files live
// in the per-user temporary folder, so the page cache holds them after the
// first run: the figures are host costs.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "workflows/bank/BankPackage.h"
#include "workflows/bank/BankPackageFile.h"

namespace {

using bw::platform::Clock;

constexpr size_t kApromSize = 1u << 20;
constexpr size_t kSpiSize = 16u << 20;

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

// The two images in a folder of their own, removed at the end.
struct Images {
    Images() {
        folder = bw::platform::TempFolder::Path() + "bench-bank-package/";
        bw::platform::MakeDirectories(folder);
        aprom = folder + "aprom.bin";
        spi = folder + "spi.bin";
        Write(aprom, Pattern(kApromSize, 1));
        Write(spi, Pattern(kSpiSize, 2));
    }
    ~Images() {
        for (const auto& f : {aprom, spi, folder + bw::kPackageFileName, folder + "baseline.bin"})
            bw::platform::RemoveFile(f);
        std::remove(folder.c_str());
    }
    static void Write(const std::string& path, const std::vector<uint8_t>& data) {
        bw::FileHandle f(std::fopen(path.c_str(), "wb"));
        if (f)
            std::fwrite(data.data(), 1, data.size(), f.get());
    }
    std::string folder, aprom, spi;
};

Images& Files() {
    static Images images;
    return images;
}

// Reads the files into memory, one crc32 over them, and writes them to one file.
uint32_t ReadCrcAndWrite(const std::vector<std::string>& paths) {
    std::vector<uint8_t> bytes;
    for (const auto& path : paths) {
        bw::FileHandle f(std::fopen(path.c_str(), "rb"));
        const size_t at = bytes.size();
        bytes.resize(at + kSpiSize);
        const size_t n = f ? std::fread(bytes.data() + at, 1, kSpiSize, f.get()) : 0;
        bytes.resize(at + n);
    }
    const auto crc = static_cast<uint32_t>(
        crc32(crc32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
    bw::FileHandle out(std::fopen((Files().folder + "baseline.bin").c_str(), "wb"));
    if (out)
        std::fwrite(bytes.data(), 1, bytes.size(), out.get());
    return crc;
}

bool BuildPackage() {
    bw::BankPackageJob job;
    job.chip.ChipName = "UWJ256A";
    job.chip.ChipPID = 0x20256A06;
    job.aprom = {true, Files().aprom};
    job.spiFlash = {true, Files().spi};
    const bw::ChipCapacities caps{2u << 20, 0x2000, 0};
    bw::BankFileAccess access;
    std::vector<uint8_t> block;
    bw::BankPackageLayout layout;
    std::string error;
    bw::PreparedPackage package;
    return bw::BuildInformationBlock(job, caps, access, block, layout, error) &&
           bw::WritePrepareSendBuffer(Files().folder, block, job, layout, access, &package, error);
}

double BaselineSeconds() {
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        auto t0 = Clock::Now();
        benchmark::DoNotOptimize(ReadCrcAndWrite({Files().aprom, Files().spi}));
        best = std::min(best, std::chrono::duration<double>(Clock::Now() - t0).count());
    }
    return best;
}

void BM_ReadCrc32AndWrite(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadCrcAndWrite({Files().aprom, Files().spi}));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kApromSize + kSpiSize));
}
BENCHMARK(BM_ReadCrc32AndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuildBankPackage(benchmark::State& state) {
    const double baseline = BaselineSeconds();
    double total = 0;
    for (auto _ : state) {
        auto t0 = Clock::Now();
        if (!BuildPackage()) {
            state.SkipWithError("the package could not be built");
            break;
        }
        total += std::chrono::duration<double>(Clock::Now() - t0).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kApromSize + kSpiSize));
    if (runs > 0) {
        state.counters["vs_read_crc_write"] = total / runs / baseline;
        state.counters["read_crc_write_ms"] = baseline * 1e3;
    }
}
BENCHMARK(BM_BuildBankPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
