/*
 * Builds the two forms of the pass-through request block with their default field values, and
 * packs a block into its 80-byte little-endian image with each field at its fixed offset.
 */
#include "transport/PassThroughBlock.h"

#include "platform/ByteOrder.h"

namespace bw {

ScsiPassThroughBlock MakeDirectPassThroughBlock() {
    return ScsiPassThroughBlock{};
}

ScsiPassThroughBufferedBlock MakeBufferedPassThroughBlock() {
    ScsiPassThroughBufferedBlock block;
    // Points the data buffer at offset 0x50, just past the 80-byte block, where the 512-byte data
    // area of the buffered form lies.
    block.header.dataBuffer = ScsiPassThroughBlock::kDataAreaOffset;
    return block;
}

std::array<uint8_t, ScsiPassThroughBlock::kSize> SerializePassThroughBlock(
    const ScsiPassThroughBlock& block) {
    std::array<uint8_t, ScsiPassThroughBlock::kSize> out{};
    uint8_t* p = out.data();
    StoreLE16(p + 0, block.length);
    p[2] = block.scsiStatus;
    p[3] = block.pathId;
    p[4] = block.targetId;
    p[5] = block.lun;
    p[6] = block.cdbLength;
    p[7] = block.senseInfoLength;
    p[8] = block.dataIn;
    // 9..11: alignment bytes of the system structure, always 0.
    StoreLE32(p + 12, block.dataTransferLength);
    StoreLE32(p + 16, block.timeOutValue);
    // Only the low 32 bits of an address fit this slot, so a direct-form buffer address above 4
    // GiB is cut short in the image.
    StoreLE32(p + 20, static_cast<uint32_t>(block.dataBuffer & 0xFFFFFFFFu));
    StoreLE32(p + 24, block.senseInfoOffset);
    for (size_t i = 0; i < block.cdb.size(); ++i)
        p[28 + i] = block.cdb[i];
    StoreLE32(p + 44, block.filler);
    for (size_t i = 0; i < block.sense.size(); ++i)
        p[48 + i] = block.sense[i];
    return out;
}

}  // namespace bw
