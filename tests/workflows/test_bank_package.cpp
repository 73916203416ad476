// The M4 Bank writer package, byte for byte: the information block with its
// fields, offsets, flags, block sizes and CRC tables, the images padded to
// their blocks, the 4 KiB alignment, the capacity refusals, and the retry
// rule for files that cannot be opened.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "log/StrFormat.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"
#include "workflows/bank/BankPackage.h"
#include "workflows/bank/BankPackageFile.h"

namespace bw {
namespace {

using B = BankInfoBlock;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

// This is zlib crc32 started from 0, the reference that every expected table entry and total is
// computed with.
uint32_t Crc(const std::vector<uint8_t>& data) {
    return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// Produces deterministic pseudo-random bytes from a linear congruential step. Each seed gives
// different content, so misplaced or swapped images show up.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> out(n);
    uint32_t x = seed * 2654435761u + 7u;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        // Uses bits 16 to 23 of the state, not its low bits.
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

// `data` followed by 0xFF up to `size` bytes.
std::vector<uint8_t> Padded(std::vector<uint8_t> data, size_t size) {
    data.resize(size, 0xFF);
    return data;
}

uint32_t U32(const std::vector<uint8_t>& block, uint32_t offset) {
    return LoadLE32(&block[offset]);
}

// Checks the half-open range [from, to).
bool AllErased(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != 0xFF)
            return false;
    return true;
}

class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() { platform::Clock::SetScale(0); }

    // The default job has an 8-character name and capacities APROM 0x100000, LDROM 0x1000, Data
    // Flash 0x1000. The refusal rows below confirm that ChipCapacities holds them in that order.
    Package() {
        job.chip.ChipName = "P27333SD";
        job.chip.ChipPID = 0x20273331;
        job.chip.ChipIDMask = 0x0FFFFFFF;
        job.chip.UCID = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
        job.chip.Bypass = 1;
        job.spiFlashId = 0xEF4015;
        job.spiFlashSize = 0x200000;
        job.config0 = 0xFFFFFFFE;
        job.config1 = 0xF000;
        caps = {0x100000, 0x1000, 0x1000};
    }

    // An image file of the job.
    std::string Image(const char* name, const std::vector<uint8_t>& content) {
        std::string path = dir / name;
        WriteBytes(path, content);
        return path;
    }

    // Fills block, layout and error in one step; access decides how files are opened and how
    // retries are reported.
    bool Build() { return BuildInformationBlock(job, caps, access, block, layout, error); }

    // Builds and writes the package; the file's bytes.
    std::vector<uint8_t> WritePackage() {
        EXPECT_TRUE(Build()) << error;
        PreparedPackage package;
        EXPECT_TRUE(WritePrepareSendBuffer(dir.path() + "/store/", block, job, layout, access,
                                           &package, error))
            << error;
        // The package always gets this fixed name under the given directory.
        EXPECT_EQ(package.path, dir.path() + "/store/Temp_PrepareSendBuffer.bin");
        return ReadBytes(package.path);
    }

    TempDir dir;
    BankPackageJob job;
    ChipCapacities caps;
    BankFileAccess access;
    std::vector<uint8_t> block;
    BankPackageLayout layout;
    std::string error;
};

// ------------------------------------------------------------- identity fields

TEST_F(Package, IdentityFieldsAtTheirOffsetsAndEverythingElseErased) {
    auto bytes = WritePackage();
    // The information block alone is 0x4000 bytes, which is BankInfoBlock::kSize.
    ASSERT_EQ(bytes.size(), 0x4000u);
    EXPECT_EQ(std::memcmp(&bytes[0], "Korvane\0", 8), 0);
    EXPECT_TRUE(AllErased(bytes, 0x008, 0x010));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[0x10])), "P27333SD");
    // "P27333SD" has 8 characters, so its NUL is at 0x18 and 0x19 to 0x1F stay 0xFF.
    EXPECT_TRUE(AllErased(bytes, 0x019, 0x020)) << "after the name's NUL";
    EXPECT_EQ(U32(bytes, 0x20), 0x20273331u);
    EXPECT_EQ(U32(bytes, 0x24), 0x0FFFFFFFu);
    EXPECT_TRUE(AllErased(bytes, 0x028, 0x060));
    EXPECT_EQ(U32(bytes, 0x60), 0x11111111u);
    EXPECT_EQ(U32(bytes, 0x6C), 0x44444444u);
    EXPECT_TRUE(AllErased(bytes, 0x070, 0x100));
    EXPECT_EQ(U32(bytes, 0x100), 0xEF4015u);
    EXPECT_EQ(U32(bytes, 0x104), 0x200000u);
    EXPECT_EQ(bytes[0x108], 1);
    EXPECT_TRUE(AllErased(bytes, 0x109, 0x10C));
    EXPECT_TRUE(AllErased(bytes, 0x114, 0x130));
    EXPECT_EQ(U32(bytes, 0x130), 0x100000u) << "APROM capacity";
    // CONFIG1 0xF000 appears twice: as the Data Flash base at 0x148 and as the raw word at 0x164.
    EXPECT_EQ(U32(bytes, 0x148), 0xF000u) << "CONFIG1 as Data Flash base";
    EXPECT_EQ(U32(bytes, 0x150), 0x1000u) << "LDROM capacity";
    EXPECT_EQ(U32(bytes, 0x160), 0xFFFFFFFEu);
    EXPECT_EQ(U32(bytes, 0x164), 0xF000u);
    EXPECT_TRUE(AllErased(bytes, 0x190, 0x4000)) << "no CRC tables without images";
}

