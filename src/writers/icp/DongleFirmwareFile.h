#pragma once
// The dongle firmware file: a binary image in which the six-byte marker
// 59 16 88 A6 E9 77 follows the four-byte firmware version (most significant
// byte first) and two further bytes: version at p - 6 .. p - 3, marker at
// p .. p + 5, firmware payload from p + 6.
//
// Pure functions, no state; thread-safe.
#include <array>
#include <cstdint>
#include <span>

namespace bw {

inline constexpr std::array<uint8_t, 6> kDongleFirmwareMarker{0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};

struct DongleFirmwareMark {
    uint32_t offset = 0;   // first byte after the marker
    uint32_t version = 0;  // the four bytes six before the marker, most significant first
};

// Searches the marker from offset 6 up to size - 6 (a marker needs the six
// bytes in front of it; one before offset 6 does not count). False when the
// file holds no marker in that range.
bool FindDongleFirmwareMark(std::span<const uint8_t> file, DongleFirmwareMark& mark);

}  // namespace bw
