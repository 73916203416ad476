// Host cost of the device transports: 64 MiB through the mass-storage channel
// (16 KiB direct requests) into a drive that copies into memory, and through
// the HID exchange (output reports, each answered by a feature report) into a
// dongle that does the same, each next to a plain memcpy of the same bytes.
// Counters: vs_memcpy (time / memcpy time), requests per run, ns per request
// and the host overhead per request beyond the copy. The protocol's fixed
// 10 ms pauses are switched off (time scale 0): only host work is measured.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Clock.h"
#include "transport/HidExchange.h"
#include "transport/MassStorageChannel.h"

namespace {

using bw::platform::Clock;

// Measures what the host spends moving 64 MiB through the mass-storage channel and the HID
// exchange into fake devices that copy into a memory vector, next to a best-of-three memcpy of the
// same bytes. Each transport benchmark builds a fake bus over its flash vector and a shared
// request counter, opens the transport through that bus, times the memcpy, zeroes the counter,
// then sums the TimeOnce seconds of each iteration's transfer. Report turns those totals into
// per-run counters.
constexpr size_t kTotal = 64u << 20;

// Bytes from a linear congruential generator with a fixed seed, keeping the top byte of each
// state, so every run gets the same non-repeating data for the byte-for-byte checks.
std::vector<uint8_t> Pattern(size_t n) {
    std::vector<uint8_t> v(n);
    uint32_t x = 0x12345678;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return v;
}

// Wall seconds of one call of f, read from the platform Clock, so only the transfer and not the
// surrounding checks is counted.
template <class F>
double TimeOnce(F&& f) {
    auto t0 = Clock::Now();
    f();
    return std::chrono::duration<double>(Clock::Now() - t0).count();
}

// Best of three plain copies of the same bytes.
double MemcpySeconds(uint8_t* dst, const uint8_t* src, size_t n) {
    // Starts far above any real copy so the first timing always replaces it.
    double best = 1e9;
    for (int i = 0; i < 3; ++i) {
        best = std::min(best, TimeOnce([&] { std::memcpy(dst, src, n); }));
        // Keeps the copy from being dropped as a dead store, so the baseline measures a real copy.
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    return best;
}

// seconds and requests are totals over all iterations. For example, 10 iterations, 0.5 s in all,
// 40960 requests and a 0.01 s memcpy give 0.05 s per run, vs_memcpy 5, 4096 requests per run,
// about 12207 ns per request and about 9766 host ns per request.
void Report(benchmark::State& state, double seconds, double memcpySeconds, uint64_t requests) {
    double runs = static_cast<double>(state.iterations());
    double perRun = seconds / runs;
    double perRunRequests = static_cast<double>(requests) / runs;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
    state.counters["vs_memcpy"] = perRun / memcpySeconds;
    state.counters["memcpy_ms"] = memcpySeconds * 1e3;
    state.counters["requests"] = perRunRequests;
    state.counters["ns_per_request"] = perRun * 1e9 / perRunRequests;
    state.counters["host_ns_per_request"] = (perRun - memcpySeconds) * 1e9 / perRunRequests;
}

// ---------------------------------------------------------------- mass storage

class MemoryDrive : public bw::IScsiDevice {
public:
    MemoryDrive(std::vector<uint8_t>& memory, uint64_t& requests)
        : memory_(memory), requests_(requests) {}
    // Takes the address big-endian from CDB bytes 2..5 and counts every request, including refused
    // ones.
    bw::ScsiReply Execute(const bw::ScsiRequest& r) override {
        ++requests_;
        uint32_t address = (uint32_t(r.cdb[2]) << 24) | (uint32_t(r.cdb[3]) << 16) |
                           (uint32_t(r.cdb[4]) << 8) | r.cdb[5];
        bw::ScsiReply reply;
        // Written as length against size minus address, so address plus length cannot wrap around.
        if (address > memory_.size() || r.length > memory_.size() - address)
            return reply;  // outside the simulated flash: the call fails
        // A request with neither direction moves no bytes but still succeeds.
        if (r.direction == bw::ScsiDirection::ToDevice)
            std::memcpy(memory_.data() + address, r.data, r.length);
        else if (r.direction == bw::ScsiDirection::FromDevice)
            std::memcpy(r.data, memory_.data() + address, r.length);
        reply.ok = true;
        reply.transferred = r.length;
        return reply;
    }

private:
    // References to the benchmark's buffer and counter, which must outlive the drive.
    std::vector<uint8_t>& memory_;
    uint64_t& requests_;
};

class MemoryScsiBus : public bw::IScsiBus {
public:
    MemoryScsiBus(std::vector<uint8_t>& memory, uint64_t& requests)
        : memory_(memory), requests_(requests) {}
    std::vector<bw::ScsiDriveInfo> ListDrives() override {
        // The single drive carries the vendor and product that the benchmarks pass to OpenDrive.
        return {{"/dev/sg1", "Korvane", "M4 BankWriter1.0", "1.00", true, ""}};
    }
    std::unique_ptr<bw::IScsiDevice> Open(const std::string&, std::string*,
                                          bw::DeviceOpenStatus*) override {
        // Every Open, whatever the path, gives a new drive over the same memory and counter.
        return std::make_unique<MemoryDrive>(memory_, requests_);
    }

private:
    std::vector<uint8_t>& memory_;
    uint64_t& requests_;
};

void BM_Memcpy64MiB(benchmark::State& state) {
    auto source = Pattern(kTotal);
    std::vector<uint8_t> target(kTotal);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kTotal);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
}
BENCHMARK(BM_Memcpy64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MassStorageBulkWrite64MiB(benchmark::State& state) {
    auto source = Pattern(kTotal);
    std::vector<uint8_t> flash(kTotal);
    uint64_t requests = 0;
    MemoryScsiBus bus(flash, requests);
    bw::CMassStorageChannel channel(&bus);
    if (channel.OpenDrive({"Korvane", "M4 BankWriter1.0", ""}) != 1) {
        state.SkipWithError("no drive");
        return;
    }
    double memcpySeconds = MemcpySeconds(flash.data(), source.data(), kTotal);
    double seconds = 0;
    // Reset after OpenDrive, so requests sent while opening are not counted.
    requests = 0;
    for (auto _ : state) {
        int r = 0;
        seconds += TimeOnce(
            [&] { r = channel.BulkWrite(0x32, source.data(), static_cast<uint32_t>(kTotal), 0); });
        if (r != 1)
            state.SkipWithError("bulk transfer failed");
    }
    // Checked once after all iterations; a mismatch marks the run as failed, but the counters are
    // still reported.
    if (!std::equal(source.begin(), source.end(), flash.begin()))
        state.SkipWithError("bytes differ");
    Report(state, seconds, memcpySeconds, requests);
}
BENCHMARK(BM_MassStorageBulkWrite64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The read benchmark has no byte check: only the time and the request count are reported.
void BM_MassStorageBulkRead64MiB(benchmark::State& state) {
    auto flash = Pattern(kTotal);
    std::vector<uint8_t> target(kTotal);
    uint64_t requests = 0;
    MemoryScsiBus bus(flash, requests);
    bw::CMassStorageChannel channel(&bus);
    if (channel.OpenDrive({"Korvane", "M4 BankWriter1.0", ""}) != 1) {
        state.SkipWithError("no drive");
        return;
    }
    double memcpySeconds = MemcpySeconds(target.data(), flash.data(), kTotal);
    double seconds = 0;
    requests = 0;
    for (auto _ : state) {
        int r = 0;
        seconds += TimeOnce(
            [&] { r = channel.BulkRead(0x30, target.data(), static_cast<uint32_t>(kTotal), 0); });
        if (r != 1)
            state.SkipWithError("bulk transfer failed");
    }
    Report(state, seconds, memcpySeconds, requests);
}
BENCHMARK(BM_MassStorageBulkRead64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- HID

class MemoryDongle : public bw::IHidDevice {
public:
    MemoryDongle(std::vector<uint8_t>& memory, uint16_t outputLength, uint64_t& requests)
        : memory_(memory), outputLength_(outputLength), requests_(requests) {}
    // The output report length comes from the benchmark argument; the other capabilities stay
    // fixed.
    bw::HidCaps Caps() const override { return {1, 0xFF00, 65, outputLength_, 65}; }
    int SetFeature(const uint8_t* data, size_t length, std::string*) override {
        // The command byte of the request header is kept for the status byte of the next answer,
        // and afterData_ is cleared so that answer carries the request marker.
        command_ = data[2];
        // bytes 4..7: length, 8..11: address (least significant first)
        offset_ = size_t(data[8]) | size_t(data[9]) << 8 | size_t(data[10]) << 16 |
                  size_t(data[11]) << 24;
        afterData_ = false;
        return static_cast<int>(length);
    }
    int GetFeature(uint8_t* data, size_t length, std::string*) override {
        std::memset(data, 0, length);
        // A well-formed answer header: data marker after a data report, answer marker after a
        // request, and status = command + 0x10.
        data[1] = afterData_ ? 0x6A : 0x5A;
        data[2] = static_cast<uint8_t>(command_ + 0x10);
        return static_cast<int>(length);
    }
    int Write(const uint8_t* data, size_t length, int, std::string*) override {
        ++requests_;
        // Byte 0 of each report is skipped, and the copy is clamped to the memory that is left, so
        // a report past the end writes nothing. If every report is full, a 65-byte report carries
        // 64 bytes, so 64 MiB takes 1,048,576 writes; a 1025-byte report carries 1024 bytes, so it
        // takes 65,536 writes.
        size_t n = std::min(length - 1, memory_.size() - std::min(offset_, memory_.size()));
        std::memcpy(memory_.data() + offset_, data + 1, n);
        offset_ += n;
        afterData_ = true;
        return static_cast<int>(length);
    }
    // Reads always return zero bytes: the timed write path never needs data from the dongle.
    int Read(uint8_t*, size_t, int, std::string*) override { return 0; }

private:
    std::vector<uint8_t>& memory_;
    uint16_t outputLength_;
    uint64_t& requests_;
    uint8_t command_ = 0;
    size_t offset_ = 0;
    bool afterData_ = false;
};

class MemoryHidBus : public bw::IHidBus {
public:
    MemoryHidBus(std::vector<uint8_t>& memory, uint16_t outputLength, uint64_t& requests)
        : memory_(memory), outputLength_(outputLength), requests_(requests) {}
    // One device, with the vendor and product ids that the benchmark opens.
    std::vector<bw::HidDeviceInfo> Enumerate() override { return {{0x7A16, 0x5025, "mem", ""}}; }
    std::unique_ptr<bw::IHidDevice> Open(const std::string&, std::string*,
                                         bw::DeviceOpenStatus*) override {
        return std::make_unique<MemoryDongle>(memory_, outputLength_, requests_);
    }

private:
    std::vector<uint8_t>& memory_;
    uint16_t outputLength_;
    uint64_t& requests_;
};

// Argument: OutputReportByteLength (65 full speed, 1025 high speed).
void BM_HidExchangeWrite64MiB(benchmark::State& state) {
    // The saved scale is put back on both exits, so benchmarks that run later in the process keep
    // the clock's pauses.
    const double scale = Clock::Scale();
    Clock::SetScale(0);
    auto source = Pattern(kTotal);
    std::vector<uint8_t> flash(kTotal);
    uint64_t requests = 0;
    MemoryHidBus bus(flash, static_cast<uint16_t>(state.range(0)), requests);
    bw::CHidExchange hid(&bus);
    std::string text;
    if (hid.Open(0x7A16, 0x5025, text) != 1) {
        state.SkipWithError(text.c_str());
        Clock::SetScale(scale);
        return;
    }
    double memcpySeconds = MemcpySeconds(flash.data(), source.data(), kTotal);
    double seconds = 0;
    // Zeroed after Open and the memcpy, so only the timed exchanges are counted.
    requests = 0;
    for (auto _ : state) {
        uint32_t r = 0;
        seconds += TimeOnce([&] {
            // A request header with length and address goes first and must be answered with 1 by
            // Transact before WriteData streams the bytes.
            hid.BeginRequest(0xE6);
            hid.PutLengthAndAddress(static_cast<uint32_t>(kTotal), 0);
            r = hid.Transact(0, text);
            if (r == 1)
                r = hid.WriteData(source.data(), static_cast<uint32_t>(kTotal), 0xF6, text);
        });
        if (r != 1)
            state.SkipWithError(text.c_str());
    }
    if (!std::equal(source.begin(), source.end(), flash.begin()))
        state.SkipWithError("bytes differ");
    Report(state, seconds, memcpySeconds, requests);
    Clock::SetScale(scale);
}
// One run per output report length: 65 and 1025.
BENCHMARK(BM_HidExchangeWrite64MiB)
    ->Arg(65)
    ->Arg(1025)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
