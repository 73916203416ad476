// Self-check of the chip database shipped with the station
// (data/ChipProperty.ini): every writer mode loads it without complaint, names
// are unique and unambiguous, series values are known and every chip series
// menu has chips, and the identifiers of each chip agree with its sizes, its
// series and its chip board.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/ChipDatabase.h"
#include "config/EncryptPC1.h"
#include "config/ItemProperty.h"
#include "platform/PrivateProfile.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Checks the shipped chip database as a whole; kSource is its path, taken from the source tree.
// The suite copies that file once into a temporary directory under the name the parser reads,
// parses it for writer modes 0 to 3, and keeps each mode's result code, records and prompt texts
// in static members that every test shares. Most tests compare those records with the tables
// below: series menus, PDID bits and chip boards. Others read raw keys from the source through
// C_ItemProperty, apart from the parser. The last test enciphers the source and expects every mode
// to load the same records as from the plain text.
const std::string kSource = std::string(BURNWRIGHT_SOURCE_DIR) + "/data/ChipProperty.ini";

// The chip series menus: each series value and the writer mode (and, for
// mode 0, the Bank page) whose chips carry it.
struct SeriesRow {
    // Menu label; several rows can share one label with different series values, as "U803 Series"
    // does with 0x00500001 and 0x00800001.
    const char* menu;
    uint32_t series;
    // Writer mode index 0 to 3, the index into the static per-mode arrays of the suite.
    int mode;
    // Section name whose AvailableChips list must hold a chip of this series.
    const char* family;
};

// Each series value occurs in only one row, so a lookup by series, as in
// BankChipsSitOnThePageOfTheirSeries, finds exactly one family.
const SeriesRow kSeries[] = {
    {"U892 Series", 0x00400001, 0, "BankWriterSonaric1"},
    {"U803 Series", 0x00500001, 0, "BankWriterSonaric1"},
    {"U803 Series", 0x00800001, 0, "BankWriterSonaric1"},
    {"U803O Series", 0x00500002, 0, "BankWriterSonaric2"},
    {"U803O Series", 0x00800002, 0, "BankWriterSonaric2"},
    {"U892Q Series", 0x00400002, 0, "BankWriterSonaric2"},
    {"U803Q Series", 0x00500003, 0, "BankWriterSonaric2"},
    {"U805 Series", 0x00200001, 0, "BankWriterSonaric1"},
    {"U805 Series", 0x00200002, 0, "BankWriterSonaric1"},
    {"U808 Series", 0x00600001, 0, "BankWriterSonaric1"},
    {"U812 Series", 0x00900001, 1, "ICPToolSpeech"},
    {"U812 Series", 0x00900002, 1, "ICPToolSpeech"},
    {"U812 Series", 0x00900003, 1, "ICPToolSpeech"},
    {"U812 Series", 0x00900004, 1, "ICPToolSpeech"},
    {"UZW Series", 0x00900005, 1, "ICPToolSpeech"},
    {"UZW Series", 0x00900006, 1, "ICPToolSpeech"},
    {"P27333 Series", 0x00100001, 0, "BankWriterSonaric2"},
    {"UWJx Series", 0x00100006, 0, "BankWriterSonaric2"},
    {"UZJ Series", 0x00900007, 1, "ICPToolSpeech"},
    {"UJ23 Series", 0x00900008, 1, "ICPToolSpeech"},
    {"U811 Series", 0x00900009, 1, "ICPToolSpeech"},
    {"U899 Series", 0x0090000A, 1, "ICPToolSpeech"},
    {"U812L Series", 0x0090000B, 1, "ICPToolSpeech"},
};

// Series of the ICP family from PDID bits 20..23, for the series that have a row.
const std::map<uint32_t, uint32_t> kSeriesOfPdidBits = {
    {0xA00000, 0x900001}, {0xB00000, 0x900002}, {0xC00000, 0x900003}, {0xD00000, 0x900004},
    {0x500000, 0x900005}, {0x600000, 0x900007}, {0x700000, 0x900008}, {0xE00000, 0x90000B}};

