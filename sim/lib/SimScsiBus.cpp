/*
 * Simulates the mass-storage side of the bench. SimScsiBus lists and opens records that have a
 * SCSI identity, and each SimScsiDevice answers SCSI requests by running its firmware against the
 * device record. Execute first waits out the device's configured latency, then opens a bench
 * transaction. Disconnect and freeze faults become transport errors, and busy and status faults
 * become SCSI answers. Otherwise RunScsiRequest runs the request before the data faults apply.
 * Every path that finds the device ends in one commit of what the faults or the firmware changed.
 */
#include "SimScsiBus.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "FaultState.h"
#include "ScsiTarget.h"
#include "SimBench.h"
#include "log/KaLog.h"
#include "platform/SystemError.h"

namespace bw::sim {
namespace {

// The first reply byte a "marker" fault puts in place of the real one (NAK).
constexpr uint8_t kWrongEcho = 0x15;
// Internal target failure, the sense of an injected "status" fault.
constexpr uint8_t kAscInternalFailure = 0x44;
// Recovered data with retries, the sense of an injected "recovered" fault.
constexpr uint8_t kAscRecoveredWithRetries = 0x17;

// Builds a transport-level failure (ok = false) carrying the error code and the system text plus
// the reason. No SCSI status or sense is set.
ScsiReply IoFailure(int error, const std::string& why) {
    ScsiReply reply;
    reply.ok = false;
    reply.error = error;
    reply.errorText = platform::SystemErrorText(error) + " (" + why + ")";
    return reply;
}

// Copies at most sizeof reply.sense bytes, cutting longer sense data; senseLength records how many
// were kept.
void SetSense(ScsiReply& reply, const std::vector<uint8_t>& sense) {
    size_t n = sense.size() < sizeof reply.sense ? sense.size() : sizeof reply.sense;
    std::memcpy(reply.sense, sense.data(), n);
    reply.senseLength = static_cast<uint8_t>(n);
}

}  // namespace

SimScsiBus::SimScsiBus(std::shared_ptr<const BenchStore> store) : store_(std::move(store)) {}

// Lists every record that has a SCSI identity and is not disconnected. usb is always true, and the
// device name serves as both path and port.
std::vector<ScsiDriveInfo> SimScsiBus::ListDrives() {
    std::vector<ScsiDriveInfo> drives;
    BenchTransaction tx(*store_);
    if (!tx.ok()) {
        GetLogger()->Log("%s, %s", kLogError, "SimScsiBus::ListDrives", tx.error().c_str());
        return drives;
    }
    for (const auto& device : tx.description().devices()) {
        auto identity = ScsiIdentityOf(device);
        if (!identity || IsDisconnected(device))
            continue;
        ScsiDriveInfo info;
        info.path = device.name();
        info.vendor = identity->vendor;
        info.product = identity->product;
        info.revision = identity->revision;
        info.usb = true;
        info.port = device.name();
        drives.push_back(std::move(info));
    }
    return drives;
}

// Uses the same check order as the HID bus, except that the type test is a SCSI identity. The
// device's lock moves into the returned object.
std::unique_ptr<IScsiDevice> SimScsiBus::Open(const std::string& path, std::string* errorText,
                                              DeviceOpenStatus* status) {
    if (status)
        *status = DeviceOpenStatus::Failed;
    auto fail = [&](const std::string& why) -> std::unique_ptr<IScsiDevice> {
        if (errorText)
            *errorText = why;
        return nullptr;
    };
    BenchTransaction tx(*store_);
    if (!tx.ok())
        return fail(tx.error());
    const DeviceRecord* device = tx.description().Find(path);
    if (!device)
        return fail(path + ": " + platform::SystemErrorText(ENOENT));
    auto identity = ScsiIdentityOf(*device);
    if (!identity)
        return fail(path + ": not a writer drive");
    if (IsDisconnected(*device))
        return fail(path + ": " + platform::SystemErrorText(ENODEV));
    auto firmware = MakeFirmware(*device);
    if (!firmware)
        return fail(path + ": no firmware for this device");
    platform::FileLock lock;
    std::string why;
    if (!store_->LockDevice(path, lock, status, &why))
        return fail(why);
    // The latency value is read as decimal milliseconds. Anything unparsable or above
    // SimBench::kMaxLatencyMs becomes 0, which means no delay.
    uint32_t latency = 0;
    if (auto text = device->Get(kLatencyKey); text) {
        auto ms = ParseDecimal32(*text);
        latency = ms && *ms <= SimBench::kMaxLatencyMs ? *ms : 0;
    }
    return std::make_unique<SimScsiDevice>(store_, path, std::move(firmware), *identity,
                                           std::move(lock), latency);
}

SimScsiDevice::SimScsiDevice(std::shared_ptr<const BenchStore> store, std::string name,
                             std::unique_ptr<DeviceFirmware> firmware, ScsiIdentity identity,
                             platform::FileLock lock, uint32_t latencyMs)
    : store_(std::move(store)),
      name_(std::move(name)),
      firmware_(std::move(firmware)),
      identity_(std::move(identity)),
      lock_(std::move(lock)),
      latencyMs_(latencyMs) {}

ScsiReply SimScsiDevice::Execute(const ScsiRequest& request) {
    // A slow writer: real time, not scaled, and spent without the bench lock.
    if (latencyMs_ > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(latencyMs_));
    BenchTransaction tx(*store_);
    if (!tx.ok())
        return IoFailure(EIO, tx.error());
    DeviceRecord* device = tx.description().Find(name_);
    if (!device)
        return IoFailure(ENODEV, name_ + " is no longer on the bench");

    bool changed = false;
    // commit runs on every path once the device is found, so a fault that fired is saved even when
    // the request fails. On those early paths its result is ignored because a failure reply is
    // returned anyway.
    auto commit = [&]() {
        if (changed)
            tx.MarkChanged();
        std::string why;
        if (!tx.Commit(&why)) {
            GetLogger()->Log("%s, %s: %s", kLogError, "SimScsiDevice::Execute", name_.c_str(),
                             why.c_str());
            return false;
        }
        return true;
    };

    if (DisconnectHit(*device, &changed)) {
        commit();
        return IoFailure(EIO, name_ + " is disconnected");
    }

    // Freeze reports ETIMEDOUT at once; there is no waiting beyond the latency already spent.
    if (FaultHit(*device, FaultKind::Freeze, &changed)) {
        commit();
        return IoFailure(ETIMEDOUT, name_ + " did not answer within the time limit");
    }

    ScsiReply reply;
    reply.ok = true;
    // Busy and Status faults answer without running the firmware, so the request itself leaves
    // memories untouched.
    if (FaultHit(*device, FaultKind::Busy, &changed)) {
        reply.scsiStatus = kScsiBusy;
    } else if (FaultHit(*device, FaultKind::Status, &changed)) {
        reply.scsiStatus = kScsiCheckCondition;
        SetSense(reply, FixedSense(kSenseHardwareError, kAscInternalFailure));
    } else {
        MemoryBank memories(*store_, *device);
        ScsiOutcome out = RunScsiRequest(*firmware_, identity_, request, *device, memories);
        changed = changed || out.changed;
        const bool in = request.direction == ScsiDirection::FromDevice;
        // Data faults apply only to a good answer that moved data toward the host. Marker applies
        // only to vendor query answers and Corrupt only to vendor reads.
        if (out.status == kScsiGood && in && out.transferred > 0) {
            if (out.vendor && out.kind == CommandKind::Query &&
                FaultHit(*device, FaultKind::Marker, &changed))
                out.data[0] = kWrongEcho;
            // Halves the count and drops the rest; 512 becomes 256, and 1 becomes 0. That is why
            // Corrupt tests transferred again before indexing.
            if (FaultHit(*device, FaultKind::Short, &changed)) {
                out.transferred /= 2;
                out.data.resize(out.transferred);
            }
            if (out.transferred > 0 && out.vendor && out.kind == CommandKind::Read &&
                FaultHit(*device, FaultKind::Corrupt, &changed))
                out.data[out.transferred / 2] ^= 0x01;
        }
        if (out.status != kScsiGood && !out.detail.empty()) {
            GetLogger()->Log("%s, %s: request 0x%02X 0x%02X refused: %s", kLogDebug,
                             "SimScsiDevice::Execute", name_.c_str(), request.cdb[0],
                             request.cdb[1], out.detail.c_str());
        }
        // Turns a good answer into check condition with recovered-error sense, keeping the data
        // and the transferred count.
        if (out.status == kScsiGood && FaultHit(*device, FaultKind::Recovered, &changed)) {
            out.status = kScsiCheckCondition;
            out.sense = FixedSense(kSenseRecoveredError, kAscRecoveredWithRetries);
        }
        reply.scsiStatus = out.status;
        reply.transferred = out.transferred;
        if (!out.sense.empty())
            SetSense(reply, out.sense);
        // Data reaches the caller's buffer only for FromDevice requests, and the buffer must hold
        // at least `transferred` bytes.
        if (in && out.transferred > 0)
            std::memcpy(request.data, out.data.data(), out.transferred);
    }
    // A failed final commit replaces even a good answer with EIO, though the data already copied
    // stays in the buffer.
    if (!commit())
        return IoFailure(EIO, "the bench description cannot be saved");
    return reply;
}

}  // namespace bw::sim
