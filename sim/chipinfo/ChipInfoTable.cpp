/*
 * Matches chip ids against a fixed table of eight chips and turns a matched row and a
 * configuration pair into Data Flash, APROM and LDROM capacities, where Data Flash and APROM
 * always add up to the row's flash size.
 */
#include "ChipInfoTable.h"

namespace bw::sim {
namespace {

// Keep in step with data/ChipProperty.ini; a test compares the two.
constexpr ChipInfoRow kRows[] = {
    {"P27333SD", 0x20273331, 0xFFFFFFFF, 0x20000, 0x1000, true},
    {"P27333LD", 0x20273332, 0xFFFFFFFF, 0x10000, 0x1000, true},
    {"UWJ125A", 0x20125A06, 0xFFFFFFFF, 0x20000, 0x1000, true},
    {"UWJ256A", 0x20256A06, 0xFFFFFFFF, 0x40000, 0x2000, true},
    {"U892Q4A", 0x20892A4A, 0xFFFFFFFF, 0x10000, 0x1000, true},
    {"U803O3A", 0x20803C3A, 0x0FFFFFFF, 0x8000, 0x800, true},
    {"U803O5B", 0x20803C5B, 0xFFFFFFFF, 0x20000, 0x1000, true},
    {"U803Q2A", 0x20803D2A, 0xFFFFFFFF, 0x4000, 0x800, true},
};

}  // namespace

const ChipInfoRow* FindChipInfoRow(uint32_t chipId) {
    // Rows are tried in table order, so the first row whose masked id matches is the one returned.
    for (const auto& row : kRows)
        if ((chipId & row.mask) == (row.pid & row.mask))
            return &row;
    return nullptr;
}

ChipCapacities CapacitiesFor(const ChipInfoRow& row, uint32_t config0, uint32_t config1) {
    ChipCapacities c;
    uint32_t dataFlash = 0;
    const bool enabled = row.hasDataFlash && (config0 & 1u) == 0;
    const uint32_t top = row.flashSize < kDataFlashTop ? row.flashSize : kDataFlashTop;
    // Example: flash 0x8000 with CONFIG1 0x7D00 leaves 0x300, rounded down to 0x200 of Data Flash
    // and 0x7E00 of APROM; a CONFIG1 at or above the top gives none.
    if (enabled && config1 < top)
        dataFlash = (top - config1) / kDataFlashStep * kDataFlashStep;
    c.dataFlash = dataFlash;
    c.aprom = row.flashSize - dataFlash;
    c.ldrom = row.ldromSize;
    return c;
}

}  // namespace bw::sim