// IceId values accepted for any chip that IsIcpFamily accepts; they are the same five CIDs that
// kBoards lists.
const std::set<uint32_t> kBoardCids = {0x8941, 0x8944, 0x8996, 0x8948, 0x8908};

// Chip boards by CID: the part numbers named for each family and the board size.
struct BoardRow {
    // Expected IceId of each chip named in parts.
    uint32_t cid;
    std::vector<std::string> parts;
    // Expected ApRomSize of each chip named in parts.
    uint32_t size;
};
const BoardRow kBoards[] = {
    {0x8908, {"UZW333L", "UZJ333L", "U812L333"}, 0x40000},
    {0x8941, {"UZW333H", "UZJ333H", "U812H333"}, 0x60000},
    {0x8944, {"UZW334K", "UZJ334K", "U812K334"}, 0x30000},
    {0x8948, {"UZW335K", "UZJ335K", "U812K335"}, 0x80000},
    {0x8996, {"UZW334H", "UZJ334H", "U812H334"}, 0x100000},
};

// True when bits 0x00900000 are all set, except for 0x00900006. For example 0x00900005 passes,
// 0x00500001 masks to 0x00100000 and fails, and 0x00900009 passes although mode 3 holds it.
bool IsIcpFamily(uint32_t series) {
    return (series & 0x00900000) == 0x00900000 && series != 0x00900006;
}

// Indexed by writer mode 0 to 3; mode 0 also reads BankWriterSonaric2, which callers add on their
// own.
const char* FamilyOfMode(int mode) {
    static const char* names[] = {"BankWriterSonaric1", "ICPToolSpeech", "BankWriterSpeech",
                                  "BankWriterOTP"};
    return names[mode];
}

// The catalogue loaded once for all writer modes.
class Catalogue : public ::testing::Test {
protected:
    // Runs once before the suite's tests, so all of them share one parse per mode. Messages are
    // copied out as plain text, without their icons.
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        // The parser reads ChipProperty.cfg from the directory it is given, so the .ini source is
        // copied under that name.
        WriteFile(*dir_ / "ChipProperty.cfg", ReadFile(kSource));
        for (int mode = 0; mode < 4; ++mode) {
            RecordingPrompt prompt;
            results_[mode] = ParseChipConfigInfo(mode, dir_->path(), chips_[mode], prompt).Parse();
            for (const auto& e : prompt.entries)
                messages_[mode].push_back(e.text);
        }
    }
    // Runs after the last test; the pointer is reset so that no later use sees a freed directory.
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    // Opens the whole source file (empty section name) and narrows it to one section, giving raw
    // key reads that do not pass through the parser.
    static C_ItemProperty Section(const std::string& name) {
        return C_ItemProperty(C_ItemProperty(kSource, ""), name);
    }
    // The chip names a family section lists under AvailableChips, straight from the source.
    static std::vector<std::string> Listed(const char* family) {
        return C_ItemProperty(kSource, family).GetStringList("AvailableChips");
    }

    static TempDir* dir_;
    static int results_[4];
    static ChipConfigList chips_[4];
    static std::vector<std::string> messages_[4];
};

TempDir* Catalogue::dir_ = nullptr;
int Catalogue::results_[4];
ChipConfigList Catalogue::chips_[4];
std::vector<std::string> Catalogue::messages_[4];

// Result 1 and an empty prompt mean a clean load. A record count equal to the listed count means
// no listed chip was refused; for mode 0 both bank lists are summed, because the parser reads
// both. The front() text is only streamed when the expectation fails, that is when messages are
// present.
TEST_F(Catalogue, EveryWriterModeLoadsEveryListedChipWithoutComplaint) {
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE("writer mode " + std::to_string(mode));
        EXPECT_EQ(results_[mode], 1);
        EXPECT_TRUE(messages_[mode].empty()) << messages_[mode].front();
        size_t listed = Listed(FamilyOfMode(mode)).size();
        if (mode == 0)
            listed += Listed("BankWriterSonaric2").size();
        EXPECT_GT(listed, 3u);
        EXPECT_EQ(chips_[mode].size(), listed) << "a listed chip was refused";
    }
}

