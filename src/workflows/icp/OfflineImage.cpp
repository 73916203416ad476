/*
 * Builds the image for the offline writer's second SPI flash and names its regions for the status
 * line. BuildOfflineImage checks the flash image's size before touching the output. It then fills
 * a buffer with 0xFF, copies in the flash image, writes ten little-endian information words and,
 * when a limit is set, the three limit copies. Each checksum comes from OfflineChecksum. The two
 * region-name functions differ only in the text for the middle region.
 */
#include "workflows/icp/OfflineImage.h"

#include <algorithm>

#include "platform/ByteOrder.h"

namespace bw {

// Sums in 32 bits and keeps the low 16. For the bytes 0x01 and 0x02 the sum is 3 and the result is
// 0xFFFD. For an empty span, or a sum that is a multiple of 65536, the outer mask turns 0x10000
// into 0.
uint16_t OfflineChecksum(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return static_cast<uint16_t>((0x10000u - (sum & 0xFFFFu)) & 0xFFFFu);
}

bool BuildOfflineImage(const OfflineImageInput& in, std::vector<uint8_t>& image, std::string* why) {
    // Checked before `image` is assigned, so a refused call leaves it untouched. A flash image of
    // exactly 0x100000 bytes still fits.
    if (in.flashEnabled && in.flash.size() > kOfflineFlashLimit) {
        if (why)
            *why = "the flash image holds " + std::to_string(in.flash.size()) +
                   " bytes, more than the " + std::to_string(kOfflineFlashLimit) +
                   " bytes before the information block";
        return false;
    }
    image.assign(kOfflineImageSize, 0xFF);
    uint32_t flashSize = 0, flashSum = 0, spiSize = 0, spiSum = 0;
    uint32_t flags = kOfflineHasInfo;
    if (in.flashEnabled) {
        std::copy(in.flash.begin(), in.flash.end(), image.begin());
        flashSize = static_cast<uint32_t>(in.flash.size());
        flashSum = OfflineChecksum(in.flash);
        flags |= kOfflineHasFlash;
    }
    // Only the size and checksum of the SPI flash image are recorded. None of its bytes are placed
    // into this image.
    if (in.spiFlashEnabled) {
        spiSize = static_cast<uint32_t>(in.spiFlash.size());
        spiSum = OfflineChecksum(in.spiFlash);
        flags |= kOfflineHasSpiFlash;
    }
    // The configuration word's checksum is taken over its four little-endian bytes, the same bytes
    // the last field stores.
    uint8_t config[4];
    StoreLE32(config, in.configWord);
    uint8_t* info = image.data() + kOfflineInfoBlock;
    // Ten words stored in layout order, from 0x100000 up to 0x100027, with the constant 4 as the
    // fourth.
    const uint32_t fields[] = {in.chipPid, in.spiFlashId, flashSize, 4,
                               spiSize,    flags,         flashSum,  OfflineChecksum(config),
                               spiSum,     in.configWord};
    for (size_t i = 0; i < std::size(fields); ++i)
        StoreLE32(info + 4 * i, fields[i]);
    if (in.limitEnabled) {
        // Truncated to 32 bits. Copies 1 and 2 add the complement: a count of 5 is stored as 5
        // followed by 0xFFFFFFFA.
        const uint32_t count = static_cast<uint32_t>(in.limitCount);
        StoreLE32(image.data() + kOfflineLimitCopy0, count);
        for (uint32_t copy : {kOfflineLimitCopy1, kOfflineLimitCopy2}) {
            StoreLE32(image.data() + copy, count);
            StoreLE32(image.data() + copy + 4, ~count);
        }
    }
    return true;
}

const char* OfflineRegionName(uint32_t address, uint32_t apRomSize) {
    if (address < apRomSize)
        return "Flash Data";
    if (address < kOfflineInfoBlock)
        return "Reserved Data";
    return "Information Block";
}

// Matches OfflineRegionName except for the middle region's text, which is "Reserve Data" here.
const char* OfflineVerifyRegionName(uint32_t address, uint32_t apRomSize) {
    if (address < apRomSize)
        return "Flash Data";
    if (address < kOfflineInfoBlock)
        return "Reserve Data";
    return "Information Block";
}

}  // namespace bw
