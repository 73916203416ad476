/*
 * Turns one SCSI request into a simulated drive's answer without touching the bus. RunScsiRequest
 * first rejects a data phase that has no buffer, then answers INQUIRY and TEST UNIT READY itself.
 * For the vendor opcode it looks up the firmware command named by CDB byte 1 and runs that
 * command's query, read or write handler against the device record and the memory bank. A failing
 * status then becomes CHECK CONDITION with fixed-format sense, built by Refuse.
 */
#include "ScsiTarget.h"

#include <cstring>

#include "platform/ByteOrder.h"

namespace bw::sim {
namespace {

constexpr uint8_t kInquiry = 0x12;
constexpr uint8_t kTestUnitReady = 0x00;

// Every refusal clears data and transferred, so bytes already placed in out, such as a read
// buffer, never reach the host with a CHECK CONDITION.
void Refuse(ScsiOutcome& out, uint8_t key, uint8_t asc) {
    out.status = kScsiCheckCondition;
    out.sense = FixedSense(key, asc);
    out.data.clear();
    out.transferred = 0;
}

// Ok leaves out untouched. The write flag only picks the medium-error ASC: 0x0C for writes and
// 0x11 for reads.
void RefuseStatus(ScsiOutcome& out, CommandStatus status, bool write) {
    switch (status) {
        case CommandStatus::Ok:
            return;
        case CommandStatus::BadCommand:
        case CommandStatus::BadArgument:
            Refuse(out, kSenseIllegalRequest, 0x24);
            return;
        case CommandStatus::BadAddress:
            Refuse(out, kSenseIllegalRequest, 0x21);
            return;
        case CommandStatus::MediumError:
            Refuse(out, kSenseMediumError, write ? 0x0C : 0x11);
            return;
    }
}

// Pads with spaces and cuts to the field width, with no terminator: "ABC" in an 8-byte field
// becomes "ABC" followed by five spaces.
void PutText(uint8_t* field, size_t width, const std::string& text) {
    std::memset(field, ' ', width);
    std::memcpy(field, text.data(), text.size() < width ? text.size() : width);
}

ScsiOutcome Inquiry(const ScsiIdentity& identity, const ScsiRequest& request) {
    ScsiOutcome out;
    if (request.direction != ScsiDirection::FromDevice) {
        Refuse(out, kSenseIllegalRequest, 0x24);
        return out;
    }
    std::vector<uint8_t> data(36, 0);
    data[0] = 0x00;  // direct-access block device
    data[1] = 0x80;  // removable medium
    data[2] = 0x02;
    data[3] = 0x02;  // response data format
    data[4] = 31;    // additional length
    PutText(&data[8], 8, identity.vendor);
    PutText(&data[16], 16, identity.product);
    PutText(&data[32], 4, identity.revision);
    // The allocation length of the CDB (bytes 3..4) and the buffer both bound the reply.
    uint32_t allocation = LoadBE16(&request.cdb[3]);
    uint32_t n = static_cast<uint32_t>(data.size());
    if (allocation < n)
        n = allocation;
    if (request.length < n)
        n = request.length;
    data.resize(n);
    out.transferred = n;
    out.data = std::move(data);
    return out;
}

}  // namespace

std::vector<uint8_t> FixedSense(uint8_t key, uint8_t asc, uint8_t ascq) {
    std::vector<uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key & 0x0F;
    sense[7] = 10;  // additional sense length
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

ScsiOutcome RunScsiRequest(const DeviceFirmware& firmware, const ScsiIdentity& identity,
                           const ScsiRequest& request, DeviceRecord& device, MemoryBank& memories) {
    const uint8_t opcode = request.cdb[0];
    ScsiOutcome out;
    // Checked before the opcode, so no handler gets a null buffer together with a nonzero length.
    if (request.direction != ScsiDirection::None && request.length > 0 && request.data == nullptr) {
        out.detail = "a data phase without a buffer";
        Refuse(out, kSenseIllegalRequest, 0x24);
        return out;
    }
    if (opcode == kInquiry)
        return Inquiry(identity, request);
    // Returns the default outcome: good status, no sense and nothing transferred.
    if (opcode == kTestUnitReady)
        return out;
    if (opcode != kVendorOpcode) {
        Refuse(out, kSenseIllegalRequest, 0x20);
        return out;
    }

    CommandArgs args;
    args.transport = Transport::Mass;
    args.code = request.cdb[1];
    // arg and address overlap: arg is CDB byte 2 alone, while address is bytes 2 to 5 read
    // big-endian.
    args.arg = request.cdb[2];
    args.address = LoadBE32(&request.cdb[2]);
    args.length = request.length;
    args.raw = request.cdb;
    args.rawLength = sizeof request.cdb;
    out.vendor = true;

    const CommandEntry* entry = firmware.commands().Find(args.code);
    if (!entry) {
        out.detail = "unknown sub-command";
        Refuse(out, kSenseIllegalRequest, 0x24);
        return out;
    }
    out.kind = entry->kind;
    const bool in = request.direction == ScsiDirection::FromDevice;
    const bool outgoing = request.direction == ScsiDirection::ToDevice;

    CommandContext ctx{device, memories, args};
    CommandStatus status = CommandStatus::Ok;
    switch (entry->kind) {
        case CommandKind::Query: {
            if (outgoing) {
                status = CommandStatus::BadCommand;
                break;
            }
            std::vector<uint8_t> reply;
            status = entry->query(ctx, reply);
            if (status == CommandStatus::Ok && in) {
                // The reply is zero-padded or cut to exactly request.length, so on success
                // transferred always equals the requested length.
                reply.resize(request.length, 0);
                out.data = std::move(reply);
                out.transferred = request.length;
            }
            break;
        }
        case CommandKind::Read: {
            // A request with direction None and zero length passes, giving the handler an empty
            // buffer.
            if (!in && request.length > 0) {
                status = CommandStatus::BadCommand;
                break;
            }
            out.data.assign(request.length, 0);
            status = entry->read(ctx, args.address, out.data.data(), request.length);
            if (status == CommandStatus::Ok)
                out.transferred = request.length;
            break;
        }
        case CommandKind::Write: {
            if (!outgoing && request.length > 0) {
                status = CommandStatus::BadCommand;
                break;
            }
            status = entry->write(ctx, args.address, request.data, request.length);
            if (status == CommandStatus::Ok)
                out.transferred = request.length;
            break;
        }
    }
    // changed is copied even when the command fails, so a record change made before the failure
    // still reaches the caller.
    out.changed = ctx.changed;
    if (status != CommandStatus::Ok) {
        // On failure, the handler's own detail is reported, and the sense depends on whether the
        // entry is a write.
        out.detail = ctx.detail;
        RefuseStatus(out, status, entry->kind == CommandKind::Write);
    }
    return out;
}

}  // namespace bw::sim
