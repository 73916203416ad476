// The image of the offline writer's second SPI flash, byte for byte: every
// field at its offset, the checksums, the content flags and the limit copies.
#include <gtest/gtest.h>

#include <numeric>

#include "workflows/icp/OfflineImage.h"

namespace bw {
namespace {

// Every byte outside [from, to) of the listed ranges is 0xFF.
void ExpectErasedOutside(const std::vector<uint8_t>& image,
                         std::vector<std::pair<uint32_t, uint32_t>> used) {
    // Counts every non-erased byte but reports only the first three, so a wholly wrong image gives
    // three readable failures and one count mismatch instead of a flood of messages.
    size_t bad = 0;
    for (uint32_t a = 0; a < image.size(); ++a) {
        bool inUse = false;
        // Ranges are half-open, so an empty range such as {0, 0} covers no byte at all.
        for (auto [from, to] : used)
            inUse = inUse || (a >= from && a < to);
        if (!inUse && image[a] != 0xFF && bad++ < 3)
            ADD_FAILURE() << "byte 0x" << std::hex << a << " is 0x" << int(image[a]);
    }
    EXPECT_EQ(bad, 0u);
}

// Copies n bytes starting at offset `at`; the caller keeps at + n within the image.
std::vector<uint8_t> Bytes(const std::vector<uint8_t>& image, uint32_t at, uint32_t n) {
    return {image.begin() + at, image.begin() + at + n};
}

// Worked rows: one byte 0x01 gives 0x10000 - 1 = 0xFFFF; two 0xFF bytes sum to 0x1FE and give
// 0xFE02; 257 x 255 = 65535 gives 1; an empty input gives 0.
TEST(OfflineImage, ChecksumIsTheTwosComplementOfTheByteSum) {
    struct Row {
        std::vector<uint8_t> bytes;
        uint16_t expected;
    } rows[] = {
        {{}, 0},
        {{0x01}, 0xFFFF},
        {{0xFF, 0xFF}, static_cast<uint16_t>(0x10000 - 0x1FE)},
        {std::vector<uint8_t>(257, 0xFF), static_cast<uint16_t>(0x10000 - (257 * 255 % 65536))},
        // A sum of exactly 65536 wraps to 0, and its complement is 0.
        {std::vector<uint8_t>(256, 0x00), 0},
    };
    for (const auto& r : rows)
        EXPECT_EQ(OfflineChecksum(r.bytes), r.expected) << r.bytes.size();
    // Only the low 16 bits of the sum count, so 65790 behaves like 254 and the checksum is 0xFF02.
    std::vector<uint8_t> wrap(257, 0xFF);
    wrap.push_back(0xFF);  // 258 x 255 = 65790 = 65536 + 254
    EXPECT_EQ(OfflineChecksum(wrap), 0x10000 - 254);
}

// `flags` is the byte expected at offset 20 of the information block; the rows expect 2 with
// nothing enabled, plus 1 for flash and plus 4 for SPI.
struct Case {
    const char* name;
    bool flash;
    bool spi;
    uint32_t flags;
};
// The case by its name in the test log.
void PrintTo(const Case& row, std::ostream* os) {
    *os << row.name;
}


class OfflineImageFlags : public ::testing::TestWithParam<Case> {};

TEST_P(OfflineImageFlags, InformationBlockByteForByte) {
    const Case c = GetParam();
    // An odd-sized flash image whose byte sum is above 65536.
    std::vector<uint8_t> flash(70001);
    for (size_t i = 0; i < flash.size(); ++i)
        flash[i] = static_cast<uint8_t>(i * 7 + 3);
    // 5000 is 0x1388, giving 88 13 in the SPI size field.
    std::vector<uint8_t> spi(5000, 0xA5);
    OfflineImageInput in;
    in.flashEnabled = c.flash;
    in.flash = flash;
    in.spiFlashEnabled = c.spi;
    in.spiFlash = spi;
    // Each 32-bit field is stored little-endian: ChipPID at offset 0, SPIFlashID at 4 and the
    // configuration word at 36.
    in.chipPid = 0x00A3131F;
    in.spiFlashId = 0x00EF4017;
    in.configWord = 0xFFFFFF7E;
    std::vector<uint8_t> image;
    ASSERT_TRUE(BuildOfflineImage(in, image));
    // The image is the same size whatever is enabled: a flash area below 0x100000 and the
    // information block from there on.
    ASSERT_EQ(image.size(), 0x120000u);

    // The sum is taken as uint32_t; the checksum below keeps only its low 16 bits.
    uint32_t flashSum = std::accumulate(flash.begin(), flash.end(), 0u);
    // 825000 mod 65536 = 38568 (0x96A8), so spiCk is 0x10000 - 0x96A8 = 0x6958 when SPI is
    // enabled.
    uint32_t spiSum = 5000u * 0xA5;
    // A disabled content stores size 0 and checksum 0 rather than the checksum of its data.
    uint32_t flashCk = c.flash ? (0x10000 - (flashSum & 0xFFFF)) & 0xFFFF : 0;
    uint32_t spiCk = c.spi ? (0x10000 - (spiSum & 0xFFFF)) & 0xFFFF : 0;
    // Configuration 7E FF FF FF: sum 0x37B, checksum 0xFC85.
    std::vector<uint8_t> expected = {
        0x1F,
        0x13,
        0xA3,
        0x00,  // ChipPID
        0x17,
        0x40,
        0xEF,
        0x00,  // SPIFlashID
        uint8_t(c.flash ? 0x71 : 0),
        uint8_t(c.flash ? 0x11 : 0),
        uint8_t(c.flash ? 0x01 : 0),
        0,
        0x04,
        0x00,
        0x00,
        0x00,  // the constant 4
        uint8_t(c.spi ? 0x88 : 0),
        uint8_t(c.spi ? 0x13 : 0),
        0,
        0,  // 5000
        uint8_t(c.flags),
        0,
        0,
        0,
        uint8_t(flashCk),
        uint8_t(flashCk >> 8),
        0,
        0,
        0x85,
        0xFC,
        0x00,
        0x00,
        uint8_t(spiCk),
        uint8_t(spiCk >> 8),
        0,
        0,
        0x7E,
        0xFF,
        0xFF,
        0xFF,
    };
    // Layout checked: IDs, flash size, constant 4, SPI size, flags, flash checksum, configuration
    // checksum, SPI checksum and configuration word, 40 bytes in all.
    EXPECT_EQ(Bytes(image, 0x100000, 40), expected);
    if (c.flash) {
        // Flash data is copied verbatim from offset 0.
        EXPECT_EQ(Bytes(image, 0, 70001), flash);
        // The stored checksum brings the image's sum to 0 modulo 65536.
        EXPECT_EQ((flashSum + flashCk) & 0xFFFF, 0u);
    }
    // The SPI bytes themselves appear nowhere in the image; only their size and checksum are
    // written. Without flash, even the flash area must stay erased.
    ExpectErasedOutside(image, {{0, c.flash ? 70001u : 0u}, {0x100000, 0x100028}});
}

// The name generator labels each instance by Case::name.
INSTANTIATE_TEST_SUITE_P(Contents, OfflineImageFlags,
                         ::testing::Values(Case{"FlashOnly", true, false, 3},
                                           Case{"SpiOnly", false, true, 6},
                                           Case{"Both", true, true, 7},
                                           Case{"Neither", false, false, 2}),
                         [](const auto& info) { return info.param.name; });

// With a count of 1 the first copy at 0x101000 holds only the count, and its second word stays
// erased; the copies at 0x102000 and 0x103000 follow the count with its bitwise complement
// 0xFFFFFFFE.
TEST(OfflineImage, LimitCopiesWithTheirComplements) {
    OfflineImageInput in;
    in.limitEnabled = true;
    in.limitCount = 1;
    std::vector<uint8_t> image;
    ASSERT_TRUE(BuildOfflineImage(in, image));
    EXPECT_EQ(Bytes(image, 0x101000, 8),
              (std::vector<uint8_t>{0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
    const std::vector<uint8_t> copy{0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Bytes(image, 0x102000, 8), copy);
    EXPECT_EQ(Bytes(image, 0x103000, 8), copy);
    ExpectErasedOutside(
        image,
        {{0x100000, 0x100028}, {0x101000, 0x101004}, {0x102000, 0x102008}, {0x103000, 0x103008}});

    // Only the low 32 bits are stored; no limit leaves the area erased.
    in.limitCount = 0x1'2345'6789ull;
    // 0x123456789 keeps 0x23456789, whose complement is 0xDCBA9876, stored as 76 98 BA DC.
    ASSERT_TRUE(BuildOfflineImage(in, image));
    EXPECT_EQ(Bytes(image, 0x102000, 8),
              (std::vector<uint8_t>{0x89, 0x67, 0x45, 0x23, 0x76, 0x98, 0xBA, 0xDC}));
    in.limitEnabled = false;
    ASSERT_TRUE(BuildOfflineImage(in, image));
    // Reusing `image` shows that a build replaces earlier content rather than merging with it.
    ExpectErasedOutside(image, {{0x100000, 0x100028}});
}

TEST(OfflineImage, AFlashImageThatReachesTheInformationBlockIsRefused) {
    // 0x100001 bytes (1048577) would run one byte into the information block at 0x100000.
    std::vector<uint8_t> flash(0x100001, 0x00);
    OfflineImageInput in;
    in.flashEnabled = true;
    in.flash = flash;
    std::vector<uint8_t> image{1, 2, 3};
    std::string why;
    EXPECT_FALSE(BuildOfflineImage(in, image, &why));
    // On refusal the output vector is left as it was.
    EXPECT_EQ(image, (std::vector<uint8_t>{1, 2, 3}));
    // The reason gives the size in decimal.
    EXPECT_NE(why.find("1048577"), std::string::npos) << why;
    // Exactly 0x100000 bytes fills the flash area and is accepted.
    flash.pop_back();
    in.flash = flash;
    EXPECT_TRUE(BuildOfflineImage(in, image));
}

TEST(OfflineImage, RegionNamesByAddress) {
    struct Row {
        uint32_t address;
        const char* program;
        const char* verify;
    } rows[] = {{0x4000, "Flash Data", "Flash Data"},
                {0x1FFFF, "Flash Data", "Flash Data"},
                {0x20000, "Reserved Data", "Reserve Data"},
                {0xFFFFF, "Reserved Data", "Reserve Data"},
                {0x100000, "Information Block", "Information Block"},
                {0x120000, "Information Block", "Information Block"}};
    for (const auto& r : rows) {
        // With a boundary of 0x20000, addresses below it name flash data, addresses up to 0xFFFFF
        // name the reserved area, and 0x100000 upward, including 0x120000 just past the image,
        // names the information block; only the reserved name is spelled differently for verify.
        EXPECT_STREQ(OfflineRegionName(r.address, 0x20000), r.program) << r.address;
        EXPECT_STREQ(OfflineVerifyRegionName(r.address, 0x20000), r.verify) << r.address;
    }
}

}  // namespace
}  // namespace bw
