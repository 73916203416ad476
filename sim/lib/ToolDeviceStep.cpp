#include "ToolDeviceStep.h"

#include <cstdlib>

#include "SimBench.h"

namespace bw::sim {

ToolDeviceStep::ToolDeviceStep(DeviceKind kind, const Match& match) {
    const char* folder = std::getenv(SimBench::kEnvironmentVariable);
    if (!folder || !*folder)
        return;
    store_ = std::make_unique<BenchStore>(folder, BenchStore::kDefaultLockWaitMs);
    if (!store_->Exists())
        return;
    tx_ = std::make_unique<BenchTransaction>(*store_);
    if (!tx_->ok())
        return;
    // The first matching record wins, and it is fetched again by name through Find so that the
    // step holds a writable pointer.
    for (const DeviceRecord& d : tx_->description().devices()) {
        if (KindOf(d) == kind && (!match || match(d))) {
            device_ = tx_->description().Find(d.name());
            break;
        }
    }
    if (device_)
        memories_ = std::make_unique<MemoryBank>(*store_, *device_);
}

MemoryFile* ToolDeviceStep::Memory(const std::string& name) {
    return memories_ ? memories_->Get(name) : nullptr;
}

bool ToolDeviceStep::Hit(FaultKind kind) {
    if (!device_)
        return false;
    bool changed = false;
    bool hit = FaultHit(*device_, kind, &changed);
    // Changes add up across calls, so a single Commit writes all of them.
    changed_ = changed_ || changed;
    return hit;
}

bool ToolDeviceStep::Disconnected() {
    if (!device_)
        return true;
    bool changed = false;
    bool hit = DisconnectHit(*device_, &changed);
    changed_ = changed_ || changed;
    return hit;
}

void ToolDeviceStep::Commit() {
    if (tx_ && tx_->ok() && changed_) {
        tx_->MarkChanged();
        tx_->Commit(nullptr);
    }
    // The flag is cleared even when nothing could be written, so a later Commit writes only
    // changes made after this one.
    changed_ = false;
}

}  // namespace bw::sim