TEST_F(Package, NoImageIsTheBlockAloneWithOnlyTheOptionFlags) {
    job.programConfig = true;
    job.wholeChipErase = true;
    auto bytes = WritePackage();
    ASSERT_EQ(bytes.size(), 0x4000u);
    // 0x28 comes from programConfig and wholeChipErase alone. In the four-image test,
    // programConfig plus SPI adds 0x18 to the image bits 0x07, and the missing-files test shows
    // SPI is 0x10. So programConfig is 0x08 and wholeChipErase is 0x20.
    EXPECT_EQ(U32(bytes, 0x168), 0x28u);
    for (uint32_t size : {0x10Cu, 0x134u, 0x140u, 0x154u})
        EXPECT_EQ(U32(bytes, size), 0u) << "size field 0x" << std::hex << size;
    // With no images, every offset points at 0x4000, the end of the block.
    for (uint32_t offset : {0x110u, 0x138u, 0x144u, 0x158u})
        EXPECT_EQ(U32(bytes, offset), 0x4000u) << "offset field 0x" << std::hex << offset;
    // The initial block sizes are APROM 0x1000, Data Flash 0x200, LDROM 0x400 and SPI 0x400.
    EXPECT_EQ(U32(bytes, 0x170), 0x1000u);
    EXPECT_EQ(U32(bytes, 0x174), 0x200u);
    EXPECT_EQ(U32(bytes, 0x178), 0x400u);
    EXPECT_EQ(U32(bytes, 0x17C), 0x400u);
    EXPECT_TRUE(AllErased(bytes, 0x180, 0x190)) << "total CRCs of disabled images stay 0xFF";
    EXPECT_EQ(layout.PackageSize(), 0x4000u);
    EXPECT_EQ(CrcSummaryText(layout), "");

    job.programConfig = false;
    job.wholeChipErase = false;
    ASSERT_TRUE(Build());
    EXPECT_EQ(U32(block, 0x168), 0u);
}

// The name field spans 0x10 to 0x1F. Fourteen characters plus the NUL end at 0x1E and leave 0x1F
// erased, while fifteen characters are refused.
TEST_F(Package, ANameOfFourteenCharactersFitsAndFifteenIsRefused) {
    job.chip.ChipName = "ABCDEFGHIJKLMN";
    ASSERT_TRUE(Build()) << error;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&block[0x10])), "ABCDEFGHIJKLMN");
    EXPECT_EQ(block[0x1E], 0);
    EXPECT_EQ(block[0x1F], 0xFF);
    job.chip.ChipName = "ABCDEFGHIJKLMNO";
    EXPECT_FALSE(Build());
    EXPECT_EQ(error, "Chip name is too long.\n");
}

// ------------------------------------------------------------- images

