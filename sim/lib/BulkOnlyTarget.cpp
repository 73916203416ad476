/*
 * Runs USB bulk-only transport commands against an IScsiDevice. A 31-byte wrapper is parsed into a
 * CommandWrapper, and Run passes its CDB and buffer to the device. The outcome gives the data
 * length, residue and status for the 13-byte status wrapper. The only state is the last failure's
 * sense, which is kept for the next REQUEST SENSE.
 */
#include "BulkOnlyTarget.h"

#include <algorithm>

#include "ScsiTarget.h"
#include "platform/ByteOrder.h"

namespace bw::sim {
namespace {

constexpr uint32_t kCommandSignature = 0x43425355;  // "USBC"
constexpr uint32_t kStatusSignature = 0x53425355;   // "USBS"
constexpr uint8_t kRequestSense = 0x03;
constexpr uint8_t kSenseNotReady = 0x02;
constexpr uint8_t kAscNotReady = 0x04;
constexpr uint8_t kAscqBecomingReady = 0x01;
constexpr uint8_t kAscInvalidField = 0x24;
constexpr uint8_t kAscInternalFailure = 0x44;

}  // namespace

std::optional<CommandWrapper> ParseCommandWrapper(const uint8_t* data, size_t length) {
    if (!data || length != kCommandWrapperSize || LoadLE32(data) != kCommandSignature)
        return std::nullopt;
    CommandWrapper c;
    // Fields sit at fixed little-endian offsets: tag at 4, data length at 8, flags at 12, LUN in
    // the low 4 bits of 13, CDB length in the low 5 bits of 14, and the CDB from 15 on.
    c.tag = LoadLE32(data + 4);
    c.dataLength = LoadLE32(data + 8);
    c.toHost = (data[12] & 0x80) != 0;
    const uint8_t lun = data[13] & 0x0F;
    c.cdbLength = data[14] & 0x1F;
    if (lun != 0 || c.cdbLength < 1 || c.cdbLength > sizeof c.cdb)
        return std::nullopt;
    std::copy(data + 15, data + 15 + c.cdbLength, c.cdb);
    return c;
}

std::array<uint8_t, kStatusWrapperSize> StatusWrapper(uint32_t tag, uint32_t residue,
                                                      BulkOnlyStatus status) {
    std::array<uint8_t, kStatusWrapperSize> out{};
    StoreLE32(&out[0], kStatusSignature);
    StoreLE32(&out[4], tag);
    StoreLE32(&out[8], residue);
    out[12] = static_cast<uint8_t>(status);
    return out;
}

BulkOnlyOutcome BulkOnlyTarget::Fail(const CommandWrapper& command, std::vector<uint8_t> sense,
                                     std::string why) {
    sense_ = std::move(sense);
    BulkOnlyOutcome out;
    out.status = BulkOnlyStatus::Failed;
    // A failed command moved no data, so the residue is the whole requested length.
    out.residue = command.dataLength;
    out.why = std::move(why);
    return out;
}

BulkOnlyOutcome BulkOnlyTarget::RequestSense(const CommandWrapper& command,
                                             std::vector<uint8_t>& buffer) {
    // With nothing kept, the answer is a sense with key and code 0. The kept sense is consumed
    // either way, even when the command has no data phase to the host.
    std::vector<uint8_t> sense = sense_.empty() ? FixedSense(0, 0) : sense_;
    sense_.clear();
    BulkOnlyOutcome out;
    if (!command.toHost) {
        out.residue = command.dataLength;
        return out;
    }
    // The bytes sent are the smallest of three values: the CDB's allocation length (byte 4), the
    // data length and the sense size. For example, allocation and data length 252 with a sense of
    // s bytes send s bytes with a residue of 252 - s.
    const uint32_t wanted = std::min<uint32_t>(command.cdb[4], command.dataLength);
    const uint32_t n = std::min<uint32_t>(wanted, static_cast<uint32_t>(sense.size()));
    buffer.assign(command.dataLength, 0);
    std::copy(sense.begin(), sense.begin() + n, buffer.begin());
    out.dataIn = n;
    out.residue = command.dataLength - n;
    return out;
}

BulkOnlyOutcome BulkOnlyTarget::Run(const CommandWrapper& command, std::vector<uint8_t>& buffer) {
    // REQUEST SENSE is answered before the size check and never reaches the device.
    if (command.cdb[0] == kRequestSense)
        return RequestSense(command, buffer);
    if (command.dataLength > kMaxTransfer)
        return Fail(command, FixedSense(kSenseIllegalRequest, kAscInvalidField),
                    "a data phase of " + std::to_string(command.dataLength) + " bytes");

    ScsiRequest request;
    std::copy(command.cdb, command.cdb + sizeof command.cdb, request.cdb);
    if (command.dataLength == 0) {
        request.direction = ScsiDirection::None;
    } else if (command.toHost) {
        request.direction = ScsiDirection::FromDevice;
        buffer.assign(command.dataLength, 0);
    } else {
        request.direction = ScsiDirection::ToDevice;
        // Data to the device keeps the host's bytes. Data to the host is zero-filled above, so
        // bytes the device does not write are 0.
        buffer.resize(command.dataLength);
    }
    request.data = command.dataLength > 0 ? buffer.data() : nullptr;
    request.length = command.dataLength;

    ScsiReply reply = device_.Execute(request);
    if (!reply.ok) {
        // The empty sense means a following REQUEST SENSE reports no sense.
        BulkOnlyOutcome out = Fail(command, {}, reply.errorText);
        out.gone = true;
        return out;
    }
    // Clamped so that a reply larger than the request cannot make the residue wrap.
    const uint32_t moved = std::min(reply.transferred, command.dataLength);
    BulkOnlyOutcome out;
    if (command.toHost)
        out.dataIn = moved;
    out.residue = command.dataLength - moved;
    if (reply.scsiStatus == kScsiGood) {
        sense_.clear();
        return out;
    }
    out.status = BulkOnlyStatus::Failed;
    if (reply.scsiStatus == kScsiCheckCondition && reply.senseLength > 0) {
        sense_.assign(reply.sense, reply.sense + reply.senseLength);
    } else if (reply.scsiStatus == kScsiCheckCondition) {
        // CHECK CONDITION without sense still needs something for REQUEST SENSE to return, so it
        // gets HARDWARE ERROR, internal failure.
        sense_ = FixedSense(kSenseHardwareError, kAscInternalFailure);
    } else {
        sense_ = FixedSense(kSenseNotReady, kAscNotReady, kAscqBecomingReady);
    }
    return out;
}

}  // namespace bw::sim
