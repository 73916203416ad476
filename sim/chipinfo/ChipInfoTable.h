#pragma once
// What the chip information stand-in knows: the microcontrollers of the
// second Bank writer page with the flash sizes of the chip database
// (data/ChipProperty.ini: ApRomSize, LdRomSize, HasDataFlash), and the rule
// that turns a configuration pair into the three capacities.
//
// Capacities for a chip and a pair (CONFIG0, CONFIG1):
//   - Data Flash is carved out of the top of the chip's APROM flash within
//     the first 64 KiB: it is enabled when CONFIG0 bit 0 (DFEN) is 0, and then
//     runs from the base address CONFIG1 up to min(flash size, 0x10000), in
//     whole 512-byte steps (a base between steps gives the smaller size; a
//     base at or above that top gives none). Chips without Data Flash have none.
//   - APROM is the chip's flash less the Data Flash.
//   - LDROM is the chip's LDROM size.
// Pure data and functions; thread-safe.
#include <cstdint>
#include <optional>

#include "writers/chipinfo/ChipInfoRecord.h"

namespace bw::sim {

struct ChipInfoRow {
    const char* name;
    uint32_t pid;
    uint32_t mask;
    uint32_t flashSize;
    uint32_t ldromSize;
    bool hasDataFlash;
};

// The row of a chip id (compared under the row's mask), or null.
const ChipInfoRow* FindChipInfoRow(uint32_t chipId);
ChipCapacities CapacitiesFor(const ChipInfoRow& row, uint32_t config0, uint32_t config1);

inline constexpr uint32_t kDataFlashTop = 0x10000;
inline constexpr uint32_t kDataFlashStep = 0x200;

}  // namespace bw::sim
