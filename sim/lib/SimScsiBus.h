#pragma once
// The bench's mass-storage bus: lists the writer drives of the bench (the ICP
// dongles attached with "--transport mass" and every bank writer) with the
// identity texts their firmware reports, and opens them by device name.
//
// Every request takes the bench lock, reads the device's record, counts it
// against the injected faults (FaultState.h), runs the firmware (ScsiTarget.h)
// and saves what changed, so separate processes see one bench.
//
// Error contract (IScsiBus/IScsiDevice): ListDrives returns an empty list
// when the bench cannot be read (reason logged at level 1). Open returns null
// with the reason in *errorText for an unknown, disconnected or non-drive
// device, and Busy when another run holds the device's lock file
// (BenchStore::DeviceLockPath; the device object keeps it). Execute answers ok = false, error = EIO
// (ENODEV when the device was removed from the description) and the reason in errorText when the
// bench lock is not had within the bench's wait, the device is disconnected or the description
// cannot be read or saved; refusals of the firmware are SCSI answers (ok = true, status and sense).
// Buses and devices may be used from different threads, each device by one thread at a time.
#include <memory>
#include <string>
#include <vector>

#include "BenchStore.h"
#include "Firmware.h"
#include "platform/FileLock.h"
#include "transport/ScsiBus.h"

namespace bw::sim {

// The device record key of SimBench::SetLatency.
constexpr const char* kLatencyKey = "latency";

class SimScsiBus : public IScsiBus {
public:
    explicit SimScsiBus(std::shared_ptr<const BenchStore> store);
    std::vector<ScsiDriveInfo> ListDrives() override;
    std::unique_ptr<IScsiDevice> Open(const std::string& path, std::string* errorText = nullptr,
                                      DeviceOpenStatus* status = nullptr) override;

private:
    std::shared_ptr<const BenchStore> store_;
};

class SimScsiDevice : public IScsiDevice {
public:
    SimScsiDevice(std::shared_ptr<const BenchStore> store, std::string name,
                  std::unique_ptr<DeviceFirmware> firmware, ScsiIdentity identity,
                  platform::FileLock lock, uint32_t latencyMs = 0);
    ScsiReply Execute(const ScsiRequest& request) override;
    const std::string& name() const { return name_; }

private:
    std::shared_ptr<const BenchStore> store_;
    std::string name_;
    std::unique_ptr<DeviceFirmware> firmware_;
    ScsiIdentity identity_;
    platform::FileLock lock_;
    uint32_t latencyMs_;
};

}  // namespace bw::sim
