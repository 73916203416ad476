// The dongle firmware file: where the marker may sit, the offset and version
// it gives, and LoadFirmwareFile's path from the diagnostics INI.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "writers/icp/DongleFirmwareFile.h"
#include "writers/icp/U812OnlineICPCmd.h"

namespace bw {
namespace {

// A file of `size` bytes 0x00 with the marker at `at` and, when at >= 6, the
// version 0x01020304 six bytes before it.
std::vector<uint8_t> FirmwareWithMarkerAt(size_t size, size_t at) {
    // Starting from all zero bytes means the marker and the version are the only bytes the helper
    // sets.
    std::vector<uint8_t> file(size, 0x00);
    // Only the marker bytes that fit inside the file are copied. At 59 in a 64-byte file just five
    // of the six land, which is what the cut-off cases rely on.
    for (size_t i = 0; i < 6 && at + i < size; ++i)
        file[at + i] = kDongleFirmwareMarker[i];
    // The version goes in only when six bytes precede the marker. It is stored most significant
    // byte first at at-6 through at-3, and the two bytes just before the marker stay zero.
    if (at >= 6) {
        file[at - 6] = 0x01;
        file[at - 5] = 0x02;
        file[at - 4] = 0x03;
        file[at - 3] = 0x04;
    }
    return file;
}

// One row gives the file size, the marker position, whether the search should succeed and the
// offset it should then report.
struct MarkRow {
    const char* name;
    size_t size;
    size_t at;
    bool found;
    uint32_t offset;
};
// The case by its name in the test log.
void PrintTo(const MarkRow& row, std::ostream* os) {
    *os << row.name;
}


class MarkerRuleTest : public ::testing::TestWithParam<MarkRow> {};

TEST_P(MarkerRuleTest, MarkerNeedsSixBytesBeforeItAndMustFitTheFile) {
    const auto& row = GetParam();
    DongleFirmwareMark mark;
    // ASSERT stops the case on a wrong found flag, so offset and version are compared only when a
    // mark was really reported.
    ASSERT_EQ(FindDongleFirmwareMark(FirmwareWithMarkerAt(row.size, row.at), mark), row.found);
    if (row.found) {
        // The offset is the byte just after the marker, at + 6. For example, 10 gives 16 and 58
        // gives 64, which equals the file size.
        EXPECT_EQ(mark.offset, row.offset);
        EXPECT_EQ(mark.version, 0x01020304u);
    }
}

// Positions 0 and 5 leave fewer than six bytes before the marker. At 59 the marker runs past the
// 64th byte. An 11-byte file with the marker at 6 would need 12 bytes.
INSTANTIATE_TEST_SUITE_P(Positions, MarkerRuleTest,
                         ::testing::Values(MarkRow{"AtTenGivesSixteen", 64, 10, true, 16},
                                           MarkRow{"AtSixIsTheFirstAllowed", 64, 6, true, 12},
                                           MarkRow{"AtFiveDoesNotCount", 64, 5, false, 0},
                                           MarkRow{"AtZeroDoesNotCount", 64, 0, false, 0},
                                           MarkRow{"EndingAtTheLastByte", 64, 58, true, 64},
                                           MarkRow{"CutOffByTheEnd", 64, 59, false, 0},
                                           MarkRow{"FileTooSmallForAnyMarker", 11, 6, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MarkerRule, FirstMarkerWins) {
    auto file = FirmwareWithMarkerAt(64, 10);
    for (size_t i = 0; i < 6; ++i)
        file[30 + i] = kDongleFirmwareMarker[i];
    DongleFirmwareMark mark;
    ASSERT_TRUE(FindDongleFirmwareMark(file, mark));
    EXPECT_EQ(mark.offset, 16u);
}

class LoadFirmwareFileTest : public ::testing::Test {
protected:
    // Writes the INI under the temporary folder and builds a command with no device buses around
    // it. The folder is passed last, as the base for relative firmware paths. Loads the firmware
    // and returns LoadFirmwareFile's result.
    uint32_t Load(const std::string& iniText, uint32_t& offset, uint32_t& version) {
        test::WriteFile(dir_ / "mUsbIce.ini", iniText);
        CU812OnlineICPCmd cmd(DeviceBuses{}, false, nullptr, dir_ / "mUsbIce.ini", dir_.path());
        uint32_t result = cmd.LoadFirmwareFile(offset, version);
        // The buffer size is recorded after every load, failed ones included, so a test can check
        // that nothing was kept.
        loadedSize_ = cmd.firmwareFile().size();
        return result;
    }
    test::TempDir dir_;
    size_t loadedSize_ = 0;
};

TEST_F(LoadFirmwareFileTest, RelativePathIsTakenFromTheStationFolder) {
    test::WriteBytes(dir_ / "fw.bin", FirmwareWithMarkerAt(100, 10));
    uint32_t offset = 0, version = 0;
    ASSERT_EQ(Load("[U812]\nUsbHIDFwPath=fw.bin\n", offset, version), 1u);
    EXPECT_EQ(offset, 16u);
    EXPECT_EQ(version, 0x01020304u);
    // The whole 100-byte file is kept, not only the part up to the marker.
    EXPECT_EQ(loadedSize_, 100u);
}

TEST_F(LoadFirmwareFileTest, AbsolutePathIsUsedAsItIs) {
    test::TempDir other;
    test::WriteBytes(other / "fw.bin", FirmwareWithMarkerAt(40, 20));
    uint32_t offset = 0, version = 0;
    // The absolute path is written into the INI as it is; the marker at 20 gives offset 26.
    ASSERT_EQ(Load("[U812]\nUsbHIDFwPath=" + (other / "fw.bin") + "\n", offset, version), 1u);
    EXPECT_EQ(offset, 26u);
}

TEST_F(LoadFirmwareFileTest, NoPathMissingFileOrNoMarkerGiveZero) {
    uint32_t offset = 7, version = 9;
    // A section without the path key fails like a missing file or a file of 0x5A bytes with no
    // marker.
    EXPECT_EQ(Load("[U812]\nUpgradeFWFlag=0\n", offset, version), 0u);
    EXPECT_EQ(Load("[U812]\nUsbHIDFwPath=missing.bin\n", offset, version), 0u);
    test::WriteBytes(dir_ / "plain.bin", std::vector<uint8_t>(100, 0x5A));
    EXPECT_EQ(Load("[U812]\nUsbHIDFwPath=plain.bin\n", offset, version), 0u);
    // Only the last load's buffer is checked here; it is the marker-less file, and it leaves
    // nothing loaded.
    EXPECT_EQ(loadedSize_, 0u);
    // Failed loads never touch the output arguments, so the values 7 and 9 set before the loads
    // survive all three.
    EXPECT_EQ(offset, 7u);
    EXPECT_EQ(version, 9u);
}

}  // namespace
}  // namespace bw
