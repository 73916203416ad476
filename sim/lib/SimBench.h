#pragma once
// A simulated writer bench: the folder that holds it, the two buses through
// which the product's transports reach its devices, and the control
// operations of burnwright-sim (attach, dump, load, fault).
//
// Start-up of the executable:
//
//   std::string why;
//   auto bench = bw::sim::SimBench::FromEnvironment(&why);
//   if (bench) buses = bench->buses();            // BURNWRIGHT_SIM names a bench
//   else if (!why.empty()) { report why; stop }   // named, but not usable
//   else use the machine's buses                  // BURNWRIGHT_SIM not set
//
// Buses and opened devices share the bench's store: a device opened from a
// bus stays usable after the SimBench is gone (the buses themselves do not).
// Every operation takes the bench lock (BenchLock.h) for its duration; all
// operations may be called from several threads and processes at once.
// Failures return false / null with the reason in *error (never thrown).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "BenchDescription.h"
#include "BenchStore.h"
#include "DeviceProfile.h"
#include "FaultState.h"
#include "IcpOfflineWriter.h"
#include "SimHidBus.h"
#include "SimScsiBus.h"
#include "transport/DeviceBuses.h"

namespace bw::sim {

struct BenchOptions {
    // How long one request waits for the bench lock before it fails.
    uint32_t lockWaitMs = BenchStore::kDefaultLockWaitMs;
};

class SimBench {
public:
    using Options = BenchOptions;
    static constexpr const char* kEnvironmentVariable = "BURNWRIGHT_SIM";

    // Makes `folder` (and its parents) a bench with no devices. An existing
    // bench is reset: the memory files of its devices are removed (no other
    // file of the folder is touched).
    static bool Init(const std::string& folder, std::string* error, Options options = Options());
    // Opens an existing bench; null when the folder holds no bench.
    static std::unique_ptr<SimBench> Open(const std::string& folder, std::string* error = nullptr,
                                          Options options = Options());
    // The bench named by BURNWRIGHT_SIM. Null with *error empty when the
    // variable is unset or empty; null with the reason when it names no bench.
    static std::unique_ptr<SimBench> FromEnvironment(std::string* error = nullptr);

    const std::string& folder() const { return store_->folder(); }
    IScsiBus& scsi() { return scsi_; }
    IHidBus& hid() { return hid_; }
    // Both buses, for the executable's DeviceBuses (valid while this object lives).
    // The ICE dongle's run lock lives in the bench folder.
    DeviceBuses buses() { return DeviceBuses{&scsi_, &hid_, folder(), {}}; }

    // Attaches a device with fresh (erased) memories; returns its name (the
    // first free "icpN", "iceN" or "bankN").
    std::optional<std::string> Attach(const AttachRequest& request, std::string* error);
    // Writes the memory's bytes to `file` (its full size; never-written parts as 0xFF).
    bool Dump(const std::string& device, const std::string& memory, const std::string& file,
              std::string* error);
    // Makes the memory hold `file`'s bytes from address 0, the rest erased
    // (0xFF). A file larger than the memory is refused and changes nothing.
    bool Load(const std::string& device, const std::string& memory, const std::string& file,
              std::string* error);
    // Sets a fault (FaultState.h: no count = always; disconnect: at once).
    bool SetFault(const std::string& device, FaultKind kind, std::optional<uint32_t> count,
                  std::string* error, uint32_t after = 0);
    bool ClearFaults(const std::string& device, std::string* error);
    // A fault of the speech chip on an ICP dongle's board (SpeechChip.h):
    // "busy" (stays busy), "check" (wrong status check byte), "echo" (wrong
    // echo); ClearFaults removes them.
    bool SetSpeechFault(const std::string& device, const std::string& fault, std::string* error);
    // Makes every mass-storage request of the device take `ms` longer (a
    // slow writer; 0 removes it). Read when the device is opened; the wait is
    // spent outside the bench lock. At most kMaxLatencyMs.
    bool SetLatency(const std::string& device, uint32_t ms, std::string* error);
    static constexpr uint32_t kMaxLatencyMs = 10000;
    // Presses the offline button of an ICP dongle (IcpOfflineWriter.h). Null
    // with *error when the bench or the device cannot be had; otherwise the
    // outcome, programmed or refused.
    std::optional<OfflinePressResult> PressOfflineButton(const std::string& device,
                                                         std::string* error);
    // The description as it is now.
    std::optional<BenchDescription> Describe(std::string* error);

private:
    explicit SimBench(std::shared_ptr<const BenchStore> store);

    std::shared_ptr<const BenchStore> store_;
    SimScsiBus scsi_;
    SimHidBus hid_;
};

// The bench in `folder` with the default options (SimBench::Open).
std::unique_ptr<SimBench> OpenBench(const std::string& folder, std::string* error = nullptr);

}  // namespace bw::sim
