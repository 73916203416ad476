#pragma once
// The ICP dongle as a stand-alone offline writer: what it does when its
// button is pressed. It reads the information block from its second SPI
// flash (at 0x100000: ChipPID, SPIFlashID, flash image size, 4, SPI flash
// image size, content flags, three checksums, configuration word; all
// little-endian), checks it against the chip on its board and its own
// storage, and then programs the chip: erase, the flash image from its second
// SPI flash, the configuration word. A limited image carries the remaining
// count at 0x101000 and, with its complement, at 0x102000 and 0x103000; each
// programming counts it down in all three copies.
//
// Refused (nothing on the chip changes): no information block, a chip whose
// PDID is not the block's ChipPID, a checksum that does not match, a flash
// image larger than the chip, a used-up or damaged limit count.
//
// Runs inside one bench transaction (the caller holds the bench lock).
#include <cstdint>
#include <string>

#include "BenchDescription.h"
#include "BenchStore.h"

namespace bw::sim {

struct OfflinePressResult {
    bool programmed = false;
    std::string message;      // what was done, or why nothing was
    uint32_t flashBytes = 0;  // bytes of flash programmed
    bool limited = false;     // the image carries a limit count
    uint32_t remaining = 0;   // programmings left after this one
};

// `device` must be an ICP dongle; `memories` its memory bank.
OfflinePressResult PressOfflineButton(DeviceRecord& device, MemoryBank& memories);

}  // namespace bw::sim
