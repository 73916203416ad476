// A device memory kept in a bench file: erased value, NOR programming,
// sparse storage and range checks.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "lib/MemoryFile.h"
#include "support/TestSupport.h"

namespace bw::sim {
namespace {

// Each test starts with a new 64 KiB memory file, dev.flash.bin, in its own temporary folder.
class MemoryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(memory_.Create(dir_ / "dev.flash.bin", kSize, &why)) << why;
    }
    std::vector<uint8_t> ReadAt(uint32_t offset, uint32_t length) {
        // The buffer is prefilled with 0x5A, so bytes that Read did not fill cannot pass for 0xFF.
        std::vector<uint8_t> out(length, 0x5A);
        std::string why;
        EXPECT_TRUE(memory_.Read(offset, out.data(), length, &why)) << why;
        return out;
    }

    static constexpr uint32_t kSize = 0x10000;
    bw::test::TempDir dir_;
    MemoryFile memory_;
};

TEST_F(MemoryFileTest, NeverWrittenBytesReadAsErased) {
    EXPECT_EQ(ReadAt(0, 16), std::vector<uint8_t>(16, 0xFF));
    EXPECT_EQ(ReadAt(kSize - 4, 4), std::vector<uint8_t>(4, 0xFF));
}

TEST_F(MemoryFileTest, ProgrammingOnlyClearsBits) {
    std::string why;
    const uint8_t zero = 0x00, ones = 0xFF, a = 0xF0, b = 0x3C;
    ASSERT_TRUE(memory_.Program(0x10, &zero, 1, &why)) << why;
    ASSERT_TRUE(memory_.Program(0x10, &ones, 1, &why)) << why;
    ASSERT_TRUE(memory_.Program(0x11, &a, 1, &why)) << why;
    ASSERT_TRUE(memory_.Program(0x11, &b, 1, &why)) << why;
    // 0x00 then 0xFF leaves 0x00, and 0xF0 then 0x3C gives 0xF0 & 0x3C = 0x30.
    EXPECT_EQ(ReadAt(0x10, 2), (std::vector<uint8_t>{0x00, 0x30}));
}

TEST_F(MemoryFileTest, EraseSetsTheRangeBackToFFAndLeavesTheRest) {
    std::vector<uint8_t> zeros(0x3000, 0x00);
    std::string why;
    ASSERT_TRUE(memory_.Program(0, zeros.data(), 0x3000, &why)) << why;
    // Erases 0x1000 up to 0x1FFF. Bytes 0xFFF and 0x2000 on either side must stay 0x00.
    ASSERT_TRUE(memory_.Erase(0x1000, 0x1000, &why)) << why;
    EXPECT_EQ(ReadAt(0xFFF, 1)[0], 0x00);
    EXPECT_EQ(ReadAt(0x1000, 0x1000), std::vector<uint8_t>(0x1000, 0xFF));
    EXPECT_EQ(ReadAt(0x2000, 1)[0], 0x00);
    ASSERT_TRUE(memory_.EraseAll(&why)) << why;
    EXPECT_EQ(ReadAt(0, 0x3000), std::vector<uint8_t>(0x3000, 0xFF));
    EXPECT_EQ(memory_.size(), kSize);
}

TEST_F(MemoryFileTest, StoreWritesBytesExactlyAndASecondHandleSeesThem) {
    std::vector<uint8_t> data = {0x00, 0xFF, 0x12, 0xA5};
    std::string why;
    ASSERT_TRUE(memory_.Program(0x20, data.data(), 4, &why));  // clears bits first
    std::vector<uint8_t> exact = {0xFF, 0x7E, 0x81, 0xFF};
    // Store writes bits back to 1 where Program could not, for example 0x00 to 0xFF at 0x20.
    ASSERT_TRUE(memory_.Store(0x20, exact.data(), 4, &why)) << why;
    MemoryFile other;
    // A second handle opened on the same file reads what the first stored.
    ASSERT_TRUE(other.Open(dir_ / "dev.flash.bin", kSize, &why)) << why;
    std::vector<uint8_t> seen(4);
    ASSERT_TRUE(other.Read(0x20, seen.data(), 4, &why)) << why;
    EXPECT_EQ(seen, exact);
}

TEST_F(MemoryFileTest, RangesBeyondTheEndAreRefusedWithoutTouchingTheMemory) {
    std::vector<uint8_t> data(8, 0x00);
    std::string why;
    // kSize - 4 + 8 runs four bytes past the end, so nothing is written, including the first four
    // bytes that would fit.
    EXPECT_FALSE(memory_.Program(kSize - 4, data.data(), 8, &why));
    EXPECT_NE(why.find("beyond the memory size"), std::string::npos) << why;
    // Even a zero-length read is refused when its offset is past the end.
    EXPECT_FALSE(memory_.Read(kSize + 1, data.data(), 0, &why));
    // 0xFFFFFFF0 + 0x20 runs past the 32-bit range and is refused.
    EXPECT_FALSE(memory_.Erase(0xFFFFFFF0u, 0x20, &why));
    EXPECT_EQ(ReadAt(kSize - 4, 4), std::vector<uint8_t>(4, 0xFF));
    // An offset equal to the size with length 0 is accepted.
    EXPECT_TRUE(memory_.Read(kSize, data.data(), 0, &why)) << why;
}

TEST(MemoryFileSparse, ALargeMemoryTakesNoDiskSpaceUntilWritten) {
    bw::test::TempDir dir;
    MemoryFile big;
    std::string why;
    const uint32_t size = 0x2000000;  // 32 MiB
    ASSERT_TRUE(big.Create(dir / "big.bin", size, &why)) << why;
    const uint8_t b = 0x12;
    ASSERT_TRUE(big.Program(size - 1, &b, 1, &why)) << why;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "big.bin").c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), size);
    // st_blocks counts 512-byte units. One byte written at the end must allocate less than 1 MiB
    // of disk space, while st_size shows the full 32 MiB.
    EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 1024u * 1024u);
}

}  // namespace
}  // namespace bw::sim
