#pragma once
// The 160-byte information record that the chip information library fills.
// The product reads three little-endian u32 fields of it; the rest belongs to
// the library. Header-only (the library stand-in builds records with it too);
// pure functions, thread-safe.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/ByteOrder.h"

namespace bw {

struct ChipCapacities {
    uint32_t aprom = 0;      // APROM capacity in bytes
    uint32_t ldrom = 0;      // LDROM capacity in bytes
    uint32_t dataFlash = 0;  // Data Flash capacity in bytes

    bool operator==(const ChipCapacities&) const = default;
};

struct ChipInfoRecord {
    static constexpr size_t kSize = 160;
    static constexpr size_t kApromOffset = 128;
    static constexpr size_t kLdromOffset = 132;
    static constexpr size_t kDataFlashOffset = 152;
    using Bytes = std::array<uint8_t, kSize>;
};

// The three capacities of a record of `size` bytes; none when the record is
// too short to hold them.
inline std::optional<ChipCapacities> ParseChipInfoRecord(const uint8_t* record, size_t size) {
    if (!record || size < ChipInfoRecord::kDataFlashOffset + 4)
        return std::nullopt;
    ChipCapacities c;
    c.aprom = LoadLE32(record + ChipInfoRecord::kApromOffset);
    c.ldrom = LoadLE32(record + ChipInfoRecord::kLdromOffset);
    c.dataFlash = LoadLE32(record + ChipInfoRecord::kDataFlashOffset);
    return c;
}

// Writes the three capacities into a record (other bytes untouched).
inline void StoreChipInfoCapacities(uint8_t* record, const ChipCapacities& c) {
    StoreLE32(record + ChipInfoRecord::kApromOffset, c.aprom);
    StoreLE32(record + ChipInfoRecord::kLdromOffset, c.ldrom);
    StoreLE32(record + ChipInfoRecord::kDataFlashOffset, c.dataFlash);
}

}  // namespace bw
