#pragma once
// The mass-storage side that every Bank writer command class holds: one
// channel (its own pass-through blocks, reply buffer and drive), opened with
// the board's product text and the 0x22 version echo, and the request shapes
// the boards use. The command classes add their names, logs and reply checks.
//
// Error contract: every operation returns the transport's code unchanged
// (1 ok; 5 closed, null buffer or length exactly 1; 7 the pass-through call
// failed, its text logged at level 1 by the channel; 8 short-query overrun);
// Open returns 1 or 0. Nothing is logged here besides the channel's own lines.
// One thread at a time; no locks.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "log/KaLog.h"
#include "transport/DeviceBuses.h"
#include "transport/MassStorageChannel.h"

namespace bw {

class CBankWriterLink {
public:
    using Reply = std::array<uint8_t, CMassStorageChannel::kReplySize>;

    // `log` defaults to the process logger.
    CBankWriterLink(const DeviceBuses& buses, std::shared_ptr<I_KaLog> log);

    // Closes what is open, then looks for a drive of vendor "Korvane" and
    // this product text that answers the 0x22 query with 06 22. 1 when one
    // was found and stays open, 0 otherwise.
    int Open(const char* product);
    void Close() { channel_.Close(); }
    bool IsOpen() const { return channel_.IsOpen(); }
    // The last Open found a matching writer held by another run all along.
    bool busy() const { return channel_.busy(); }
    // After a failed Open: what was looked for and the nodes seen.
    std::string NotFoundText(const char* product) const;

    // Short query of 16 bytes, CDB bytes 2..5 = argument; the reply is zeroed
    // first, so bytes the device did not send read 0.
    int Query16(uint8_t sub, uint32_t argument, Reply& reply);
    // Short query of `length` bytes (0..16, not 1) with CDB bytes 2..5 = argument.
    int Query(uint8_t sub, uint32_t argument, uint32_t length, Reply& reply);
    // Bulk transfers in 16 KiB requests from `address` on.
    int Write(uint8_t sub, const uint8_t* buffer, uint32_t length, uint32_t address);
    int Read(uint8_t sub, uint8_t* buffer, uint32_t length, uint32_t address);
    // One host-to-device request of the whole length, CDB bytes 2..5 = address.
    int WriteWhole(uint8_t sub, const uint8_t* buffer, uint32_t length, uint32_t address);
    // The fixed 16-byte device-to-host read at address 0 (reply not judged).
    int Direct16(uint8_t sub);

    I_KaLog& log() { return channel_.log(); }
    CMassStorageChannel& channel() { return channel_; }
    // The open writer as /ListWriters names it (its port, else its path).
    const std::string& deviceIdentifier() const { return channel_.deviceIdentifier(); }
    const std::string& productId() const { return channel_.productId(); }
    const std::string& vendorId() const { return channel_.vendorId(); }

private:
    CMassStorageChannel channel_;
};

}  // namespace bw
