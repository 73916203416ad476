// The chip images of the first page and the U812 page, byte by byte: the
// information blocks, the configuration words of each series, where the
// Data Flash may go, the U812 flags, checksums, option word and fixed bytes.
#include <gtest/gtest.h>

#include "platform/ByteOrder.h"
#include "workflows/bank/BankChipImages.h"

namespace bw {
namespace {

// For each series, the words chosen by Sonaric1ConfigPair must land at 0x20 and 0x24 of the info
// block at 0x60000. Series without matching words get 0xFFFFFFFF for both.
TEST(Sonaric1Image, ConfigurationWordsOfEachSeries) {
    ConfigWords words;
    words.U803.Config0 = 0x11111111;
    words.U803.Config1 = 0x00001111;
    words.U808.Config0 = 0x22222222;
    words.U808.Config1 = 0x00002222;
    // These two set only Config0, and their rows expect Config1 to be 0xFFFFFFFF.
    words.U805M398.Config0 = 0x33333333;
    words.U805.Config0 = 0x44444444;
    words.P27333.Config0 = 0x55555555;
    struct Row {
        uint32_t series;
        uint32_t config0, config1;
    };
    // Both 0x00400001 and 0x00500001 take the U803 words.
    const Row rows[] = {
        {0x00400001, 0x11111111, 0x00001111}, {0x00500001, 0x11111111, 0x00001111},
        {0x00600001, 0x22222222, 0x00002222}, {0x00200001, 0x33333333, 0xFFFFFFFF},
        {0x00200002, 0x44444444, 0xFFFFFFFF}, {0x00800001, 0xFFFFFFFF, 0xFFFFFFFF},
        {0x00100001, 0xFFFFFFFF, 0xFFFFFFFF}, {0x00900001, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    ChipConfigInfo chip;
    chip.ChipPID = 0x10803F6A;
    chip.ConfigSize = 8;
    for (const Row& row : rows) {
        std::vector<uint8_t> image(kSonaric1ImageSize, 0xFF);
        Sonaric1Files files;
        files.aprom = 0x1234;
        files.spiFlash = 0x800;
        // The argument 0xEF4017 lands in the second field of the block.
        FillSonaric1InfoBlock(image, chip, 0xEF4017, files, Sonaric1ConfigPair(row.series, words));
        const uint8_t* block = &image[0x60000];
        EXPECT_EQ(LoadLE32(block + 0x20), row.config0) << std::hex << row.series;
        EXPECT_EQ(LoadLE32(block + 0x24), row.config1) << std::hex << row.series;
        // The eight fields in order are: chip PID, the 0xEF4017 argument, aprom size, two zeros,
        // ConfigSize, spiFlash size and 0x19.
        const uint32_t expected[] = {0x10803F6A, 0xEF4017, 0x1234, 0, 0, 8, 0x800, 0x19};
        for (size_t i = 0; i < std::size(expected); ++i)
            EXPECT_EQ(LoadLE32(block + 4 * i), expected[i]) << i;
        // Only the 0x28 bytes from 0x60000 may change; everything else stays 0xFF.
        EXPECT_TRUE(std::all_of(image.begin(), image.begin() + 0x60000,
                                [](uint8_t b) { return b == 0xFF; }));
        EXPECT_TRUE(
            std::all_of(image.begin() + 0x60028, image.end(), [](uint8_t b) { return b == 0xFF; }));
    }
}

TEST(Sonaric1Image, WhereTheDataFlashMayGo) {
    struct Row {
        const char* name;
        std::optional<uint32_t> base;
        uint32_t apromFile, dataFlash, apRom;
        const char* error;  // null: placed
    };
    // Worked edges with a 0x1800-byte APROM file and apRom 0x10000. Base 0x17FF overlaps the
    // file's last byte. Base 0xF800 plus 0x800 ends exactly at 0x10000. Base 0xF801 goes one byte
    // past. Base 0x3FF00 plus 0x200 is 0x40100, which is within apRom 0x80000, yet it is still
    // refused. With no base the data is refused as too big.
    const Row rows[] = {
        {"AboveTheApromData", 0x2000, 0x1800, 0x800, 0x10000, nullptr},
        {"RightAfterTheLastApromByte", 0x1800, 0x1800, 0x800, 0x10000, nullptr},
        {"OnTheLastApromByte", 0x17FF, 0x1800, 0x800, 0x10000,
         "DataFlash Start Address is overlapping with APROM Data!!!"},
        {"BelowTheApromData", 0x0, 0x1800, 0x800, 0x10000,
         "DataFlash Start Address is overlapping with APROM Data!!!"},
        {"EndsOnTheLastApromByte", 0xF800, 0x1800, 0x800, 0x10000, nullptr},
        {"EndsBeyondTheApromArea", 0xF801, 0x1800, 0x800, 0x10000, "DataFlash is too big!!!"},
        {"BeyondTheImagesApromRoom", 0x3FF00, 0, 0x200, 0x80000, "DataFlash is too big!!!"},
        {"ASeriesWithoutDataFlash", std::nullopt, 0, 0x10, 0x10000, "DataFlash is too big!!!"},
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> image(kSonaric1ImageSize, 0xFF);
        std::vector<uint8_t> data(row.dataFlash, 0x5A);
        std::string text;
        const bool placed =
            PlaceSonaric1DataFlash(image, data, row.base, row.apromFile, row.apRom, text);
        ASSERT_EQ(placed, row.error == nullptr) << row.name << ": " << text;
        if (!placed) {
            EXPECT_EQ(text, row.error) << row.name;
            // A refused placement must write none of the 0x5A bytes.
            EXPECT_EQ(std::count(image.begin(), image.end(), 0x5A), 0) << row.name;
        } else {
            // A placed copy fills exactly [base, base + size), no more and no less.
            EXPECT_EQ(std::count(image.begin() + *row.base,
                                 image.begin() + *row.base + row.dataFlash, 0x5A),
                      row.dataFlash)
                << row.name;
        }
    }
}

// In the flags word, 0x01 marks flash data, 0x04 marks SPI data, and 0x02 is set in every row.
TEST(U812Image, FlagsChecksumsOptionWordAndFixedBytes) {
    struct Row {
        const char* name;
        bool flash, spi;
        uint32_t flags;
    };
    const Row rows[] = {
        {"FlashOnly", true, false, 0x03},
        {"BothFiles", true, true, 0x07},
        {"SpiOnly", false, true, 0x06},
        {"Neither", false, false, 0x02},
    };
    U812ConfigBytes bytes;
    // The two configuration bytes feed both the option word at 0x24 and the checksum at 0x1C.
    bytes.Bytes = {0x7E, 0x01};
    for (const Row& row : rows) {
        U812ImageInput input;
        input.chipPid = 0x0A812313;
        input.spiFlashId = 0xEF4017;
        input.optionWord = U812FallbackOptionWord(bytes);
        if (row.flash)
            input.flash = std::vector<uint8_t>{0x01, 0x02, 0x03};  // sum 6
        if (row.spi)
            input.spi = std::vector<uint8_t>(0x300, 0x01);  // sum 0x300: low byte 0
        std::vector<uint8_t> image;
        std::string text;
        ASSERT_TRUE(BuildU812ChipImage(input, image, text)) << row.name;
        ASSERT_EQ(image.size(), 0x120000u);
        const uint8_t* info = &image[0x100000];
        EXPECT_EQ(LoadLE32(info + 0x14), row.flags) << row.name;
        EXPECT_EQ(LoadLE32(info + 0x00), 0x0A812313u);
        EXPECT_EQ(LoadLE32(info + 0x04), 0xEF4017u);
        EXPECT_EQ(LoadLE32(info + 0x08), row.flash ? 3u : 0u);
        EXPECT_EQ(LoadLE32(info + 0x0C), 4u);
        EXPECT_EQ(LoadLE32(info + 0x10), row.spi ? 0x300u : 0u);
        // The flash checksum is 0x100 minus 6, which gives 0xFA. It is 0 when there is no flash
        // data.
        EXPECT_EQ(LoadLE32(info + 0x18), row.flash ? 0xFAu : 0u) << "two's complement of 6";
        // 7E + 01 + FF + FF = 0x27D: low byte 7D, complement 83.
        EXPECT_EQ(LoadLE32(info + 0x1C), 0x83u);
        EXPECT_EQ(LoadLE32(info + 0x20), 0u);
        EXPECT_EQ(LoadLE32(info + 0x24), 0xFFFF017Eu) << "configuration bytes low, FF FF high";
        // The fixed bytes start at 0x100080, right after the erased part of the information area
        // (0x28 to 0x7F).
        const std::vector<uint8_t> fixed = {0xA0, 0x10, 0xFF, 0xFF, 0xA9, 0x01, 0x8D,
                                            0xAF, 0x0F, 0xA9, 0x01, 0x8D, 0x96, 0x0F,
                                            0x80, 0xF9, 0xFF, 0x00, 0x00, 0xFF};
        EXPECT_TRUE(std::equal(fixed.begin(), fixed.end(), image.begin() + 0x100080));
        EXPECT_TRUE(std::all_of(info + 0x28, info + 0x80, [](uint8_t b) { return b == 0xFF; }));
        if (row.flash) {
            EXPECT_EQ(image[0], 0x01);
        }
        // Flash data sits at offset 0, and the rest up to the information area stays 0xFF.
        EXPECT_TRUE(std::all_of(image.begin() + (row.flash ? 3 : 0), image.begin() + 0x100000,
                                [](uint8_t b) { return b == 0xFF; }))
            << row.name;
    }
}

// The limit is exactly 0x100000 bytes: 0x100001 is refused, and one byte fewer is accepted.
TEST(U812Image, FlashDataBeyondOneMegabyteAreRefused) {
    U812ImageInput input;
    input.flash = std::vector<uint8_t>(0x100001, 0);
    std::vector<uint8_t> image;
    std::string text;
    EXPECT_FALSE(BuildU812ChipImage(input, image, text));
    EXPECT_EQ(text, "Flash File Size is too big!!!");
    input.flash->pop_back();
    EXPECT_TRUE(BuildU812ChipImage(input, image, text));
}

}  // namespace
}  // namespace bw
