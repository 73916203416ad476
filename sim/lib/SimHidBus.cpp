/*
 * Simulates the HID side of the bench. SimHidBus lists and opens HID dongle records from the bench
 * description. Each SimHidDevice runs a request and response session over feature, output and
 * input reports against its firmware's command table. Every report call goes through WithDevice,
 * which locks the bench, finds the record, runs the body and commits. SetFeature runs a command
 * and stores its answer in response_, and GetFeature hands that answer back with busy polls and
 * faults applied. Write and Read then move the data of an opened transfer chunk by chunk,
 * advancing address_ and remaining_ until the phase returns to Idle.
 */
#include "SimHidBus.h"

#include <cerrno>
#include <cstring>
#include <functional>

#include "DeviceProfile.h"
#include "FaultState.h"
#include "log/KaLog.h"
#include "platform/ByteOrder.h"
#include "platform/SystemError.h"

namespace bw::sim {
namespace {

// Puts the system text for `error`, followed by the reason in parentheses, into *errorText when a
// pointer is given. It always returns -1, the failure result every report operation passes up to
// its caller.
int Fail(std::string* errorText, int error, const std::string& why) {
    if (errorText)
        *errorText = platform::SystemErrorText(error) + " (" + why + ")";
    return -1;
}

// One report operation: lock the bench, find the device, count the request
// against the disconnect fault, run `body`, save what changed.
int WithDevice(const BenchStore& store, const std::string& name, std::string* errorText,
               const std::function<int(DeviceRecord&, MemoryBank&, bool&)>& body) {
    // If the bench cannot be opened, nothing else runs and the caller gets EIO with the
    // transaction's own reason.
    BenchTransaction tx(store);
    if (!tx.ok())
        return Fail(errorText, EIO, tx.error());
    DeviceRecord* device = tx.description().Find(name);
    if (!device)
        return Fail(errorText, ENODEV, name + " is no longer on the bench");
    bool changed = false;
    int result = 0;
    // A hit skips the body entirely, so a disconnected device never touches its memories. Whatever
    // DisconnectHit set in `changed` is still saved by the commit below.
    if (DisconnectHit(*device, &changed)) {
        result = Fail(errorText, EIO, name + " is disconnected");
    } else {
        // The memory bank is built only on the path where the body actually runs.
        MemoryBank memories(store, *device);
        result = body(*device, memories, changed);
    }
    if (changed)
        tx.MarkChanged();
    std::string why;
    // A failed commit overrides the body's result: the caller sees -1 even when the report itself
    // was handled.
    if (!tx.Commit(&why))
        return Fail(errorText, EIO, why);
    return result;
}

}  // namespace

SimHidBus::SimHidBus(std::shared_ptr<const BenchStore> store) : store_(std::move(store)) {}

// Lists only HID dongles that are not disconnected. Each gets the fixed ICP vendor and product
// ids, and its device name fills both text fields; the name is also the path Open looks up.
std::vector<HidDeviceInfo> SimHidBus::Enumerate() {
    std::vector<HidDeviceInfo> list;
    BenchTransaction tx(*store_);
    if (!tx.ok()) {
        GetLogger()->Log("%s, %s", kLogError, "SimHidBus::Enumerate", tx.error().c_str());
        return list;
    }
    for (const auto& device : tx.description().devices()) {
        if (!IsHidDongle(device) || IsDisconnected(device))
            continue;
        list.push_back({kIcpHidVendorId, kIcpHidProductId, device.name(), device.name()});
    }
    return list;
}

// Checks run in this order: bench readable, name known (ENOENT), HID dongle, not disconnected
// (ENODEV), firmware available, then the per-device lock file. *status is preset to Failed so
// every early return reports it, and only LockDevice can set another value such as Busy. The lock
// moves into the device object, so it is held for that object's lifetime.
std::unique_ptr<IHidDevice> SimHidBus::Open(const std::string& path, std::string* errorText,
                                            DeviceOpenStatus* status) {
    if (status)
        *status = DeviceOpenStatus::Failed;
    auto fail = [&](const std::string& why) -> std::unique_ptr<IHidDevice> {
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
    if (!IsHidDongle(*device))
        return fail(path + ": not a HID device");
    if (IsDisconnected(*device))
        return fail(path + ": " + platform::SystemErrorText(ENODEV));
    auto firmware = MakeFirmware(*device);
    if (!firmware)
        return fail(path + ": no firmware for this device");
    platform::FileLock lock;
    std::string why;
    if (!store_->LockDevice(path, lock, status, &why))
        return fail(why);
    return std::make_unique<SimHidDevice>(store_, path, std::move(firmware), std::move(lock));
}

SimHidDevice::SimHidDevice(std::shared_ptr<const BenchStore> store, std::string name,
                           std::unique_ptr<DeviceFirmware> firmware, platform::FileLock lock)
    : store_(std::move(store)),
      name_(std::move(name)),
      firmware_(std::move(firmware)),
      lock_(std::move(lock)) {}

// All three report lengths are kIcpHidReportLength: the report id plus the 64 bytes that response_
// mirrors.
HidCaps SimHidDevice::Caps() const {
    HidCaps caps;
    caps.usage = kIcpHidUsage;
    caps.usagePage = kIcpHidUsagePage;
    caps.inputReportByteLength = kIcpHidReportLength;
    caps.outputReportByteLength = kIcpHidReportLength;
    caps.featureReportByteLength = kIcpHidReportLength;
    return caps;
}

// Rebuilds response_ from zero each time, so no byte of the previous answer survives. The marker
// and status take the first two bytes, then at most kPayload - 2 = 62 reply bytes follow; for
// example, a 70-byte reply keeps its first 62.
void SimHidDevice::Respond(uint8_t marker, uint8_t status, const std::vector<uint8_t>& reply) {
    response_.fill(0);
    response_[0] = marker;
    response_[1] = status;
    size_t n = reply.size() < kPayload - 2 ? reply.size() : kPayload - 2;
    if (n > 0)
        std::memcpy(&response_[2], reply.data(), n);
}

// Shorter than 3 bytes is rejected because the marker sits at byte 1 and the command code at byte
// 2.
int SimHidDevice::SetFeature(const uint8_t* data, size_t length, std::string* errorText) {
    if (!data || length < 3 || length > kIcpHidReportLength)
        return Fail(errorText, EINVAL, "feature report of " + std::to_string(length) + " bytes");
    return WithDevice(
        *store_, name_, errorText, [&](DeviceRecord& device, MemoryBank& memories, bool& changed) {
            // A new request always resets the session first, so it abandons any transfer still
            // open from an earlier command.
            phase_ = Phase::Idle;
            busyPolls_ = 0;
            const uint8_t command = data[2];
            command_ = command;
            const CommandEntry* entry = firmware_->commands().Find(command);
            // A wrong marker or an unknown command is refused in the response, yet the call still
            // returns length. Refusal lives in the report, not in the call result.
            if (data[1] != kHidRequestMarker || !entry) {
                Respond(kHidResponseMarker, kHidStatusRefused);
                return static_cast<int>(length);
            }
            CommandArgs args;
            args.transport = Transport::Hid;
            args.code = command;
            // Each optional field reads as zero when the report is too short to hold it. For
            // example, a 7-byte report gives arg = data[3] but length 0 and address 0.
            args.arg = length > 3 ? data[3] : 0;
            args.length = length >= 8 ? LoadLE32(data + 4) : 0;
            args.address = length >= 12 ? LoadLE32(data + 8) : 0;
            args.raw = data;
            args.rawLength = length;
            CommandContext ctx{device, memories, args};
            // The done status is the command plus 0x10, truncated to a byte; for example, command
            // 0xF5 gives 0x05.
            const uint8_t done = static_cast<uint8_t>(command + kHidDoneOffset);
            CommandStatus status = CommandStatus::Ok;
            std::vector<uint8_t> reply;
            // Query commands run now and their reply goes into the response. Read and Write
            // commands only check the range here and open a transfer; their data moves later
            // through Read and Write. A zero length passes but opens no transfer.
            switch (entry->kind) {
                case CommandKind::Query:
                    status = entry->query(ctx, reply);
                    break;
                case CommandKind::Read:
                case CommandKind::Write:
                    if (entry->check)
                        status = entry->check(ctx, args.address, args.length);
                    if (status == CommandStatus::Ok && args.length > 0) {
                        phase_ = entry->kind == CommandKind::Read ? Phase::DataIn : Phase::DataOut;
                        address_ = args.address;
                        remaining_ = args.length;
                    }
                    break;
            }
            // Changes the handlers made to the device record are merged into `changed` so that
            // WithDevice saves them.
            changed = changed || ctx.changed;
            if (status == CommandStatus::Ok) {
                Respond(kHidResponseMarker, done, reply);
                // busyPolls_ is set only on success. The next GetFeature calls then report busy
                // this many times before the done status shows.
                busyPolls_ = entry->hidBusyPolls;
            } else {
                GetLogger()->Log("%s, %s: command 0x%02X refused: %s", kLogDebug,
                                 "SimHidDevice::SetFeature", name_.c_str(), command,
                                 ctx.detail.c_str());
                Respond(kHidResponseMarker, kHidStatusRefused);
            }
            return static_cast<int>(length);
        });
}

// Returns the stored response behind report id 0 and copies only the first `length` bytes.
// response_ itself is never altered here, so repeated polls see the same bytes, except where busy
// or faults override status byte 2 or marker byte 1.
int SimHidDevice::GetFeature(uint8_t* data, size_t length, std::string* errorText) {
    if (!data || length == 0 || length > kIcpHidReportLength)
        return Fail(errorText, EINVAL, "feature report of " + std::to_string(length) + " bytes");
    return WithDevice(
        *store_, name_, errorText, [&](DeviceRecord& device, MemoryBank&, bool& changed) {
            uint8_t report[kIcpHidReportLength] = {};
            std::memcpy(report + 1, response_.data(), kPayload);
            // Pending busy polls come first and are used up before the Busy and Status faults are
            // consulted. Those faults are not looked at while the command's own busy polls last.
            if (busyPolls_ > 0) {
                --busyPolls_;
                report[2] = kHidStatusBusy;
            } else if (FaultHit(device, FaultKind::Busy, &changed)) {
                report[2] = kHidStatusBusy;
            } else if (FaultHit(device, FaultKind::Status, &changed)) {
                report[2] = kHidStatusRefused;
            }
            // The marker fault swaps the response and data markers, independently of the status
            // chain above.
            if (FaultHit(device, FaultKind::Marker, &changed))
                report[1] = report[1] == kHidResponseMarker ? kHidDataMarker : kHidResponseMarker;
            std::memcpy(data, report, length);
            return static_cast<int>(length);
        });
}

// Takes one output report of data for an open write transfer and passes its data bytes to the
// command's write handler at address_. A report that arrives with no DataOut phase for a Write
// command is refused in the response but still returns length.
int SimHidDevice::Write(const uint8_t* data, size_t length, int /*timeoutMs*/,
                        std::string* errorText) {
    if (!data || length == 0 || length > kIcpHidReportLength)
        return Fail(errorText, EINVAL, "output report of " + std::to_string(length) + " bytes");
    return WithDevice(
        *store_, name_, errorText, [&](DeviceRecord& device, MemoryBank& memories, bool& changed) {
            const CommandEntry* entry = firmware_->commands().Find(command_);
            if (phase_ != Phase::DataOut || !entry || entry->kind != CommandKind::Write) {
                Respond(kHidDataMarker, kHidStatusRefused);
                return static_cast<int>(length);
            }
            // Byte 0 is the report id, so a report carries length - 1 data bytes. With 100 bytes
            // left, a 65-byte report programs 64; the next programs 36 and ignores its tail.
            uint32_t chunk = static_cast<uint32_t>(length - 1);
            if (chunk > remaining_)
                chunk = remaining_;
            CommandArgs args;
            args.transport = Transport::Hid;
            args.code = command_;
            args.address = address_;
            args.length = chunk;
            args.raw = data;
            args.rawLength = length;
            CommandContext ctx{device, memories, args};
            CommandStatus status = entry->write(ctx, address_, data + 1, chunk);
            changed = changed || ctx.changed;
            if (status != CommandStatus::Ok) {
                GetLogger()->Log("%s, %s: data refused: %s", kLogDebug, "SimHidDevice::Write",
                                 name_.c_str(), ctx.detail.c_str());
                // A refused write closes the transfer, so later output reports are refused too
                // until a new request opens one.
                phase_ = Phase::Idle;
                Respond(kHidDataMarker, kHidStatusRefused);
                return static_cast<int>(length);
            }
            address_ += chunk;
            remaining_ -= chunk;
            if (remaining_ == 0)
                phase_ = Phase::Idle;
            Respond(kHidDataMarker, static_cast<uint8_t>(command_ + kHidDoneOffset));
            return static_cast<int>(length);
        });
}

// Hands out the next chunk of an open read transfer. When no read transfer is open it returns 0
// without touching the buffer.
int SimHidDevice::Read(uint8_t* data, size_t length, int /*timeoutMs*/, std::string* errorText) {
    if (!data || length == 0 || length > kIcpHidReportLength)
        return Fail(errorText, EINVAL, "input report of " + std::to_string(length) + " bytes");
    return WithDevice(
        *store_, name_, errorText, [&](DeviceRecord& device, MemoryBank& memories, bool& changed) {
            const CommandEntry* entry = firmware_->commands().Find(command_);
            if (phase_ != Phase::DataIn || !entry || entry->kind != CommandKind::Read)
                return 0;
            uint8_t report[kIcpHidReportLength] = {};
            uint32_t chunk = static_cast<uint32_t>(length - 1);
            if (chunk > remaining_)
                chunk = remaining_;
            size_t sent = length;
            // The Short fault halves both the chunk and the returned count; 64 data bytes become
            // 32 and the call returns 33. The transfer then advances only by the halved chunk, so
            // the rest comes in later reads.
            if (FaultHit(device, FaultKind::Short, &changed)) {
                chunk /= 2;
                sent = 1 + chunk;
            }
            CommandArgs args;
            args.transport = Transport::Hid;
            args.code = command_;
            args.address = address_;
            args.length = chunk;
            CommandContext ctx{device, memories, args};
            CommandStatus status = entry->read(ctx, address_, report + 1, chunk);
            changed = changed || ctx.changed;
            if (status != CommandStatus::Ok) {
                phase_ = Phase::Idle;
                Respond(kHidDataMarker, kHidStatusRefused);
                // Unlike Write, a refused read fails the call with EIO as well as refusing in the
                // response.
                return Fail(errorText, EIO, ctx.detail);
            }
            // Flips the low bit of the middle data byte after the handler filled it; address and
            // remaining still advance as usual.
            if (chunk > 0 && FaultHit(device, FaultKind::Corrupt, &changed))
                report[1 + chunk / 2] ^= 0x01;
            address_ += chunk;
            remaining_ -= chunk;
            if (remaining_ == 0)
                phase_ = Phase::Idle;
            // ctx.response from the handler becomes the reply of the next GetFeature; a read
            // command uses it to deliver trailing bytes such as a check byte.
            Respond(kHidDataMarker, static_cast<uint8_t>(command_ + kHidDoneOffset), ctx.response);
            // Bytes after the chunk stay zero, which gives the last input report its zero tail.
            std::memcpy(data, report, sent);
            return static_cast<int>(sent);
        });
}

}  // namespace bw::sim
