// The bridge to the chip information library, against the project's stand-in
// (built beside the tests and loaded from a folder laid out like the station):
// loading rules, the record fields, and capacities that agree with the chip
// database for every chip of the second Bank page.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/ChipDatabase.h"
#include "log/Prompt.h"
#include "support/TestSupport.h"
#include "transport/LogCapture.h"
#include "writers/chipinfo/ChipInfoLibrary.h"

namespace bw {
namespace {

using test::LogCapture;
using test::TempDir;

const std::string kStandIn = std::string(BURNWRIGHT_BIN_DIR) + "/../lib/GetChipInformation.so";

// A station folder holding the stand-in.
struct StationWithLibrary : ::testing::Test {
    void SetUp() override { std::filesystem::copy_file(kStandIn, station / kChipInfoLibraryFile); }
    TempDir station;
    LogCapture logs;
};

TEST(ChipInfoRecordLayout, ThreeLittleEndianFieldsAtTheirOffsets) {
    ChipInfoRecord::Bytes record{};
    record[128] = 0x00;
    record[129] = 0x00;
    record[130] = 0x02;  // 0x20000
    record[132] = 0x00;
    record[133] = 0x10;  // 0x1000
    record[152] = 0x00;
    record[153] = 0x02;  // 0x200
    auto c = ParseChipInfoRecord(record.data(), record.size());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->aprom, 0x20000u);
    EXPECT_EQ(c->ldrom, 0x1000u);
    EXPECT_EQ(c->dataFlash, 0x200u);
    EXPECT_FALSE(ParseChipInfoRecord(record.data(), 155));
    EXPECT_TRUE(ParseChipInfoRecord(record.data(), 156));
    EXPECT_FALSE(ParseChipInfoRecord(nullptr, 160));

    ChipInfoRecord::Bytes built{};
    StoreChipInfoCapacities(built.data(), *c);
    EXPECT_EQ(built, record);
}

TEST(ChipInfoLibraryLoading, AMissingLibraryIsReportedAndLogged) {
    TempDir empty;
    LogCapture logs;
    CChipInfoLibrary library(empty.path(), logs.log);
    ChipCapacities c;
    std::string why;
    EXPECT_FALSE(library.Query(0x20273331, 0xFFFFFFFF, 0x10000, c, &why));
    EXPECT_NE(why.find("GetChipInformation.so is not exist"), std::string::npos) << why;
    EXPECT_NE(logs.Text().find("ERROR:CChipInfoLibrary::Query:"), std::string::npos);
    EXPECT_FALSE(library.IsLoaded());
}

TEST(ChipInfoLibraryLoading, AFileThatIsNoLibraryIsRefused) {
    TempDir folder;
    LogCapture logs;
    test::WriteFile(folder / kChipInfoLibraryFile, "not a shared object");
    CChipInfoLibrary library(folder.path(), logs.log);
    ChipCapacities c;
    std::string why;
    EXPECT_FALSE(library.Query(0x20273331, 0xFFFFFFFF, 0x10000, c, &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(library.IsLoaded());
}

TEST_F(StationWithLibrary, LoadsOnceKeepsTheManagerAndLoadsAgainAfterRelease) {
    CChipInfoLibrary library(station.path(), logs.log);
    EXPECT_FALSE(library.IsLoaded()) << "nothing is loaded before the first query";
    ChipCapacities c;
    ASSERT_TRUE(library.Query(0x20273331, 0xFFFFFFFF, 0x10000, c, nullptr));
    EXPECT_TRUE(library.IsLoaded());
    library.Release();
    EXPECT_FALSE(library.IsLoaded());
    ChipCapacities again;
    ASSERT_TRUE(library.Query(0x20273331, 0xFFFFFFFF, 0x10000, again, nullptr));
    EXPECT_EQ(again, c);
}

TEST_F(StationWithLibrary, AnUnknownChipIsAFailedQuery) {
    CChipInfoLibrary library(station.path(), logs.log);
    ChipCapacities c;
    std::string why;
    EXPECT_FALSE(library.Query(0x10892F4A, 0xFFFFFFFF, 0x10000, c, &why))
        << "a chip of the first Bank page";
    EXPECT_NE(why.find("0x10892F4A"), std::string::npos) << why;
    EXPECT_TRUE(library.IsLoaded()) << "the library stays loaded for the next query";
}

// Every chip of the second Bank page, as the chip database lists it.
std::vector<ChipConfigInfo> SecondPageChips() {
    TempDir folder;
    std::filesystem::copy_file(std::string(BURNWRIGHT_SOURCE_DIR) + "/data/ChipProperty.ini",
                               folder / "ChipProperty.cfg");
    ChipConfigList chips;
    RecordingPrompt prompt;
    ParseChipConfigInfo parser(0, folder.path(), chips, prompt);
    EXPECT_EQ(parser.Parse(), 1);
    std::vector<ChipConfigInfo> out;
    for (const auto& chip : chips) {
        switch (chip.SeriesEnum) {
            case 0x00100001:
            case 0x00100006:
            case 0x00400002:
            case 0x00500002:
            case 0x00500003:
            case 0x00800002:
                out.push_back(chip);
                break;
            default:
                break;
        }
    }
    return out;
}

TEST_F(StationWithLibrary, CapacitiesAgreeWithTheChipDatabase) {
    auto chips = SecondPageChips();
    ASSERT_GE(chips.size(), 6u);
    CChipInfoLibrary library(station.path(), logs.log);
    for (const auto& chip : chips) {
        SCOPED_TRACE(chip.ChipName);
        ChipCapacities c;
        // Data Flash disabled (CONFIG0 bit 0 set): the whole flash is APROM.
        ASSERT_TRUE(library.Query(chip.ChipPID, 0xFFFFFFFF, 0x10000, c, nullptr));
        EXPECT_EQ(c.aprom, chip.ApRomSize);
        EXPECT_EQ(c.ldrom, chip.LdRomSize);
        EXPECT_EQ(c.dataFlash, 0u);

        // Enabled with its base 4 KiB below the top of its area: 4 KiB move over.
        const uint32_t top = std::min<uint32_t>(chip.ApRomSize, 0x10000);
        ASSERT_TRUE(library.Query(chip.ChipPID, 0xFFFFFFFE, top - 0x1000, c, nullptr));
        EXPECT_EQ(c.dataFlash, chip.HasDataFlash ? 0x1000u : 0u);
        EXPECT_EQ(c.aprom + c.dataFlash, chip.ApRomSize);

        // A base at or above the top of the area gives no Data Flash.
        ASSERT_TRUE(library.Query(chip.ChipPID, 0xFFFFFFFE, 0xFFFFFFFF, c, nullptr));
        EXPECT_EQ(c.dataFlash, 0u);
    }
}

TEST_F(StationWithLibrary, ABaseBetweenStepsGivesTheSmallerDataFlash) {
    CChipInfoLibrary library(station.path(), logs.log);
    ChipCapacities c;
    ASSERT_TRUE(library.Query(0x20273331, 0xFFFFFFFE, 0xEE00, c, nullptr));
    EXPECT_EQ(c.dataFlash, 0x1200u) << "4.5 KiB below the 64 KiB top";
    ASSERT_TRUE(library.Query(0x20273331, 0xFFFFFFFE, 0xEE01, c, nullptr));
    EXPECT_EQ(c.dataFlash, 0x1000u);
}

}  // namespace
}  // namespace bw