// Covers all five families, including the two that no writer mode in this suite loads on its own.
TEST_F(Catalogue, EveryListedChipHasASection) {
    C_ItemProperty file(kSource, "");
    ASSERT_TRUE(file.IsOpen());
    for (const char* family : {"BankWriterSonaric1", "BankWriterSonaric2", "ICPToolSpeech",
                               "BankWriterSpeech", "BankWriterOTP"})
        for (const auto& name : Listed(family))
            EXPECT_TRUE(file.file().HasSection(name)) << family << " lists " << name;
}

// Per mode, names must be unique, at most 8 characters long, and no name may be a substring of
// another; "U812H33" would fail against "U812H333". Comparing addresses skips the chip itself but
// still catches a second record with the same name.
TEST_F(Catalogue, NamesAreUniqueShortAndNeverInsideAnother) {
    for (int mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE("writer mode " + std::to_string(mode));
        std::set<std::string> seen;
        for (const auto& chip : chips_[mode]) {
            EXPECT_TRUE(seen.insert(chip.ChipName).second) << chip.ChipName << " twice";
            EXPECT_LE(chip.ChipName.size(), 8u) << chip.ChipName;
            for (const auto& other : chips_[mode])
                if (&other != &chip) {
                    EXPECT_EQ(other.ChipName.find(chip.ChipName), std::string::npos)
                        << chip.ChipName << " occurs inside " << other.ChipName;
                }
        }
    }
}

// Every loaded record, in every mode, must carry a series value that has a row in kSeries.
TEST_F(Catalogue, EverySeriesValueIsOneOfTheMenus) {
    std::set<uint32_t> known;
    for (const auto& row : kSeries)
        known.insert(row.series);
    for (int mode = 0; mode < 4; ++mode)
        for (const auto& chip : chips_[mode])
            EXPECT_TRUE(known.count(chip.SeriesEnum))
                << chip.ChipName << " has series 0x" << std::hex << chip.SeriesEnum;
}

// Reads SeriesEnum from the raw sections. The || short-circuits, so sections after the first match
// are not read.
TEST_F(Catalogue, EveryMenuSeriesHasAChipInTheFamilyThatServesIt) {
    for (const auto& row : kSeries) {
        bool found = false;
        for (const auto& name : Listed(row.family))
            found = found || LeadingHex(Section(name).GetString("SeriesEnum")) == row.series;
        EXPECT_TRUE(found) << row.menu << ": no chip of series 0x" << std::hex << row.series
                           << " in " << row.family;
    }
}

// For bank chips the kSeries row of the chip's series must name the same family that lists the
// chip, so a chip cannot show up on the other Bank page.
TEST_F(Catalogue, BankChipsSitOnThePageOfTheirSeries) {
    for (const char* family : {"BankWriterSonaric1", "BankWriterSonaric2"})
        for (const auto& name : Listed(family)) {
            uint32_t series = LeadingHex(Section(name).GetString("SeriesEnum"));
            auto row = std::find_if(std::begin(kSeries), std::end(kSeries),
                                    [&](const SeriesRow& r) { return r.series == series; });
            ASSERT_NE(row, std::end(kSeries)) << name;
            EXPECT_STREQ(row->family, family) << name;
        }
}

// Mode 2 holds only IsIcpFamily series. Mode 3 holds only 0x00900006 and 0x00900009. Mode 1 only
// needs the 0x00900000 bits, so it may also hold 0x00900006 chips such as UZW061O.
TEST_F(Catalogue, TheSpeechAndOtpModesHoldOnlyTheirFamilies) {
    for (const auto& chip : chips_[2])
        EXPECT_TRUE(IsIcpFamily(chip.SeriesEnum)) << chip.ChipName;
    for (const auto& chip : chips_[3])
        EXPECT_TRUE(chip.SeriesEnum == 0x00900006 || chip.SeriesEnum == 0x00900009)
            << chip.ChipName;
    for (const auto& chip : chips_[1])
        EXPECT_EQ(chip.SeriesEnum & 0x00900000, 0x00900000u) << chip.ChipName;
}

