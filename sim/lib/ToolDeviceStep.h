#pragma once
// One step of a stand-in of an external writer program on its simulated
// device: the bench named by BURNWRIGHT_SIM is locked for the step, the first
// device of the kind (and, when given, with the wanted "device-id") is found,
// its memories open on demand, and fault counters it used are written back
// by Commit. Without a bench, or without such a device, ok() is false and the
// stand-in reports the device as missing. Not thread-safe (one step, one
// thread).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "BenchStore.h"
#include "DeviceProfile.h"
#include "FaultState.h"

namespace bw::sim {

class ToolDeviceStep {
public:
    using Match = std::function<bool(const DeviceRecord&)>;

    explicit ToolDeviceStep(DeviceKind kind, const Match& match = {});

    bool ok() const { return device_ != nullptr; }
    DeviceRecord& device() { return *device_; }
    // The memory, or null when missing or not openable.
    MemoryFile* Memory(const std::string& name);
    // The fault is due on this step (counts it down).
    bool Hit(FaultKind kind);
    // The device is (now) disconnected.
    bool Disconnected();
    void MarkChanged() { changed_ = true; }
    // Writes the description back when something changed.
    void Commit();

private:
    std::unique_ptr<BenchStore> store_;
    std::unique_ptr<BenchTransaction> tx_;
    std::unique_ptr<MemoryBank> memories_;
    DeviceRecord* device_ = nullptr;
    bool changed_ = false;
};

}  // namespace bw::sim