TEST_F(Package, AnAprom5000BytesLongTakesTwoBlocksOfFourKiB) {
    // 5000 bytes is 0x1388, which rounds up to two 0x1000 blocks, or 0x2000. The package is 0x4000
    // + 0x2000 = 0x6000.
    const auto aprom = Pattern(5000, 1);
    job.aprom = {true, Image("aprom.bin", aprom)};
    auto bytes = WritePackage();
    ASSERT_EQ(bytes.size(), 0x6000u);
    EXPECT_EQ(U32(bytes, 0x168), 0x01u);
    EXPECT_EQ(U32(bytes, 0x134), 0x2000u);
    EXPECT_EQ(U32(bytes, 0x170), 0x1000u);
    EXPECT_EQ(U32(bytes, 0x138), 0x4000u) << "no LDROM before it";
    // Data Flash and then SPI follow the APROM, so both empty images point at its end.
    EXPECT_EQ(U32(bytes, 0x144), 0x6000u);
    EXPECT_EQ(U32(bytes, 0x110), 0x6000u);
    const std::vector<uint8_t> first(aprom.begin(), aprom.begin() + 0x1000);
    const std::vector<uint8_t> second = Padded({aprom.begin() + 0x1000, aprom.end()}, 0x1000);
    // The second block holds 904 data bytes and 3192 padding bytes.
    ASSERT_EQ(second.size(), 904u + 3192u);
    EXPECT_EQ(U32(bytes, 0x200), Crc(first));
    EXPECT_EQ(U32(bytes, 0x204), Crc(second));
    // The APROM table runs from 0x200 to 0x400: 128 four-byte entries.
    EXPECT_TRUE(AllErased(bytes, 0x208, 0x400)) << "the other 126 entries";
    EXPECT_EQ(U32(bytes, 0x180), Crc(Padded(aprom, 0x2000)));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 0x4000, bytes.end()), Padded(aprom, 0x2000));
    EXPECT_EQ(CrcSummaryText(layout),
              StrFormat("APROM Total Size CRC:0x%X, Size: 0x2000\r\n", Crc(Padded(aprom, 0x2000))));
}

// 256 blocks of 0x1000 would exceed 128, so the block size doubles to 0x2000.
TEST_F(Package, AnAprom1MiBLongSpreadsOverExactly128Blocks) {
    const auto aprom = Pattern(0x100000, 2);
    job.aprom = {true, Image("aprom.bin", aprom)};
    ASSERT_TRUE(Build()) << error;
    EXPECT_EQ(U32(block, 0x170), 0x2000u);
    EXPECT_EQ(U32(block, 0x134), 0x100000u);
    for (uint32_t i = 0; i < 128; ++i) {
        const std::vector<uint8_t> piece(aprom.begin() + i * 0x2000,
                                         aprom.begin() + (i + 1) * 0x2000);
        ASSERT_EQ(U32(block, 0x200 + 4 * i), Crc(piece)) << "block " << i;
    }
    EXPECT_EQ(U32(block, 0x180), Crc(aprom));
}

TEST_F(Package, DataFlashOf513BytesIsTwoBlocksOf512) {
    // 513 bytes rounds to 0x400: two 0x200 blocks, with the table at 0x400. The package is 0x4400,
    // aligned up to 0x5000.
    const auto data = Pattern(513, 3);
    job.dataFlash = {true, Image("df.bin", data)};
    auto bytes = WritePackage();
    EXPECT_EQ(U32(bytes, 0x168), 0x02u);
    EXPECT_EQ(U32(bytes, 0x140), 0x400u);
    EXPECT_EQ(U32(bytes, 0x174), 0x200u);
    EXPECT_EQ(U32(bytes, 0x400), Crc({data.begin(), data.begin() + 512}));
    EXPECT_EQ(U32(bytes, 0x404), Crc(Padded({data.begin() + 512, data.end()}, 512)));
    EXPECT_TRUE(AllErased(bytes, 0x408, 0x600));
    EXPECT_EQ(U32(bytes, 0x188), Crc(Padded(data, 0x400)));
    ASSERT_EQ(bytes.size(), 0x5000u) << "0x4400 aligned to 4 KiB";
    // Both the block padding and the 4 KiB alignment fill are 0xFF.
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 0x4000, bytes.end()), Padded(data, 0x1000));
}

