#pragma once
// The image that fills the offline writer's second SPI flash: the chip's
// flash image at 0, an information block at 0x100000 that tells the writer
// what it holds (chip, sizes, checksums, configuration word) and, when the
// number of programmings is limited, three copies of the limit count.
//
// Layout (every byte not named is 0xFF; all fields little-endian):
//   0x000000  the flash image (when there is one)
//   0x100000  ChipPID, SPIFlashID, flash image size, the constant 4,
//             SPI flash image size, content flags (2 | 1 flash | 4 SPI flash),
//             checksums of the flash image, of the configuration word and of
//             the SPI flash image (16 bits each, stored in 32), the
//             configuration word
//   0x101000  limit count; 0x102000 and 0x103000: limit count and its
//             bitwise complement (only when the count is limited)
// A checksum is the two's complement of the byte sum modulo 65536, so that
// the bytes plus the stored value sum to 0 modulo 65536.
//
// Pure functions, no state; thread-safe.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bw {

inline constexpr uint32_t kOfflineImageSize = 0x120000;
inline constexpr uint32_t kOfflineInfoBlock = 0x100000;
inline constexpr uint32_t kOfflineLimitCopy0 = 0x101000;
inline constexpr uint32_t kOfflineLimitCopy1 = 0x102000;
inline constexpr uint32_t kOfflineLimitCopy2 = 0x103000;
// The flash image must end before the information block.
inline constexpr uint32_t kOfflineFlashLimit = kOfflineInfoBlock;

// Content flags of the information block.
inline constexpr uint32_t kOfflineHasInfo = 2;
inline constexpr uint32_t kOfflineHasFlash = 1;
inline constexpr uint32_t kOfflineHasSpiFlash = 4;

struct OfflineImageInput {
    bool flashEnabled = false;
    std::span<const uint8_t> flash;  // the flash image (pure data)
    bool spiFlashEnabled = false;
    std::span<const uint8_t> spiFlash;  // only its size and checksum are used
    uint32_t chipPid = 0;
    uint32_t spiFlashId = 0;
    uint32_t configWord = 0xFFFFFFFF;
    bool limitEnabled = false;
    uint64_t limitCount = 0;  // its low 32 bits are stored
};

// (65536 - sum of the bytes) modulo 65536.
uint16_t OfflineChecksum(std::span<const uint8_t> bytes);

// Fills `image` (resized to kOfflineImageSize). False, with the reason in
// *why and `image` untouched, when the flash image does not fit below the
// information block.
bool BuildOfflineImage(const OfflineImageInput& input, std::vector<uint8_t>& image,
                       std::string* why = nullptr);

// The region an address of the image lies in, as the programming status
// names it: "Flash Data" below the chip's flash size, "Reserved Data" below
// the information block, "Information Block" from there on.
const char* OfflineRegionName(uint32_t address, uint32_t apRomSize);
// The same for the verifying status ("Flash Data", "Reserve Data",
// "Information Block").
const char* OfflineVerifyRegionName(uint32_t address, uint32_t apRomSize);

}  // namespace bw
