// The Bank writer firmware file: where the marker is looked for, the version
// in front of it, the part written to the writer, and the files refused.
#include <gtest/gtest.h>

#include "writers/bank/BankFirmwareFile.h"

namespace bw {
namespace {

// Checks where FindBankFirmwareMark finds this six-byte marker and what it reports, with Join
// concatenating parts into one file. By the rows, the first marker counts and must start at offset
// four or later, the version is the four bytes just before it read most significant first, and
// writeLength ends at the marker's last byte: a marker at 6 gives 12.
const std::vector<uint8_t> kMarker = {0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};

std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(BankFirmwareFile, MarkerVersionAndWrittenPart) {
    struct Row {
        const char* name;
        std::vector<uint8_t> file;
        std::optional<uint32_t> version;  // none: refused
        uint32_t writeLength;
    };
    const Row rows[] = {
        {"NoMarker", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, std::nullopt, 0},
        {"EmptyFile", {}, std::nullopt, 0},
        {"MarkerAtTheStart", Join({kMarker, {1, 2, 3, 4}}), std::nullopt, 0},
        {"MarkerBelowOffsetFour", Join({{9, 9, 9}, kMarker}), std::nullopt, 0},
        {"MarkerAtOffsetFour", Join({{0x01, 0x02, 0x03, 0x04}, kMarker, {0xAA}}), 0x01020304, 10},
        {"MarkerAtTheVeryEnd", Join({{0xEE, 0xEE, 0x0A, 0x0B, 0x0C, 0x0D}, kMarker}), 0x0A0B0C0D,
         12},
        {"FirstMarkerCounts", Join({{0, 0, 0, 0, 0, 1}, kMarker, {0, 0, 0, 2}, kMarker}),
         0x00000001, 12},
        {"APartialMarkerIsNoMarker", Join({{1, 2, 3, 4}, {0x59, 0x16, 0x88, 0xA6, 0xE9}}),
         std::nullopt, 0},
    };
    // ASSERT stops the test at the first row whose found-or-refused result differs, so later rows
    // go unchecked after such a mismatch.
    for (const Row& row : rows) {
        const auto mark = FindBankFirmwareMark(row.file);
        ASSERT_EQ(mark.has_value(), row.version.has_value()) << row.name;
        if (!mark)
            continue;
        EXPECT_EQ(mark->version, *row.version) << row.name;
        EXPECT_EQ(mark->writeLength, row.writeLength) << row.name;
    }
}

}  // namespace
}  // namespace bw