TEST_F(Package, LdromOnlyIsPaddedToFiveSectors) {
    // 0x400 bytes is exactly one LDROM block, with its table at 0x600. The 0x4400-byte package
    // aligns to 0x5000, which is five 4 KiB sectors.
    const auto ldrom = Pattern(0x400, 4);
    job.ldrom = {true, Image("ld.bin", ldrom)};
    auto bytes = WritePackage();
    ASSERT_EQ(bytes.size(), 0x5000u);
    EXPECT_EQ(layout.PackageSize(), 0x5000u);
    EXPECT_EQ(U32(bytes, 0x168), 0x04u);
    EXPECT_EQ(U32(bytes, 0x154), 0x400u);
    EXPECT_EQ(U32(bytes, 0x158), 0x4000u);
    EXPECT_EQ(U32(bytes, 0x138), 0x4400u) << "APROM would follow the LDROM";
    EXPECT_EQ(U32(bytes, 0x600), Crc(ldrom));
    EXPECT_EQ(U32(bytes, 0x184), Crc(ldrom));
    EXPECT_TRUE(std::equal(ldrom.begin(), ldrom.end(), bytes.begin() + 0x4000));
    EXPECT_TRUE(AllErased(bytes, 0x4400, 0x5000));
}

TEST_F(Package, AllFourImagesInPackageOrderWithTheTwoFieldOrders) {
    // The SPI image is 0x200001 bytes and rounds to 0x200400. That needs more than 128 blocks of
    // 0x400, so its block grows to 0x4008.
    const auto ldrom = Pattern(0x800, 5);
    const auto aprom = Pattern(0x100000, 6);
    const auto data = Pattern(0x300, 7);
    const auto spi = Pattern(0x200001, 8);
    job.ldrom = {true, Image("ld.bin", ldrom)};
    job.aprom = {true, Image("ap.bin", aprom)};
    job.dataFlash = {true, Image("df.bin", data)};
    job.spiFlash = {true, Image("spi.bin", spi)};
    job.programConfig = true;
    auto bytes = WritePackage();
    EXPECT_EQ(U32(bytes, 0x168), 0x1Fu);
    // Block sizes: APROM, Data Flash, LDROM, SPI Flash.
    EXPECT_EQ(U32(bytes, 0x170), 0x2000u);
    EXPECT_EQ(U32(bytes, 0x174), 0x200u);
    EXPECT_EQ(U32(bytes, 0x178), 0x400u);
    EXPECT_EQ(U32(bytes, 0x17C), 0x4008u) << "0x200400 / 128";
    // Total CRCs: APROM, LDROM, Data Flash, SPI Flash.
    EXPECT_EQ(U32(bytes, 0x180), Crc(aprom));
    EXPECT_EQ(U32(bytes, 0x184), Crc(ldrom));
    EXPECT_EQ(U32(bytes, 0x188), Crc(Padded(data, 0x400)));
    EXPECT_EQ(U32(bytes, 0x18C), Crc(Padded(spi, 0x200400)));
    // Offsets: LDROM, APROM, Data Flash, SPI Flash one after the other.
    EXPECT_EQ(U32(bytes, 0x158), 0x4000u);
    EXPECT_EQ(U32(bytes, 0x138), 0x4800u);
    EXPECT_EQ(U32(bytes, 0x144), 0x104800u);
    EXPECT_EQ(U32(bytes, 0x110), 0x104C00u);
    // 0x10C holds the SPI size.
    EXPECT_EQ(U32(bytes, 0x10C), 0x200400u);
    // 0x104C00 + 0x200400 = 0x305000, already 4 KiB aligned, so the erased tail checked below is
    // empty here.
    const size_t end = 0x104C00 + 0x200400;
    ASSERT_EQ(bytes.size(), RoundUpTo(end, 0x1000));
    EXPECT_TRUE(std::equal(ldrom.begin(), ldrom.end(), bytes.begin() + 0x4000));
    EXPECT_TRUE(std::equal(aprom.begin(), aprom.end(), bytes.begin() + 0x4800));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 0x104800, bytes.begin() + 0x104C00),
              Padded(data, 0x400));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 0x104C00, bytes.begin() + end),
              Padded(spi, 0x200400));
    EXPECT_TRUE(AllErased(bytes, end, bytes.size()));
    // The SPI Flash table: 128 blocks of 0x4008 bytes.
    EXPECT_EQ(U32(bytes, 0x800 + 4 * 127),
              Crc(Padded({spi.begin() + 127 * 0x4008, spi.end()}, 0x4008)));
    // Only enabled images appear, in the order APROM, LDROM, Data Flash, SPI, each line ending in
    // CRLF.
    EXPECT_EQ(
        CrcSummaryText(layout),
        StrFormat("APROM Total Size CRC:0x%X, Size: 0x100000\r\n", Crc(aprom)) +
            StrFormat("LDROM Total Size CRC:0x%X, Size: 0x800\r\n", Crc(ldrom)) +
            StrFormat("DataFlash Total Size CRC:0x%X, Size: 0x400\r\n", Crc(Padded(data, 0x400))) +
            StrFormat("SPIFlash Total Size CRC:0x%X, Size: 0x200400\r\n",
                      Crc(Padded(spi, 0x200400))));
}

