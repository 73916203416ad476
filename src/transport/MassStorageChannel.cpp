/*
 * Finds a USB writer drive on an IScsiBus whose vendor and product texts match, holds it open and
 * sends it vendor commands through two pass-through blocks. OpenDrive repeats TryDrives until a
 * drive is accepted or waiting ends. TryDrives stores the device before running the optional
 * confirmation, so the confirmation can already send commands. Short queries use the buffered
 * block and its own data area and copy the answer out; bulk and direct requests use the direct
 * block with the caller's buffer. Each reply's status and sense are stored in the block that sent
 * it.
 */
#include "transport/MassStorageChannel.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <thread>

#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "transport/StorageDescriptor.h"

namespace bw {

// For example, "Generic Disk" matches the reference "GENERIC", and an empty reference matches any
// text.
bool MatchesPrefixNoCase(const std::string& text, const std::string& reference) {
    if (text.size() < reference.size())
        return false;
    for (size_t i = 0; i < reference.size(); ++i) {
        auto a = static_cast<unsigned char>(text[i]);
        auto b = static_cast<unsigned char>(reference[i]);
        if (std::tolower(a) != std::tolower(b))
            return false;
    }
    return true;
}

CMassStorageChannel::CMassStorageChannel(IScsiBus* bus, std::shared_ptr<I_KaLog> log)
    : bus_(bus), log_(log ? std::move(log) : std::shared_ptr<I_KaLog>(GetLogger())) {}

CMassStorageChannel::~CMassStorageChannel() {
    Close();
}

void CMassStorageChannel::Close() {
    device_.reset();
    vendorId_.clear();
    productId_.clear();
    devicePath_.clear();
    deviceIdentifier_.clear();
}

// ShortQueryAt writes 0 to CDB bytes 2..5 first; the reply must echo the operation code and the
// sub-command.
bool CMassStorageChannel::ConfirmVersionEcho(CMassStorageChannel& channel) {
    uint8_t reply[kReplySize] = {};
    if (channel.ShortQueryAt(kVersionQuery, 0, kReplySize, reply, sizeof reply) != kTransportOk)
        return false;
    return reply[0] == kVendorOperation && reply[1] == kVersionQuery;
}

// Bit 7 of byte 0 is masked off, so 0xF0 reads as fixed format 0x70 with the key in byte 2;
// descriptor format keeps it in byte 1.
uint8_t SenseKeyOf(const uint8_t* sense, size_t length) {
    if (!sense || length < 2)
        return 0;
    const uint8_t code = sense[0] & 0x7F;
    if (code == 0x72 || code == 0x73)
        return sense[1] & 0x0F;
    if ((code == 0x70 || code == 0x71) && length >= 3)
        return sense[2] & 0x0F;
    return 0;
}

int CMassStorageChannel::OpenDrive(const MassStorageIdentity& identity,
                                   const DriveConfirmation& confirm, bool waitWhileBusy) {
    Close();
    report_.Clear();
    if (!bus_)
        return 0;
    // A writer another run holds is waited for, but only as long as a run
    // waits for its page's own lock; then this run is refused as busy.
    const auto deadline = platform::Clock::Now() + platform::Clock::Limit(kDeviceLockWaitMs);
    for (;;) {
        bool sawBusy = false;
        report_.seen.clear();
        report_.denied.clear();
        report_.held.clear();
        if (TryDrives(identity, confirm, sawBusy) == 1)
            return 1;
        // Gives up when no match was busy, waiting is off or the deadline has passed; report_.busy
        // is written only here.
        if (!sawBusy || !waitWhileBusy || platform::Clock::Now() >= deadline) {
            report_.busy = sawBusy;
            return 0;
        }
        std::this_thread::sleep_for(platform::Clock::Limit(kDeviceLockPollMs));
    }
}

int CMassStorageChannel::TryDrives(const MassStorageIdentity& identity,
                                   const DriveConfirmation& confirm, bool& sawBusy) {
    // OpenDrive empties the report lists before each call, so they describe this walk only.
    for (const ScsiDriveInfo& drive : bus_->ListDrives()) {
        report_.seen.push_back(drive.path);
        if (!drive.usb)
            continue;
        std::string product;
        std::string vendor;
        // Texts are queried for every USB drive before matching, so the trace log also shows
        // drives that do not match.
        QueryPropertyForDevice(product, vendor, drive, *log_);
        if (!identity.inspectLogName.empty()) {
            log_->Log("%s, PID = %s, VID = %s", kLogTrace, identity.inspectLogName.c_str(),
                      product.c_str(), vendor.c_str());
        }
        if (!MatchesPrefixNoCase(vendor, identity.vendor) ||
            !MatchesPrefixNoCase(product, identity.product))
            continue;
        std::string why;
        DeviceOpenStatus status = DeviceOpenStatus::Failed;
        std::unique_ptr<IScsiDevice> device = bus_->Open(drive.path, &why, &status);
        if (!device) {
            // Passed over without a console line; the report keeps why.
            if (status == DeviceOpenStatus::Busy) {
                sawBusy = true;
                report_.held.push_back(drive.port.empty() ? drive.path : drive.port);
            } else if (status == DeviceOpenStatus::Denied) {
                report_.denied.push_back(drive.path);
            }
            log_->Log("%s: %s: %s", kLogTrace, "CMassStorageChannel::OpenDrive", drive.path.c_str(),
                      why.c_str());
            continue;
        }
        // Device and names are set before the confirmation so that it can use this channel; a
        // refusal clears them again with Close, and the walk goes on.
        device_ = std::move(device);
        vendorId_ = vendor;
        productId_ = product;
        devicePath_ = drive.path;
        deviceIdentifier_ = drive.port.empty() ? drive.path : drive.port;
        if (confirm && !confirm(*this)) {
            Close();
            continue;
        }
        return 1;
    }
    return 0;
}

// For example, 0x00012345 puts 00 01 23 45 into CDB bytes 2..5.
void CMassStorageChannel::PutAddress(uint8_t* cdb, uint32_t value) {
    StoreBE32(cdb + 2, value);
}

void CMassStorageChannel::StoreReply(ScsiPassThroughBlock& block, const ScsiReply& reply) {
    block.scsiStatus = reply.scsiStatus;
    block.dataTransferLength = reply.transferred;
    // The sense area is cleared first, so bytes past a shorter sense read 0; the copy is bounded
    // by the block's array.
    size_t n = std::min<size_t>(reply.senseLength, block.sense.size());
    block.sense.fill(0);
    std::memcpy(block.sense.data(), reply.sense, n);
}

void CMassStorageChannel::ReportCallFailure(const ScsiReply& reply) {
    lastErrorText_ = reply.errorText;
    // Only a failed call can set this; each Execute result clears it first.
    lastCallTimedOut_ = reply.error == ETIMEDOUT;
    log_->LogAt("%s", kLogError, "Global", __LINE__, lastErrorText_.c_str());
}

int CMassStorageChannel::ShortQueryAt(uint8_t sub, uint32_t argument, uint32_t length,
                                      uint8_t* dest, size_t destSize) {
    PutAddress(BufferedCdb(), argument);
    return ShortQuery(sub, length, dest, destSize);
}

int CMassStorageChannel::ShortQuery(uint8_t sub, uint32_t length) {
    return ShortQuery(sub, length, reply_.data(), reply_.size());
}

int CMassStorageChannel::ShortQuery(uint8_t sub, uint32_t length, uint8_t* dest, size_t destSize) {
    // These are refused before the CDB or the data area is touched.
    if (!device_ || !dest || length == 1 || length > kMaxShortQuery)
        return kTransportBadArgument;
    ScsiPassThroughBlock& block = buffered_.header;
    block.cdb[0] = kVendorOperation;
    block.cdb[1] = sub;
    block.dataIn = ScsiPassThroughBlock::kDataIn;
    block.dataTransferLength = length;
    // Only the asked-for part of the data area is zeroed; bytes beyond it keep earlier replies.
    std::memset(buffered_.data.data(), 0, length);

    ScsiRequest request;
    std::memcpy(request.cdb, block.cdb.data(), sizeof request.cdb);
    request.direction = ScsiDirection::FromDevice;
    request.data = buffered_.data.data();
    request.length = length;
    // timeOutValue is in seconds; the request takes milliseconds.
    request.timeoutMs = block.timeOutValue * 1000;
    ScsiReply reply = device_->Execute(request);
    lastCallTimedOut_ = false;
    if (!reply.ok) {
        ReportCallFailure(reply);
        return kTransportCallFailed;
    }
    StoreReply(block, reply);
    // More bytes than asked together with a non-zero status is an overrun: nothing is copied, but
    // the block already holds the status and sense.
    if (reply.transferred > length && reply.scsiStatus != 0)
        return kTransportOverrun;
    // A count above what was asked (status 0) is the device's miscount: only
    // the asked-for bytes of the data area are this reply's, the rest is
    // dropped, and the destination bounds the copy.
    size_t n = std::min<size_t>({reply.transferred, length, destSize});
    std::memcpy(dest, buffered_.data.data(), n);
    return kTransportOk;
}

int CMassStorageChannel::CheckDirect(uint32_t direction, uint32_t length,
                                     const uint8_t* buffer) const {
    // Same length-1 and null refusals as the short query, plus a direction that must be exactly 0
    // or 1.
    if (length == 1 || !device_ || !buffer)
        return kTransportBadArgument;
    if (direction != ScsiPassThroughBlock::kDataOut && direction != ScsiPassThroughBlock::kDataIn)
        return kTransportBadArgument;
    return kTransportOk;
}

int CMassStorageChannel::ExecuteDirect(uint8_t* data, uint32_t length) {
    direct_.dataTransferLength = length;
    // The block keeps the buffer address and length, so directBlock() shows what the last request
    // used.
    direct_.dataBuffer = reinterpret_cast<uintptr_t>(data);
    ScsiRequest request;
    std::memcpy(request.cdb, direct_.cdb.data(), sizeof request.cdb);
    request.direction = direct_.dataIn == ScsiPassThroughBlock::kDataIn ? ScsiDirection::FromDevice
                                                                        : ScsiDirection::ToDevice;
    request.data = data;
    request.length = length;
    request.timeoutMs = direct_.timeOutValue * 1000;
    ScsiReply reply = device_->Execute(request);
    lastCallTimedOut_ = false;
    if (!reply.ok) {
        ReportCallFailure(reply);
        return kTransportCallFailed;
    }
    StoreReply(direct_, reply);
    return kTransportOk;
}

// Shared by bulk requests and LastQueryAnswered, so both judge SCSI status the same way.
bool ScsiStatusDone(const ScsiPassThroughBlock& block, std::string* why) {
    constexpr uint8_t kGood = 0x00;
    constexpr uint8_t kCheckCondition = 0x02;
    constexpr uint8_t kNoSense = 0x00;
    constexpr uint8_t kRecoveredError = 0x01;
    const uint8_t status = block.scsiStatus;
    if (status == kGood)
        return true;
    const uint8_t key = SenseKeyOf(block.sense.data(), block.sense.size());
    // The device did the work and only reports a remark about it.
    if (status == kCheckCondition && (key == kNoSense || key == kRecoveredError) &&
        block.sense[0] != 0)
        return true;
    if (why)
        *why = StrFormat("SCSI status 0x%02X, sense key 0x%X", status, key);
    return false;
}

int CMassStorageChannel::JudgeStatus(uint32_t address) {
    // lastErrorText_ is overwritten only when the status fails.
    if (ScsiStatusDone(direct_, &lastErrorText_))
        return kTransportOk;
    log_->Log("%s: %s at 0x%X", kLogError, "Global", lastErrorText_.c_str(), address);
    return kTransportCallFailed;
}

bool CMassStorageChannel::LastQueryAnswered(std::string* why) const {
    return ScsiStatusDone(buffered_.header, why);
}

int CMassStorageChannel::BulkTransfer(uint8_t sub, uint32_t direction, uint32_t length,
                                      uint32_t address, uint8_t* buffer) {
    return Transfer(sub, direction, length, address, buffer, true);
}

int CMassStorageChannel::Transfer(uint8_t sub, uint32_t direction, uint32_t length,
                                  uint32_t address, uint8_t* buffer, bool requireFullReads) {
    if (int r = CheckDirect(direction, length, buffer); r != kTransportOk)
        return r;
    direct_.cdb[0] = kVendorOperation;
    direct_.cdb[1] = sub;
    direct_.dataIn = static_cast<uint8_t>(direction);
    uint32_t remaining = length;
    // The do-while makes length 0 send one request; 0x8001 bytes go as 0x4000, then 0x3E00
    // (exactly 0x4001 remained), then 0x201.
    do {
        uint32_t chunk = remaining > kChunk + 1    ? kChunk
                         : remaining == kChunk + 1 ? kOddChunk
                                                   : remaining;
        PutAddress(direct_.cdb.data(), address);
        if (int r = ExecuteDirect(buffer, chunk); r != kTransportOk)
            return r;
        if (int r = JudgeStatus(address); r != kTransportOk)
            return r;
        // Only reads that require full chunks check the count; writes and DirectRead16 accept any
        // transferred count.
        if (requireFullReads && direction == ScsiPassThroughBlock::kDataIn &&
            direct_.dataTransferLength < chunk) {
            lastErrorText_ = "short read";
            log_->Log("%s: short read, %u of %u bytes at 0x%X", kLogError, "Global",
                      direct_.dataTransferLength, chunk, address);
            return kTransportCallFailed;
        }
        // The buffer and the address advance by the chunk asked for, not the count returned.
        buffer += chunk;
        address += chunk;  // a 32-bit flash address; wraps like the device's
        remaining -= chunk;
    } while (remaining > 0);
    return kTransportOk;
}

int CMassStorageChannel::BulkWrite(uint8_t sub, const uint8_t* buffer, uint32_t length,
                                   uint32_t address) {
    // The seam's data pointer serves both directions; host to device it is
    // only read.
    return BulkTransfer(sub, ScsiPassThroughBlock::kDataOut, length, address,
                        const_cast<uint8_t*>(buffer));
}

int CMassStorageChannel::BulkRead(uint8_t sub, uint8_t* buffer, uint32_t length, uint32_t address) {
    return BulkTransfer(sub, ScsiPassThroughBlock::kDataIn, length, address, buffer);
}

int CMassStorageChannel::DirectRead16(uint8_t sub) {
    // The reply of these commands is not examined, so a short one is no failure.
    return Transfer(sub, ScsiPassThroughBlock::kDataIn, kReplySize, 0, reply_.data(), false);
}

// Unlike Transfer, the whole length goes as one request with no short-read check, and a status
// failure is logged at address 0.
int CMassStorageChannel::DirectRequest(uint8_t sub, uint32_t direction, uint32_t length,
                                       uint8_t* buffer) {
    if (int r = CheckDirect(direction, length, buffer); r != kTransportOk)
        return r;
    direct_.cdb[0] = kVendorOperation;
    direct_.cdb[1] = sub;
    direct_.dataIn = static_cast<uint8_t>(direction);
    if (int r = ExecuteDirect(buffer, length); r != kTransportOk)
        return r;
    return JudgeStatus(0);
}

}  // namespace bw
