/*
 * Wraps one CMassStorageChannel so that the Bank writer command classes share a single way of
 * opening a board and the request shapes they send. Open builds the identity from the common
 * vendor text and the caller's product. Every other method passes a sub-command byte, with its
 * argument or address, to the channel's short-query, bulk or direct path and returns the channel's
 * code unchanged.
 */
#include "writers/bank/BankWriterLink.h"

#include "transport/PassThroughBlock.h"
#include "writers/bank/BankWriterProtocol.h"

namespace bw {

CBankWriterLink::CBankWriterLink(const DeviceBuses& buses, std::shared_ptr<I_KaLog> log)
    : channel_(buses.scsi, std::move(log)) {}

int CBankWriterLink::Open(const char* product) {
    MassStorageIdentity identity{kBankWriterVendor, product, ""};
    return channel_.OpenDrive(identity, &CMassStorageChannel::ConfirmVersionEcho);
}

std::string CBankWriterLink::NotFoundText(const char* product) const {
    const std::string wanted = std::string("a USB drive of vendor \"") + kBankWriterVendor +
                               "\" and product \"" + product + "\"";
    return NoWriterFoundText(wanted, &channel_.report(), nullptr);
}

int CBankWriterLink::Query16(uint8_t sub, uint32_t argument, Reply& reply) {
    return Query(sub, argument, CMassStorageChannel::kReplySize, reply);
}

int CBankWriterLink::Query(uint8_t sub, uint32_t argument, uint32_t length, Reply& reply) {
    // Zeroing comes before the length test, so even a rejected call leaves an all-zero reply. For
    // example, a 4-byte erase query leaves bytes 4..15 at 0.
    reply.fill(0);
    if (length > reply.size())
        return kTransportBadArgument;
    return channel_.ShortQueryAt(sub, argument, length, reply.data(), reply.size());
}

int CBankWriterLink::Write(uint8_t sub, const uint8_t* buffer, uint32_t length, uint32_t address) {
    return channel_.BulkWrite(sub, buffer, length, address);
}

int CBankWriterLink::Read(uint8_t sub, uint8_t* buffer, uint32_t length, uint32_t address) {
    return channel_.BulkRead(sub, buffer, length, address);
}

int CBankWriterLink::WriteWhole(uint8_t sub, const uint8_t* buffer, uint32_t length,
                                uint32_t address) {
    // The address is stored in the channel's direct CDB before the request is issued, so these two
    // steps must keep this order.
    CMassStorageChannel::PutAddress(channel_.DirectCdb(), address);
    // The device only reads the buffer in this direction.
    return channel_.DirectRequest(sub, ScsiPassThroughBlock::kDataOut, length,
                                  const_cast<uint8_t*>(buffer));
}

int CBankWriterLink::Direct16(uint8_t sub) {
    return channel_.DirectRead16(sub);
}

}  // namespace bw
