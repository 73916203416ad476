/*
 * Carries out an offline button press on an ICP dongle's record and memory bank.
 * PressOfflineButton checks, in order, the device kind, the four memories, the information block
 * in spi2, the PDID, each checksum and the limit count. If any check fails, it refuses with a
 * message before the chip is touched. Only then does it erase and program flash and config, and
 * last it counts the limit down in spi2. SumOf and SumMatches compute and test the checksums, and
 * Refuse builds a result that reports nothing programmed.
 */
#include "IcpOfflineWriter.h"

#include <vector>

#include "DeviceProfile.h"
#include "MemoryFile.h"
#include "platform/ByteOrder.h"

namespace bw::sim {
namespace {

constexpr uint32_t kInfoBlock = 0x100000;
constexpr uint32_t kInfoLength = 40;
constexpr uint32_t kLimitCopies[3] = {0x101000, 0x102000, 0x103000};
// Erase unit for rewriting the limit copies, each of which sits at a sector start.
constexpr uint32_t kSectorSize = 0x1000;
constexpr uint32_t kFlagInfo = 2;
constexpr uint32_t kFlagFlash = 1;
constexpr uint32_t kFlagSpiFlash = 4;
// Size of each read when summing or copying images, which keeps the buffer at 64 KiB.
constexpr uint32_t kReadChunk = 0x10000;

// True when the bytes plus the stored two's-complement value sum to 0
// modulo 65536 (the upper half of the stored field must be 0).
bool SumMatches(uint32_t sum, uint32_t stored) {
    // Bytes summing to 0x1234 match a stored 0xEDCC, since 0x1234 + 0xEDCC = 0x10000.
    return (stored >> 16) == 0 && ((sum + stored) & 0xFFFF) == 0;
}

// Sums the first length bytes of file from offset 0; only the low 16 bits are tested, and wrapping
// of the 32-bit sum keeps those right.
bool SumOf(MemoryFile& file, uint32_t length, uint32_t& sum, std::string& why) {
    std::vector<uint8_t> chunk(kReadChunk);
    sum = 0;
    for (uint32_t done = 0; done < length;) {
        uint32_t n = length - done < kReadChunk ? length - done : kReadChunk;
        if (!file.Read(done, chunk.data(), n, &why))
            return false;
        for (uint32_t i = 0; i < n; ++i)
            sum += chunk[i];
        done += n;
    }
    return true;
}

OfflinePressResult Refuse(const std::string& why) {
    OfflinePressResult r;
    r.message = why;
    return r;
}

}  // namespace

OfflinePressResult PressOfflineButton(DeviceRecord& device, MemoryBank& memories) {
    if (KindOf(device) != DeviceKind::IcpDongle)
        return Refuse(device.name() + " is not an ICP dongle: it has no offline button");
    MemoryFile* spi2 = memories.Get("spi2");
    MemoryFile* spi1 = memories.Get("spi1");
    MemoryFile* flash = memories.Get("flash");
    MemoryFile* config = memories.Get("config");
    if (!spi2 || !spi1 || !flash || !config)
        return Refuse(memories.error());

    std::string why;
    uint8_t info[kInfoLength];
    // The block sits at 0x100000 in spi2; the field at 0x04 is not read here.
    if (!spi2->Read(kInfoBlock, info, kInfoLength, &why))
        return Refuse(why);
    const uint32_t chipPid = LoadLE32(info + 0x00);
    const uint32_t flashSize = LoadLE32(info + 0x08);
    const uint32_t four = LoadLE32(info + 0x0C);
    const uint32_t spiSize = LoadLE32(info + 0x10);
    const uint32_t flags = LoadLE32(info + 0x14);
    const uint32_t flashSum = LoadLE32(info + 0x18);
    const uint32_t configSum = LoadLE32(info + 0x1C);
    const uint32_t spiSum = LoadLE32(info + 0x20);
    const uint32_t configWord = LoadLE32(info + 0x24);
    // A valid block has 4 at 0x0C, the information flag set and no flag bit above bit 2.
    if (four != 4 || (flags & kFlagInfo) == 0 || (flags & ~0x7u) != 0)
        return Refuse("the second SPI flash holds no information block");

    const uint32_t pdid = device.GetU32("pdid").value_or(kDefaultPdid);
    if (pdid != chipPid)
        return Refuse("the chip's PDID " + FormatHex(pdid, 8) + " is not the image's ChipPID " +
                      FormatHex(chipPid, 8));

    const bool hasFlash = (flags & kFlagFlash) != 0;
    // The flash image is read from spi2 starting at 0, so it must end before the information block
    // as well as fit the chip's flash.
    if (hasFlash && (flashSize > kInfoBlock || flashSize > flash->size()))
        return Refuse("the flash image of " + std::to_string(flashSize) +
                      " bytes does not fit the chip's " + std::to_string(flash->size()) + " bytes");
    uint32_t sum = 0;
    if (hasFlash) {
        if (!SumOf(*spi2, flashSize, sum, why))
            return Refuse(why);
        if (!SumMatches(sum, flashSum))
            return Refuse("the checksum of the flash image does not match");
    }
    uint8_t configBytes[4];
    StoreLE32(configBytes, configWord);
    // The configuration checksum covers the word's four bytes: 0xFFFFFFFE sums to 0x3FB and needs
    // a stored 0xFC05.
    sum = 0u + configBytes[0] + configBytes[1] + configBytes[2] + configBytes[3];
    if (!SumMatches(sum, configSum))
        return Refuse("the checksum of the configuration word does not match");
    // The SPI image is checked in place in spi1, from its offset 0.
    if ((flags & kFlagSpiFlash) != 0) {
        if (spiSize > spi1->size())
            return Refuse("the SPI flash image is larger than the first SPI flash");
        if (!SumOf(*spi1, spiSize, sum, why))
            return Refuse(why);
        if (!SumMatches(sum, spiSum))
            return Refuse("the checksum of the SPI flash image does not match");
    }

    // The limit: all 0xFF means none; otherwise the copies with a complement
    // must agree, and the count must not be used up.
    uint8_t copies[3][8];
    for (int i = 0; i < 3; ++i)
        if (!spi2->Read(kLimitCopies[i], copies[i], 8, &why))
            return Refuse(why);
    const uint32_t count0 = LoadLE32(copies[0]);
    // Only copy 0 decides whether a limit exists; 0xFFFFFFFF means unlimited, and the other copies
    // are then not compared.
    const bool limited = count0 != 0xFFFFFFFFu;
    uint32_t remaining = 0;
    if (limited) {
        for (int i = 1; i < 3; ++i) {
            const uint32_t count = LoadLE32(copies[i]);
            // Copies 1 and 2 must repeat the count and hold its complement after it; copy 0's
            // complement field is not checked.
            if (count != count0 || LoadLE32(copies[i] + 4) != ~count)
                return Refuse("the limit count copies do not agree");
        }
        if (count0 == 0)
            return Refuse("the limit count is used up");
        // A count of 3 allows this programming and leaves 2.
        remaining = count0 - 1;
    }

    // Program the chip: erase (which also unlocks it), flash image,
    // configuration word.
    if (!flash->EraseAll(&why) || !config->EraseAll(&why))
        return Refuse(why);
    std::vector<uint8_t> chunk(kReadChunk);
    if (hasFlash) {
        for (uint32_t done = 0; done < flashSize;) {
            uint32_t n = flashSize - done < kReadChunk ? flashSize - done : kReadChunk;
            if (!spi2->Read(done, chunk.data(), n, &why) ||
                !flash->Program(done, chunk.data(), n, &why))
                return Refuse(why);
            done += n;
        }
    }
    // The configuration word is written after the flash, into the config just erased.
    if (!config->Program(0, configBytes, 4, &why))
        return Refuse(why);

    // Counted down only after the chip is programmed, so a programming that failed above uses no
    // count.
    if (limited) {
        for (int i = 0; i < 3; ++i) {
            uint8_t bytes[8];
            StoreLE32(bytes, remaining);
            StoreLE32(bytes + 4, ~remaining);
            // Each copy's sector is erased before it is rewritten; copy 0 gets the count alone,
            // copies 1 and 2 the count and its complement, e.g. 2 and 0xFFFFFFFD.
            if (!spi2->Erase(kLimitCopies[i], kSectorSize, &why) ||
                !spi2->Program(kLimitCopies[i], bytes, i == 0 ? 4 : 8, &why))
                return Refuse(why);
        }
    }

    OfflinePressResult r;
    r.programmed = true;
    // flashBytes is 0 when the image carries no flash part, though the configuration word is still
    // written.
    r.flashBytes = hasFlash ? flashSize : 0;
    r.limited = limited;
    r.remaining = remaining;
    r.message = "programmed " + std::to_string(r.flashBytes) +
                " bytes of flash and the configuration word " + FormatHex(configWord, 8);
    if (limited)
        r.message += "; " + std::to_string(remaining) + " programming(s) left";
    return r;
}

}  // namespace bw::sim
