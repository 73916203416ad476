#pragma once
// The firmware file of a Bank writer board: a binary image holding the
// six-byte marker 59 16 88 A6 E9 77; the four bytes just before the marker
// are the firmware version, most significant byte first, and the board
// receives the file from its first byte up to and including the marker.
//
// Pure functions, no state; thread-safe.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace bw {

inline constexpr std::array<uint8_t, 6> kBankFirmwareMarker{0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};

struct BankFirmwareMark {
    uint32_t version = 0;      // the four bytes before the marker, most significant first
    uint32_t writeLength = 0;  // the part written to the board: up to the marker's last byte
};

// Searches the marker at every offset from 0 to size - 6 and takes the
// first. None when there is no marker, or when the first marker lies below
// offset 4 (no room for the version: a corrupted file).
std::optional<BankFirmwareMark> FindBankFirmwareMark(std::span<const uint8_t> file);

}  // namespace bw
