#pragma once
// The firmware of the simulated ICP dongle and its chip board, the same over
// mass storage and HID (the HID response status is the command + 0x10).
//   0xAA firmware version: reply bytes 0..3, most significant first
//   0xE4 CID: two bytes, least significant first
//   0xE5 PDID: four bytes, least significant first; 0xFFFFFFFF while the chip
//        is locked (bit 0 of the configuration word at 0x200000 is 0)
//   0xE6 / 0xE7 write / read the chip's address space: flash from 0, the
//        configuration words at 0x200000 (NOR programming)
//   0xE9 erase the whole chip: flash and configuration words to 0xFF (which
//        also unlocks it); reply byte 0 = 0x06. Over HID it reads busy twice
//        before the answer, as the real erase takes a while.
// The simulator keeps the flash readable while the chip is locked; the host
// is expected to check the lock itself before it reads.
#include "Firmware.h"

namespace bw::sim {

class IcpDongleFirmware : public DeviceFirmware {
public:
    IcpDongleFirmware();
    const AddressMap& chipMap() const { return chipMap_; }

    static constexpr uint8_t kEraseBusyPolls = 2;

private:
    AddressMap chipMap_;
};

// The chip's lock state: bit 0 of the first configuration word is 0.
bool ChipLocked(CommandContext& ctx);

}  // namespace bw::sim