// Applies to the two speech modes. PDIDs must be unique within a mode, the main body name must
// start with "MAINBODY_" (rfind at position 0 tests only the prefix), and a DefaultCfg and a
// CfgType key must be present.
TEST_F(Catalogue, IcpChipsAgreeWithTheirPdidAndBoard) {
    for (int mode : {1, 2}) {
        std::set<uint32_t> pdids;
        for (const auto& chip : chips_[mode]) {
            SCOPED_TRACE(chip.ChipName + " in writer mode " + std::to_string(mode));
            EXPECT_TRUE(pdids.insert(chip.ChipPID).second) << "PDID used twice";
            EXPECT_EQ(chip.GeneralMainBodyName.rfind("MAINBODY_", 0), 0u);
            EXPECT_NE(chip.ConfigSize, 0u) << "no DefaultCfg";
            EXPECT_TRUE(Section(chip.ChipName).HasKey("CfgType"));
            if (!IsIcpFamily(chip.SeriesEnum))
                continue;
            // ApRomSize follows from the low PDID bits, 4 KiB per step. For example PDID
            // 0x0053335F masks to 0x5F, and (95+1)*4096 = 393216. Only MAINBODY_H293 chips use
            // eight bits.
            uint32_t mask = chip.GeneralMainBodyName == "MAINBODY_H293" ? 0xFF : 0x7F;
            EXPECT_EQ(chip.ApRomSize, ((chip.ChipPID & mask) + 1) * 4096);
            // Bits 20..23 of the PDID, for example 0x0053335F gives 0x500000 and so series
            // 0x900005.
            auto bits = kSeriesOfPdidBits.find(chip.ChipPID & 0xF00000);
            bool seriesHasRow = false;
            for (const auto& [b, series] : kSeriesOfPdidBits)
                seriesHasRow = seriesHasRow || series == chip.SeriesEnum;
            if (seriesHasRow) {
                ASSERT_NE(bits, kSeriesOfPdidBits.end());
                EXPECT_EQ(bits->second, chip.SeriesEnum);
            } else {
                // Without a row, the bits must not pass for another series.
                EXPECT_EQ(bits, kSeriesOfPdidBits.end());
            }
            // Any ICP-family chip, with or without a PDID-bits row, must sit on one of the known
            // boards.
            EXPECT_TRUE(kBoardCids.count(chip.IceId)) << std::hex << chip.IceId;
        }
    }
}

TEST_F(Catalogue, ChipsNamedByTheBoardTableSitOnThatBoard) {
    for (const auto& board : kBoards)
        for (const auto& part : board.parts) {
            // Board parts are looked up in mode 1 only.
            const ChipConfigInfo* chip = chips_[1].FindByName(part);
            ASSERT_NE(chip, nullptr) << part;
            EXPECT_EQ(chip->IceId, board.cid) << part;
            EXPECT_EQ(chip->ApRomSize, board.size) << part;
        }
}

