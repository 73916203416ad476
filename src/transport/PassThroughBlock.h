#pragma once
// The SCSI pass-through request block of the mass-storage transport: the
// system's pass-through header (44 bytes), a 4-byte filler and a 32-byte sense
// area, 80 bytes in all; the buffered form adds a 512-byte data area behind it.
// Kept as explicit fields (never cast onto bytes) and serialised little-endian
// for the debug log and for tests.
#include <array>
#include <cstddef>
#include <cstdint>

namespace bw {

struct ScsiPassThroughBlock {
    static constexpr size_t kSize = 80;  // header + filler + sense area
    static constexpr uint16_t kHeaderLength = 0x2C;
    static constexpr uint8_t kTargetId = 1;
    static constexpr uint8_t kCdbLength = 16;
    static constexpr uint8_t kSenseInfoLength = 32;
    static constexpr uint32_t kTimeOutSeconds = 30;
    static constexpr uint32_t kSenseInfoOffset = 0x30;
    static constexpr uint32_t kDataAreaOffset = 0x50;  // buffered form: data area follows
    static constexpr uint8_t kDataOut = 0;             // host to device
    static constexpr uint8_t kDataIn = 1;              // device to host

    uint16_t length = kHeaderLength;
    uint8_t scsiStatus = 0;
    uint8_t pathId = 0;
    uint8_t targetId = kTargetId;
    uint8_t lun = 0;
    uint8_t cdbLength = kCdbLength;
    uint8_t senseInfoLength = kSenseInfoLength;
    uint8_t dataIn = 0;
    uint32_t dataTransferLength = 0;
    uint32_t timeOutValue = kTimeOutSeconds;
    // Direct form: the address of the caller's buffer; buffered form: 0x50.
    uintptr_t dataBuffer = 0;
    uint32_t senseInfoOffset = kSenseInfoOffset;
    std::array<uint8_t, 16> cdb{};
    uint32_t filler = 0;
    std::array<uint8_t, 32> sense{};
};

// The buffered form: header plus its 512-byte data area.
struct ScsiPassThroughBufferedBlock {
    static constexpr size_t kDataAreaSize = 512;
    ScsiPassThroughBlock header;
    std::array<uint8_t, kDataAreaSize> data{};
};

// A block as the object constructs it: zero-filled, then the fixed values.
ScsiPassThroughBlock MakeDirectPassThroughBlock();
ScsiPassThroughBufferedBlock MakeBufferedPassThroughBlock();

// The 80 bytes of a block, little-endian. The data buffer field is 32 bits
// wide in this layout: an address is written as its low 32 bits.
std::array<uint8_t, ScsiPassThroughBlock::kSize> SerializePassThroughBlock(
    const ScsiPassThroughBlock& block);

}  // namespace bw