// ------------------------------------------------------------- refusals

struct RefusalRow {
    // The name doubles as the instantiated test's name.
    const char* name;
    size_t aprom;  // 0: image not used
    size_t dataFlash;
    size_t ldrom;
    ChipCapacities caps;
    const char* error;  // empty: accepted
};
// The case by its name in the test log.
void PrintTo(const RefusalRow& row, std::ostream* os) {
    *os << row.name;
}


class CapacityRule : public Package, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(CapacityRule, AnImageMustFitItsCapacity) {
    const RefusalRow& row = GetParam();
    caps = row.caps;
    if (row.aprom)
        job.aprom = {true, Image("ap.bin", Pattern(row.aprom, 1))};
    if (row.dataFlash)
        job.dataFlash = {true, Image("df.bin", Pattern(row.dataFlash, 2))};
    if (row.ldrom)
        job.ldrom = {true, Image("ld.bin", Pattern(row.ldrom, 3))};
    // Acceptance must match an empty expected error, and the error text must match exactly,
    // including when it is empty.
    EXPECT_EQ(Build(), *row.error == '\0');
    EXPECT_EQ(error, row.error);
}

// APROM and LDROM messages quote the capacity in decimal: 0x10000 is 65536 and 0x800 is 2048. A
// Data Flash capacity of 0 refuses even one byte. All problems are joined in one text, in the
// order APROM, Data Flash, LDROM.
INSTANTIATE_TEST_SUITE_P(
    Capacities, CapacityRule,
    ::testing::Values(
        RefusalRow{"AnApromOfExactlyTheCapacityIsAccepted", 0x10000, 0, 0, {0x10000, 0, 0}, ""},
        RefusalRow{"OneByteMoreIsRefused",
                   0x10001,
                   0,
                   0,
                   {0x10000, 0, 0},
                   "APROM File size need smaller than 65536\n"},
        RefusalRow{"AnApromWithoutCapacityIsRefused",
                   16,
                   0,
                   0,
                   {0, 0, 0},
                   "APROM File size need smaller than 0\n"},
        RefusalRow{"DataFlashBeyondTheConfiguredSize",
                   0,
                   0x1001,
                   0,
                   {0, 0, 0x1000},
                   "DataFlash File size is too big. Please check the configuration setting\n"},
        RefusalRow{"DataFlashWhileDataFlashIsDisabled",
                   0,
                   1,
                   0,
                   {0x10000, 0x1000, 0},
                   "DataFlash File size is too big. Please check the configuration setting\n"},
        RefusalRow{"LdromBeyondItsCapacity",
                   0,
                   0,
                   0x801,
                   {0, 0x800, 0},
                   "LDROM File size need smaller than 2048\n"},
        RefusalRow{"EveryProblemIsReportedAtOnce",
                   0x10001,
                   0x201,
                   0x801,
                   {0x10000, 0x800, 0x200},
                   "APROM File size need smaller than 65536\n"
                   "DataFlash File size is too big. Please check the configuration setting\n"
                   "LDROM File size need smaller than 2048\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Package, MissingFilesAreNamedInPackageOrder) {
    job.aprom = {true, dir / "none-a.bin"};
    job.ldrom = {true, dir / "none-l.bin"};
    job.dataFlash = {true, dir / "none-d.bin"};
    job.spiFlash = {true, dir / "none-s.bin"};
    EXPECT_FALSE(Build());
    // The missing-file lines come in the order SPI, APROM, Data Flash, LDROM.
    EXPECT_EQ(error,
              "SPIFlash File is not exist.\nAPROM File is not exist.\n"
              "DataFlash File is not exist.\nLDROM File is not exist.\n");
    // The flags are 0x01, 0x02, 0x04 and 0x10 for the four requested images.
    EXPECT_EQ(U32(block, 0x168), 0x17u) << "the flags still name what was asked for";
}

// The package holds the bytes its CRCs were computed over: a file changed
// (or removed) after the block was built does not slip in; without the kept
// bytes, a file whose size changed is refused.
TEST_F(Package, AFileThatChangedAfterTheBlockWasBuiltIsNotPackaged) {
    // After Build, the layout keeps the APROM bytes it computed CRCs over. Writing the package
    // uses those kept bytes, not the file rewritten on disk.
    const auto original = Pattern(0x1000, 1);
    job.aprom = {true, Image("ap.bin", original)};
    ASSERT_TRUE(Build());
    ASSERT_TRUE(layout.aprom.bytes);
    WriteBytes(job.aprom.path, Pattern(0x1000, 2));
    PreparedPackage package;
    ASSERT_TRUE(
        WritePrepareSendBuffer(dir.path() + "/", block, job, layout, access, &package, error))
        << error;
    const auto written = ReadBytes(package.path);
    ASSERT_EQ(written.size(), layout.PackageSize());
    EXPECT_TRUE(
        std::equal(original.begin(), original.end(), written.begin() + BankInfoBlock::kSize));

    // Once the kept bytes are dropped, the file is read again. A size that no longer matches is
    // refused, with only the base name in the message.
    layout.aprom.bytes.reset();
    WriteBytes(job.aprom.path, Pattern(0x1001, 1));
    EXPECT_FALSE(
        WritePrepareSendBuffer(dir.path() + "/", block, job, layout, access, &package, error));
    EXPECT_EQ(error, "File size changed, ap.bin");
}

// ------------------------------------------------------------- CRC helpers and rules

TEST_F(Package, TheTotalCrcOfAFileAgreesWithTheBlockTable) {
    // 70000 bytes padded to 0x12000 makes 18 blocks of 0x1000. The total folded from the block
    // pass must equal the CRC of the whole padded image.
    const auto data = Pattern(70000, 9);
    const std::string path = Image("f.bin", data);
    uint32_t total = 0;
    ASSERT_TRUE(GetFileTotalCRCBlock(path, 0x12000, access, total, error)) << error;
    EXPECT_EQ(total, Crc(Padded(data, 0x12000)));
    std::vector<uint32_t> crcs;
    uint32_t fromBlocks = 0;
    ASSERT_TRUE(GetFileCRCBlock(path, 0x1000, 128, 0x12000, access, crcs, &fromBlocks, error));
    EXPECT_EQ(crcs.size(), 18u);
    EXPECT_EQ(fromBlocks, total);
    // Kept in memory or streamed, the same table and total.
    std::vector<uint32_t> keptCrcs;
    std::vector<uint8_t> content;
    uint32_t keptTotal = 0;
    ASSERT_TRUE(
        GetFileCRCBlock(path, 0x1000, 128, 0x12000, access, keptCrcs, &keptTotal, error, &content));
    EXPECT_EQ(keptCrcs, crcs);
    EXPECT_EQ(keptTotal, total);
    EXPECT_EQ(content, data);
    // 0x12000 / 0x200 = 144 blocks, which is over the 128 limit.
    EXPECT_FALSE(GetFileCRCBlock(path, 0x200, 128, 0x12000, access, crcs, nullptr, error));
    EXPECT_EQ(error, "Too many CRC blocks!!!");
    // The two helpers report a missing path with different texts.
    EXPECT_FALSE(GetFileTotalCRCBlock(dir / "none", 0x1000, access, total, error));
    EXPECT_EQ(error, "Path is not exist");
    EXPECT_FALSE(GetFileCRCBlock(dir / "none", 0x1000, 128, 0x1000, access, crcs, nullptr, error));
    EXPECT_EQ(error, "File is not exist!!!");
}

// CrcBlockSize returns initial, or rounded / 128 when that is larger. For example, 0x100000 / 128
// = 0x2000 and 0x1000000 / 128 = 0x20000. At 0x80000 the quotient equals the initial 0x1000, and a
// size of 0 keeps the initial.
struct BlockSizeRow {
    const char* name;
    uint32_t initial;
    uint32_t rounded;
    uint32_t expected;
};
// The case by its name in the test log.
void PrintTo(const BlockSizeRow& row, std::ostream* os) {
    *os << row.name;
}


class BlockSize : public ::testing::TestWithParam<BlockSizeRow> {};

TEST_P(BlockSize, GrowsSoThatAtMost128BlocksCoverTheImage) {
    EXPECT_EQ(CrcBlockSize(GetParam().initial, GetParam().rounded), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rule, BlockSize,
    ::testing::Values(BlockSizeRow{"SmallKeepsInitial", 0x1000, 0x2000, 0x1000},
                      BlockSizeRow{"ExactlyAtTheEdge", 0x1000, 0x80000, 0x1000},
                      BlockSizeRow{"OneMiB", 0x1000, 0x100000, 0x2000},
                      BlockSizeRow{"SixteenMiB", 0x400, 0x1000000, 0x20000},
                      BlockSizeRow{"Empty", 0x200, 0, 0x200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigPair, EachSeriesTakesTheWordsOfItsEditor) {
    ConfigWords words;
    words.P27333.Config0 = 0xA0;
    words.P27333.Config1 = 0xA1;
    words.U803.Config0 = 0xB0;
    words.U803.Config1 = 0xB1;
    const std::map<uint32_t, std::pair<uint32_t, uint32_t>> expected = {
        {0x00100001, {0xA0, 0xA1}}, {0x00100006, {0xA0, 0xA1}}, {0x00400002, {0xB0, 0xB1}},
        {0x00500002, {0xB0, 0xB1}}, {0x00500003, {0xB0, 0xB1}}, {0x00800002, {0xB0, 0xB1}}};
    for (const auto& [series, pair] : expected)
        EXPECT_EQ(ConfigPairForSeries(series, words), pair) << std::hex << series;
    // ConfigPairForSeries has no pair for 0x00500001, although Sonaric1ConfigPair gives that
    // series the U803 words.
    for (uint32_t other : {0x00900003u, 0x00500001u, 0x00200001u, 0x00600001u, 0u})
        EXPECT_FALSE(ConfigPairForSeries(other, words)) << std::hex << other;
}

// ------------------------------------------------------------- retry rule

// Opens fail for the first `failures` attempts on one file.
struct FlakyOpen {
    // Counts attempts only on its own path, because of the && short-circuit; every other path
    // opens normally.
    std::string path;
    int failures = 0;
    int attempts = 0;
    FileHandle operator()(const std::string& p, const char* mode) {
        if (p == path && ++attempts <= failures)
            return nullptr;
        return BankFileAccess::DefaultOpen(p, mode);
    }
};

TEST_F(Package, AFileUnavailableForThreeTriesShowsThreeRetriesAndGoesOn) {
    const auto aprom = Pattern(0x1000, 1);
    job.aprom = {true, Image("flaky.bin", aprom)};
    // A shared_ptr lets the BankFileAccess copy of the lambda and the test see the same counter.
    auto flaky = std::make_shared<FlakyOpen>(FlakyOpen{job.aprom.path, 3});
    std::vector<std::string> shown;
    access =
        BankFileAccess([flaky](const std::string& p, const char* m) { return (*flaky)(p, m); });
    access.SetStatus([&shown](const std::string& text) { shown.push_back(text); });
    ASSERT_TRUE(Build()) << error;
    // Three failed opens give one status per retry, numbered from 1 and showing the base name. The
    // fourth open succeeds and the CRC is still right.
    EXPECT_EQ(shown, (std::vector<std::string>{"Retry to read file : flaky.bin...1 times",
                                               "Retry to read file : flaky.bin...2 times",
                                               "Retry to read file : flaky.bin...3 times"}));
    EXPECT_EQ(U32(block, 0x200), Crc(aprom));
}

TEST_F(Package, AfterFiveRetriesTheReadFails) {
    job.aprom = {true, Image("gone.bin", Pattern(0x1000, 1))};
    // With 100 failures, the first try plus five retries makes six attempts and five statuses, and
    // then the read fails.
    auto flaky = std::make_shared<FlakyOpen>(FlakyOpen{job.aprom.path, 100});
    int retries = 0;
    access =
        BankFileAccess([flaky](const std::string& p, const char* m) { return (*flaky)(p, m); });
    access.SetStatus([&retries](const std::string&) { ++retries; });
    EXPECT_FALSE(Build());
    EXPECT_EQ(error, "Read File fail, gone.bin\n");
    EXPECT_EQ(retries, 5);
    EXPECT_EQ(flaky->attempts, 6);
}

}  // namespace
}  // namespace bw
