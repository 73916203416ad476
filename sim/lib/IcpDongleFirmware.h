#pragma once
// The firmware of the simulated ICP dongle and its chip board, the same over
// mass storage and HID (the HID response status is the command + 0x10).
//   0xAA firmware version: reply bytes 0..3, most significant first
//   0xAE reset level of the target (argument: mass CDB byte 2, HID byte 3;
//        0 holds the target in reset, 1 releases it; other values are
//        refused): reply BE 06; the level is kept as "reset" in the record
//   0x41 / 0x42 read / write the offline SPI flash 1 ("spi1")
//   0x44 / 0x45 read / write the offline SPI flash 2 ("spi2")
//   0xE0 / 0xE1 write / read the dongle's firmware store ("firmware") by
//        address (the host sends whole images from 0)
//   0xE2 finish the firmware update: the store must hold a firmware image
//        (the marker 59 16 88 A6 E9 77 with the version six bytes before
//        it); the dongle then runs it and reports its version from 0xAA.
//        A store without a marker is refused. Reply byte 0 = 0x06; over HID
//        it reads busy once before the answer.
//   0xE4 CID: two bytes, least significant first
//   0xE5 PDID: four bytes, least significant first; 0xFFFFFFFF while the chip
//        is locked (bit 0 of the configuration word at 0x200000 is 0)
//   0xE6 / 0xE7 write / read the chip's address space: flash from 0, the
//        configuration words at 0x200000 (NOR programming: bits only clear,
//        so a program without erase shows up when read back)
//   0xE8 status query, 32-bit argument (mass CDB bytes 2..5, HID bytes
//        8..11): reply 06 and the argument's low byte. Over HID it reads busy
//        once before the answer.
//   0xE9 erase the whole chip: flash and configuration words to 0xFF (which
//        also unlocks it); reply byte 0 = 0x06. Over HID it reads busy twice
//        before the answer, as the real erase takes a while.
//   0xB0..0xB7, 0xCB, 0xEF the speech chip's relay commands (SpeechChip.h)
// The dongle's own flashes (spi1, spi2, firmware) are managed by the dongle:
// a write erases each 4 KiB sector whose first byte it reaches before it
// programs, so a store written from a sector start holds exactly what was
// written, whatever it held before.
// The simulator keeps the flash readable while the chip is locked; the host
// is expected to check the lock itself before it reads.
#include <cstdint>
#include <optional>
#include <span>

#include "Firmware.h"
#include "SpeechChip.h"

namespace bw::sim {

class IcpDongleFirmware : public DeviceFirmware {
public:
    IcpDongleFirmware();
    const AddressMap& chipMap() const { return chipMap_; }

    static constexpr uint8_t kEraseBusyPolls = 2;
    static constexpr uint8_t kStatusBusyPolls = 1;
    static constexpr uint8_t kFinishBusyPolls = 1;
    static constexpr uint32_t kSectorSize = 0x1000;

private:
    AddressMap chipMap_;
    // The speech chip a board may carry ("speech-chip" in the record);
    // without one its relay commands find nothing on the wires.
    SpeechChip speech_;
};

// The chip's lock state: bit 0 of the first configuration word is 0.
bool ChipLocked(CommandContext& ctx);

// Writes into a flash the dongle manages itself: every 4 KiB sector whose
// first byte lies in [offset, offset + length) is erased, then the bytes are
// programmed.
CommandStatus WriteManagedFlash(CommandContext& ctx, const std::string& memory, uint32_t offset,
                                const uint8_t* data, uint32_t length);

// The version of a dongle firmware image: the four bytes (most significant
// first) six bytes before the first marker at offset 6 or later.
std::optional<uint32_t> DongleFirmwareImageVersion(std::span<const uint8_t> image);

}  // namespace bw::sim