// The PDID set lives outside both loops, so ChipPID must be unique across both bank families
// together and not only within each.
TEST_F(Catalogue, MicrocontrollerChipsCarryEveryKeyTheirWritersUse) {
    std::set<uint32_t> pdids;
    for (const char* family : {"BankWriterSonaric1", "BankWriterSonaric2"})
        for (const auto& name : Listed(family)) {
            SCOPED_TRACE(name);
            C_ItemProperty keys = Section(name);
            for (const char* key : {"ChipPID", "ChipIDMask", "ApRomSize", "LdRomSize", "DefaultCfg",
                                    "HasDataFlash", "ErasePageSize", "BYPASS", "SeriesEnum"})
                EXPECT_TRUE(keys.HasKey(key)) << key;
            // The key is known to be present, so -1 here means it holds no number.
            EXPECT_NE(keys.GetInt("ErasePageSize"), -1);
            const ChipConfigInfo* chip = chips_[0].FindByName(name);
            ASSERT_NE(chip, nullptr);
            EXPECT_TRUE(pdids.insert(chip->ChipPID).second) << "ChipPID used twice";
            EXPECT_NE(chip->ApRomSize, 0u);
            // Only the U805 series (0x00200001 and 0x00200002, which both mask to 0x00200000) keep
            // one configuration word; every other bank chip keeps two.
            bool oneWord = (chip->SeriesEnum & 0xFFFFFFF0) == 0x00200000;
            EXPECT_EQ(chip->ConfigSize, oneWord ? 4u : 8u);
            // A chip with embedded SPI flash must also name that flash's ID.
            if (chip->EmbeddedSPIFSize != 0) {
                EXPECT_NE(chip->SPIFlashID, 0u);
            }
            if (std::string(family) == "BankWriterSonaric2") {
                EXPECT_EQ(keys.GetStringList("UCID").size(), 4u);
            } else {
                // The first page's chip image holds APROM up to 0x40000 and
                // LDROM from there up to its information block at 0x60000.
                EXPECT_LE(chip->ApRomSize, 0x40000u);
                EXPECT_LE(chip->LdRomSize, 0x20000u);
            }
        }
}

TEST_F(Catalogue, ChipsThatOtherPartsNameAreThere) {
    // The first record of mode 1 must be U812H313, which makes the list order matter as well as
    // its content.
    EXPECT_EQ(chips_[1][0].ChipName, "U812H313");
    for (const char* name : {"U812H313", "U812H333", "U812K404", "U812K403", "U812H233", "U812K714",
                             "U812L313", "U812H533", "UZW333H", "UZW334K", "UZW061O"})
        EXPECT_NE(chips_[1].FindByName(name), nullptr) << name;
    const ChipConfigInfo* otp = chips_[3].FindByName("UZW061O");
    ASSERT_NE(otp, nullptr);
    EXPECT_EQ(otp->SeriesEnum, 0x00900006u);
    // U892F4A is checked in the raw first-page list, not in the loaded records.
    std::vector<std::string> firstPage = Listed("BankWriterSonaric1");
    EXPECT_NE(std::find(firstPage.begin(), firstPage.end(), "U892F4A"), firstPage.end());
}

// Each writer mode's settings file names its default chip under [DEFAULT_UI_SHOW] DefaultChip.
// That chip must be present, non-empty, among that mode's loaded records.
TEST_F(Catalogue, TheDefaultChipOfEachSettingsFileIsInItsMode) {
    for (int mode = 0; mode < 4; ++mode) {
        std::string settings = std::string(BURNWRIGHT_SOURCE_DIR) + "/data/settings/mode" +
                               std::to_string(mode) + ".ini";
        std::string chip =
            platform::PrivateProfile::GetString("DEFAULT_UI_SHOW", "DefaultChip", "", settings);
        ASSERT_FALSE(chip.empty()) << settings;
        EXPECT_NE(chips_[mode].FindByName(chip), nullptr) << chip << " in writer mode " << mode;
    }
}

// The source is enciphered with the station password into a fresh directory under the parser's
// file name. Each mode must then parse it to records that are equal, element by element and in the
// same number, to the plain-text records from the suite setup.
TEST_F(Catalogue, TheEncipheredFormReadsAsThePlainSource) {
    TempDir station;
    C_EncryptNewPC1 cipher;
    ASSERT_EQ(cipher.EncryptFile(kSource, station / "ChipProperty.cfg", kStationPassword),
              kCipherOk);
    for (int mode = 0; mode < 4; ++mode) {
        ChipConfigList chips;
        RecordingPrompt prompt;
        ASSERT_EQ(ParseChipConfigInfo(mode, station.path(), chips, prompt).Parse(), 1);
        EXPECT_TRUE(
            std::equal(chips.begin(), chips.end(), chips_[mode].begin(), chips_[mode].end()))
            << "writer mode " << mode;
    }
}

}  // namespace
}  // namespace bw
