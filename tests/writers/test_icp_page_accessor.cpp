// CIcpPageAccessor over a small in-memory chip that accepts only whole
// 4-byte pages: unaligned starts and ends keep their neighbouring bytes,
// reads return exactly the requested bytes, and the read-back switch.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "writers/icp/IcpPageAccessor.h"

namespace bw {
namespace {

// A chip of 64 bytes that refuses any access that is not page aligned.
struct PageChip {
    // The constructor fills the 64 bytes with 0x40 to 0x7F. Every byte is distinct, so an
    // overwritten neighbour shows up in a compare.
    std::vector<uint8_t> memory = std::vector<uint8_t>(64);
    int reads = 0;
    int writes = 0;
    // Latches true on the first refused access, so one flag proves the accessor never asked for a
    // partial page.
    bool misaligned = false;
    bool failWrites = false;
    bool flipOnWrite = false;  // a broken cell: one bit does not program

    // The fill runs up from 0x40, which keeps it apart from the 0xA0-based test data.
    PageChip() { std::iota(memory.begin(), memory.end(), uint8_t{0x40}); }

    bool Check(uint32_t length, uint32_t address) {
        // With 4-byte pages, both the address and the length must be multiples of 4, and the range
        // must end within the 64 bytes.
        if (address % 4 || length % 4 || address + length > memory.size()) {
            misaligned = true;
            return false;
        }
        return true;
    }
    CIcpPageAccessor::PageReader Reader() {
        return [this](uint8_t* b, uint32_t n, uint32_t a) -> uint32_t {
            // Every call is counted, including refused ones, so the read totals in the tests also
            // catch wasted attempts.
            ++reads;
            if (!Check(n, a))
                return 0;
            std::memcpy(b, memory.data() + a, n);
            return 1;
        };
    }
    CIcpPageAccessor::PageWriter Writer() {
        return [this](const uint8_t* b, uint32_t n, uint32_t a) -> uint32_t {
            ++writes;
            // A forced failure refuses before copying, so the chip memory stays as it was.
            if (failWrites || !Check(n, a))
                return 0;
            std::memcpy(memory.data() + a, b, n);
            // Flips the top bit of the first byte written, so a read-back of that range differs
            // from what was sent.
            if (flipOnWrite)
                memory[a] ^= 0x80;
            return 1;
        };
    }
};

struct RangeRow {
    const char* name;
    uint32_t address;
    uint32_t n;
    int pageReads;  // pages read before the write
};
// The case by its name in the test log.
void PrintTo(const RangeRow& row, std::ostream* os) {
    *os << row.name;
}


class PageAccessorRangeTest : public ::testing::TestWithParam<RangeRow> {
protected:
    PageChip chip_;
    // The page size of 4 matches the alignment PageChip::Check demands.
    CIcpPageAccessor pages_{4, chip_.Reader(), chip_.Writer()};
};

TEST_P(PageAccessorRangeTest, DownloadChangesOnlyTheRangeAndWritesWholePages) {
    const auto& row = GetParam();
    // The expected memory is the old chip content with only the requested range replaced by the
    // data.
    std::vector<uint8_t> expected = chip_.memory;
    std::vector<uint8_t> data(row.n);
    for (uint32_t i = 0; i < row.n; ++i)
        data[i] = static_cast<uint8_t>(0xA0 + i);
    std::copy(data.begin(), data.end(), expected.begin() + row.address);

    // Download takes data, address, count, while Upload takes buffer, count, address.
    ASSERT_EQ(pages_.Download(data.data(), row.address, row.n), 1u);
    EXPECT_EQ(chip_.memory, expected);
    EXPECT_FALSE(chip_.misaligned);
    // Exactly one write is expected: the whole span of touched pages goes down in a single
    // page-aligned request.
    EXPECT_EQ(chip_.writes, 1);
    // Reads are needed only for partial pages at the ends, to keep the bytes outside the range.
    EXPECT_EQ(chip_.reads, row.pageReads);
}

TEST_P(PageAccessorRangeTest, UploadReturnsExactlyTheRange) {
    const auto& row = GetParam();
    // The buffer is two bytes larger and filled with 0xEE, so any byte written past the range is
    // caught.
    std::vector<uint8_t> out(row.n + 2, 0xEE);
    ASSERT_EQ(pages_.Upload(out.data(), row.n, row.address), 1u);
    for (uint32_t i = 0; i < row.n; ++i)
        EXPECT_EQ(out[i], chip_.memory[row.address + i]) << "byte " << i;
    EXPECT_EQ(out[row.n], 0xEE);  // nothing written past the buffer's range
    EXPECT_FALSE(chip_.misaligned);
    // A single aligned read covering all touched pages serves the whole range.
    EXPECT_EQ(chip_.reads, 1);
}

// Worked cases: 9 plus 7 spans bytes 9 to 15, so only page 8 is partial. 9 plus 9 spans bytes 9 to
// 17, so pages 8 and 16 are both partial. 13 plus 2 lies inside page 12, and one read serves both
// of its ends.
INSTANTIATE_TEST_SUITE_P(Ranges, PageAccessorRangeTest,
                         ::testing::Values(RangeRow{"AlignedRangeNeedsNoRead", 8, 8, 0},
                                           RangeRow{"UnalignedStartReadsTheFirstPage", 9, 7, 1},
                                           RangeRow{"UnalignedEndReadsTheLastPage", 8, 6, 1},
                                           RangeRow{"BothEndsUnalignedReadBothPages", 9, 9, 2},
                                           RangeRow{"InsideOnePageReadsItOnce", 13, 2, 1},
                                           RangeRow{"ByteAtPageStart", 12, 1, 1},
                                           RangeRow{"ByteAtPageEnd", 15, 1, 1},
                                           RangeRow{"LastPageOfTheChip", 60, 4, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageAccessor, NothingToMoveSucceedsWithoutIo) {
    PageChip chip;
    CIcpPageAccessor pages(4, chip.Reader(), chip.Writer());
    uint8_t b = 0;
    // A count of zero succeeds at once, even at the unaligned address 5, and touches the chip
    // neither way.
    EXPECT_EQ(pages.Download(&b, 5, 0), 1u);
    EXPECT_EQ(pages.Upload(&b, 0, 5), 1u);
    EXPECT_EQ(chip.reads + chip.writes, 0);
}

TEST(PageAccessor, RefusalsReturnZero) {
    PageChip chip;
    CIcpPageAccessor noWriter(4, chip.Reader(), nullptr);
    CIcpPageAccessor noReader(4, nullptr, chip.Writer());
    CIcpPageAccessor pages(4, chip.Reader(), chip.Writer());
    uint8_t data[8] = {};
    // A missing writer for Download or a missing reader for Upload fails with 0.
    EXPECT_EQ(noWriter.Download(data, 0, 8), 0u);
    EXPECT_EQ(noReader.Upload(data, 8, 0), 0u);
    // Null buffers fail the same way.
    EXPECT_EQ(pages.Download(nullptr, 0, 8), 0u);
    EXPECT_EQ(pages.Upload(nullptr, 8, 0), 0u);
    // A range that would wrap around the 32-bit address space.
    EXPECT_EQ(pages.Download(data, 0xFFFFFFFE, 4), 0u);
    EXPECT_EQ(pages.Upload(data, 4, 0xFFFFFFFE), 0u);
    // None of the refusals above reached the chip.
    EXPECT_EQ(chip.reads + chip.writes, 0);
    // A writer that returns 0 makes Download return 0 as well.
    chip.failWrites = true;
    EXPECT_EQ(pages.Download(data, 0, 8), 0u);
}

TEST(PageAccessor, ReadBackIsOffAfterConstruction) {
    PageChip chip;
    chip.flipOnWrite = true;
    RecordingPrompt prompt;
    CIcpPageAccessor pages(4, chip.Reader(), chip.Writer(), &prompt);
    // With read-back off, the broken cell goes unnoticed: the download reports success and no
    // message is shown.
    EXPECT_FALSE(pages.readBack());
    uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(pages.Download(data, 0, 4), 1u);
    EXPECT_TRUE(prompt.entries.empty());
}

TEST(PageAccessor, ReadBackDifferenceFailsWithTheMessage) {
    PageChip chip;
    RecordingPrompt prompt;
    CIcpPageAccessor pages(4, chip.Reader(), chip.Writer(), &prompt);
    pages.SetReadBack(true);
    uint8_t data[4] = {1, 2, 3, 4};
    // With an intact chip, the read-back matches and stays silent.
    ASSERT_EQ(pages.Download(data, 0, 4), 1u);
    EXPECT_TRUE(prompt.entries.empty());

    chip.flipOnWrite = true;
    // Once the first written byte no longer programs, the comparison fails the download and shows
    // exactly one error message.
    EXPECT_EQ(pages.Download(data, 4, 4), 0u);
    ASSERT_EQ(prompt.entries.size(), 1u);
    EXPECT_EQ(prompt.entries[0].text, "Error: Verify download data fail. Flash may be broken.");
    EXPECT_EQ(prompt.entries[0].icon, PromptIcon::Error);
}

}  // namespace
}  // namespace bw
