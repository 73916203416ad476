// Keeping the words in the settings record and in project-file values, the
// choice of series by chip, and words handed in from the console.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "config/cfgword/ConfigModelFactory.h"

namespace bw {

// Failure lines name the series instead of printing its bytes.
void PrintTo(ConfigSeries series, std::ostream* os) {
    *os << ConfigSeriesName(series);
}

namespace {

// Runs each test once for every series listed in kAllConfigSeries.
class EverySeries : public ::testing::TestWithParam<ConfigSeries> {};

// The record's defaults are the erased words, and the stored indexes agree
// with them: a model that stores into a default record leaves it as it was.
TEST_P(EverySeries, DefaultRecordMatchesAFreshModel) {
    auto fresh = MakeConfigModel(GetParam());
    ConfigWords record;
    // Storing a fresh model must leave a default record unchanged, so the record's defaults,
    // stored indexes and words all agree with the erased state.
    fresh->store(record);
    EXPECT_EQ(record, ConfigWords{});
    auto loaded = MakeConfigModel(GetParam());
    // Loading a default record must give the same words a fresh model holds.
    loaded->load(ConfigWords{});
    EXPECT_EQ(loaded->words(), fresh->words());
}

// Choose the second option of every row that has one, store, load into a
// fresh model: the same words and the same texts, and no other series moved.
TEST_P(EverySeries, StoreThenLoadKeepsEveryChoice) {
    auto m = MakeConfigModel(GetParam());
    if (m->dataFlashRule()) {
        // Index 9 moves the base off its default so the round trip covers the Data Flash fields
        // too.
        ASSERT_TRUE(m->setDataFlashSizeIndex(9));
    }
    // Sets option 1 of each list row. The return value is ignored because a row that depends on
    // another may refuse, and that row then keeps its value.
    for (size_t r = 0; r < m->rows().size(); ++r)
        if (m->rows()[r].kind == RowKind::kBits)
            m->setOption(r, 1);  // a row waiting for another one may refuse
    ConfigWords record;
    m->store(record);

    ConfigWords others = record;
    // Storing a fresh model's defaults over the copy resets this series' part. If the first store
    // wrote only there, the copy now equals a default record.
    MakeConfigModel(GetParam())->store(others);  // this series back to its defaults
    EXPECT_EQ(others, ConfigWords{}) << "store wrote outside its own series";

    auto back = MakeConfigModel(GetParam());
    // Loading must restore the words, and through them each row's text.
    back->load(record);
    EXPECT_EQ(back->words(), m->words());
    for (size_t r = 0; r < m->rows().size(); ++r)
        EXPECT_EQ(back->valueText(r), m->valueText(r)) << m->rows()[r].label;
}

TEST_P(EverySeries, SettingValuesReadBackIntoTheSameWords) {
    auto m = MakeConfigModel(GetParam());
    if (m->dataFlashRule()) {
        // Index 3 gives a base other than the one the store/load round trip uses.
        ASSERT_TRUE(m->setDataFlashSizeIndex(3));
    }
    for (size_t r = 0; r < m->rows().size(); ++r)
        if (m->rows()[r].kind == RowKind::kBits)
            m->setOption(r, 0);
    // Collects settingValues into a key-to-text map, the shape a project file provides.
    std::map<std::string, std::string> file;
    for (const auto& v : m->settingValues())
        file[v.key] = v.value;

    auto back = MakeConfigModel(GetParam());
    // The lookup returns nullopt for an absent key. applySettingValues returns true when every
    // value present was taken.
    EXPECT_TRUE(back->applySettingValues([&](const std::string& key) -> std::optional<std::string> {
        auto it = file.find(key);
        return it == file.end() ? std::nullopt : std::optional<std::string>(it->second);
    }));
    EXPECT_EQ(back->words(), m->words());
}

INSTANTIATE_TEST_SUITE_P(All, EverySeries, ::testing::ValuesIn(kAllConfigSeries),
                         [](const auto& info) {
                             return std::string(ConfigSeriesName(info.param));
                         });

TEST(U803Record, StoresIndexesUnderTheirKeysAndTheDataFlashValues) {
    auto m = MakeConfigModel(ConfigSeries::kU803);
    // findRow returns an optional that is dereferenced directly, so these labels must exist.
    ASSERT_TRUE(m->setValueText(*m->findRow("Brown Out Detection Voltage"), "2.2V"));
    ASSERT_TRUE(m->setValueText(*m->findRow("Security Lock"), "Yes"));
    ASSERT_TRUE(m->setValueText(*m->findRow("Data Flash Size"), "4.5 KByte"));
    ConfigWords record;
    m->store(record);
    // 2.2V is index 4 in the four-bit field at bits 22–25, and Yes for the lock is index 0 at bit
    // 1. CONFIG0 is therefore all ones with bit 1 clear and bits 22–25 at 0100, which is
    // 0xFD3FFFFD. DFEN stays 1 because choosing a size does not set it.
    const U803ConfigWords& r = record.U803;
    EXPECT_EQ(r.CBOV, 4u);
    EXPECT_EQ(r.LOCK, 0u);
    EXPECT_EQ(r.DFEN, 1u);
    EXPECT_EQ(r.Config0, 0xFD3FFFFDu);
    EXPECT_EQ(r.Config1, 0xEE00u);
    EXPECT_EQ(r.DataFlashAddress, 0xEE00u);
    EXPECT_DOUBLE_EQ(r.DataFlashSize, 4.5);

    // Vector equality also checks order: the indexes come first, then the Data Flash address and
    // size, then both words.
    const std::vector<ConfigSetting> expected = {
        {"DFEN", "1"},
        {"LOCK", "0"},
        {"CBS", "1"},
        {"CBODEN", "1"},
        {"CBORST", "1"},
        {"CBOV", "4"},
        {"CBHYS", "1"},
        {"CLVR", "1"},
        {"DataFlashAddress", "0x0000EE00"},
        {"DataFlashSize", "4.5"},
        {"CONFIG0", "0xFD3FFFFD"},
        {"CONFIG1", "0x0000EE00"},
    };
    EXPECT_EQ(m->settingValues(), expected);
}

// The words are what gets programmed; indexes stored beside them follow them.
TEST(U803Record, LoadTakesTheWordsAndStoreRewritesStaleIndexes) {
    // The record's word says index 0 while its CBOV says 15. Load goes by the word, so the voltage
    // shows index 0, which is 1.8V.
    ConfigWords record;
    record.U803.Config0 = 0x00000000;  // every setting at option 0
    record.U803.CBOV = 15;             // stale
    auto m = MakeConfigModel(ConfigSeries::kU803);
    m->load(record);
    EXPECT_EQ(m->valueText(*m->findRow("Brown Out Detection Voltage")), "1.8V");
    // Store recomputes each index from the words, overwriting the stale 15 and setting CLVR to 0
    // as well.
    m->store(record);
    EXPECT_EQ(record.U803.CBOV, 0u);
    EXPECT_EQ(record.U803.CLVR, 0u);
}

TEST(U805M398Record, PatternThatShowsNoOptionKeepsTheStoredIndex) {
    ConfigWords record;
    record.U805M398.Config0 = 0xFAFFFFFF;  // CFOSC bits 010
    record.U805M398.CFOSC = 0;
    auto m = MakeConfigModel(ConfigSeries::kU805M398);
    m->load(record);
    // Pattern 010 matches neither the 001 nor the 111 option of this row, so it shows empty text.
    EXPECT_EQ(m->valueText(*m->findRow("Power-on Clock Source")), "");
    m->store(record);
    // With no index to derive, store keeps the CFOSC already in the record and leaves the word as
    // loaded.
    EXPECT_EQ(record.U805M398.CFOSC, 0u);
    EXPECT_EQ(record.U805M398.Config0, 0xFAFFFFFFu);
    for (const auto& v : m->settingValues())
        EXPECT_NE(v.key, "CFOSC") << "no index to save for an unknown pattern";
}

using Values = std::map<std::string, std::string>;

// Adapts a map to the callback shape that applySettingValues takes.
std::optional<std::string> Lookup(const Values& v, const std::string& key) {
    auto it = v.find(key);
    return it == v.end() ? std::nullopt : std::optional<std::string>(it->second);
}

struct ApplyCase {
    const char* name;
    Values values;
    // Expected return of applySettingValues. It is false once any value is skipped, yet the other
    // values still apply.
    bool valid;
    uint32_t config0;
    uint32_t config1;
};

std::ostream& operator<<(std::ostream& os, const ApplyCase& c) {
    return os << c.name;
}

// A fresh U803 starts at 0xFFFFFFFF and 0x10000, and CONFIG0/CONFIG1 win over indexes and the
// base. CBOV 16 does not fit the four-bit field (0–15), so it is skipped while LOCK 0 still clears
// bit 1, giving 0xFFFFFFFD. A nine-digit word exceeds 32 bits and is skipped too.
const ApplyCase kApply[] = {
    {"IndexesAloneSetTheirBits", {{"CBOV", "4"}, {"LOCK", "0"}}, true, 0xFD3FFFFD, 0x10000},
    {"WordsWinOverIndexes", {{"CBOV", "4"}, {"CONFIG0", "0x12345678"}}, true, 0x12345678, 0x10000},
    {"BaseAloneSetsConfig1", {{"DataFlashAddress", "0xEE00"}}, true, 0xFFFFFFFF, 0xEE00},
    {"Config1WinsOverBase",
     {{"DataFlashAddress", "0xEE00"}, {"CONFIG1", "0xF000"}},
     true,
     0xFFFFFFFF,
     0xF000},
    {"IndexOutOfRangeIsSkipped", {{"CBOV", "16"}, {"LOCK", "0"}}, false, 0xFFFFFFFD, 0x10000},
    {"TextIsSkipped", {{"CBOV", "high"}, {"CONFIG1", "0xF000"}}, false, 0xFFFFFFFF, 0xF000},
    {"WordTooWideIsSkipped", {{"CONFIG0", "0x123456789"}}, false, 0xFFFFFFFF, 0x10000},
    {"NothingStoredChangesNothing", {}, true, 0xFFFFFFFF, 0x10000},
};

class U803Apply : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(U803Apply, ReadsValuesBack) {
    const ApplyCase& c = GetParam();
    auto m = MakeConfigModel(ConfigSeries::kU803);
    EXPECT_EQ(m->applySettingValues([&](const std::string& k) { return Lookup(c.values, k); }),
              c.valid);
    EXPECT_EQ(m->word(0), c.config0);
    EXPECT_EQ(m->word(1), c.config1);
}

INSTANTIATE_TEST_SUITE_P(Values, U803Apply, ::testing::ValuesIn(kApply),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- series by chip and by name ----

struct ChipSeries {
    uint32_t seriesEnum;
    // An empty string marks a chip for which no editor exists.
    const char* series;  // "" for none
};

std::ostream& operator<<(std::ostream& os, const ChipSeries& c) {
    // Prints the chip value in hex so a failure line identifies the case.
    return os << "0x" << std::hex << c.seriesEnum;
}

// Chip values paired with the series whose model MakeConfigModelForChip must return; entries with
// "" must return nullptr.
const ChipSeries kChips[] = {
    {0x00100001, "P27333"},   {0x00100006, "P27333"},   {0x00400001, "U803"},
    {0x00400002, "U803"},     {0x00500001, "U803"},     {0x00500002, "U803"},
    {0x00500003, "U803"},     {0x00800001, "U803"},     {0x00800002, "U803"},
    {0x00200001, "U805M398"}, {0x00200002, "U805"},     {0x00600001, "U808"},
    {0x00900001, "U812"},     {0x00900004, "U812"},     {0x00900006, "UZWOTP"},
    {0x00900005, ""},         {0x00900003 + 0x100, ""}, {0x00500004, ""},
    {0x00FFFFFF, ""},         {0x00000000, ""},
};

class ChipSeriesTest : public ::testing::TestWithParam<ChipSeries> {};

TEST_P(ChipSeriesTest, PicksTheEditorOfTheFamily) {
    const ChipSeries& c = GetParam();
    auto m = MakeConfigModelForChip(c.seriesEnum);
    // An unsupported chip yields no model at all, not a default one.
    if (std::string(c.series).empty()) {
        EXPECT_EQ(m, nullptr);
        return;
    }
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->name(), c.series);
}

INSTANTIATE_TEST_SUITE_P(Chips, ChipSeriesTest, ::testing::ValuesIn(kChips), [](const auto& info) {
    // "x", eight hex digits and the terminator fit in 16 bytes.
    char name[16];
    snprintf(name, sizeof name, "x%08X", info.param.seriesEnum);
    return std::string(name);
});

TEST(SeriesNames, EveryNameGivesItsSeriesAndNothingElseMatches) {
    for (ConfigSeries s : kAllConfigSeries) {
        // Name and enum convert both ways for every series.
        EXPECT_EQ(ConfigSeriesFromName(ConfigSeriesName(s)), s);
        EXPECT_EQ(MakeConfigModel(ConfigSeriesName(s))->series(), s);
    }
    // Matching is exact, so a different case, an added suffix or an empty name gives no model.
    EXPECT_EQ(MakeConfigModel("u803"), nullptr);
    EXPECT_EQ(MakeConfigModel("U803 Series"), nullptr);
    EXPECT_EQ(MakeConfigModel(""), nullptr);
}

// ---- words from the console ----

TEST(ConsoleWords, U803FamilyTakesConfig0AndConfig1AsBaseToo) {
    ConfigWords record;
    // For this family the second word is CONFIG1 and is also copied to DataFlashAddress. The size
    // follows from it: 0x10000 − 0xEE00 = 0x1200, which is 4.5 KiB.
    ASSERT_TRUE(AssignConsoleWords(record, 0x00500001, 0xFD3FFFFC, 0xEE00));
    EXPECT_EQ(record.U803.Config0, 0xFD3FFFFCu);
    EXPECT_EQ(record.U803.Config1, 0xEE00u);
    EXPECT_EQ(record.U803.DataFlashAddress, 0xEE00u);
    EXPECT_DOUBLE_EQ(record.U803.DataFlashSize, 4.5);
    // Indexes are derived from CONFIG0. Bits 22–25 of 0xFD3FFFFC are 0100, which is index 4, and
    // bit 0 is clear, which gives DFEN 0.
    EXPECT_EQ(record.U803.CBOV, 4u);
    EXPECT_EQ(record.U803.DFEN, 0u);
    ConfigWords untouched = record;
    // Clearing the U803 part must leave a default record, proving nothing else was written.
    untouched.U803 = {};
    EXPECT_EQ(untouched, ConfigWords{});
}

TEST(ConsoleWords, SingleWordFamiliesTakeConfig0Only) {
    ConfigWords record;
    // Single-word families ignore the second word passed in.
    ASSERT_TRUE(AssignConsoleWords(record, 0x00200001, 0x01FFFFFF, 0x1234));
    ASSERT_TRUE(AssignConsoleWords(record, 0x00200002, 0x7FFFFFFF, 0x1234));
    EXPECT_EQ(record.U805M398.Config0, 0x01FFFFFFu);
    EXPECT_EQ(record.U805M398.CFOSC, 0u);  // bits 001: the crystal
    EXPECT_EQ(record.U805.Config0, 0x7FFFFFFFu);
    // Bit 31 is clear in 0x7FFFFFFF, which gives CWDTEN 0.
    EXPECT_EQ(record.U805.CWDTEN, 0u);
    EXPECT_EQ(record.U803, U803ConfigWords{});
}

TEST(ConsoleWords, PairsAndGroupsOfTheOtherFamilies) {
    ConfigWords record;
    // P27333 takes both words and mirrors CONFIG1 into the base field.
    ASSERT_TRUE(AssignConsoleWords(record, 0x00100006, 0x11111111, 0xF000));
    ASSERT_TRUE(AssignConsoleWords(record, 0x00600001, 0x22222222, 0xFFFFFFFF));
    EXPECT_EQ(record.P27333.Config0, 0x11111111u);
    EXPECT_EQ(record.P27333.Config1, 0xF000u);
    EXPECT_EQ(record.P27333.DataFlashAddress, 0xF000u);
    EXPECT_EQ(record.U808.Config0, 0x22222222u);
    // Console words are not clipped. U808 keeps 0xFFFFFFFF as its base, and a base above the top
    // reads as size 0.
    EXPECT_EQ(record.U808.Config1, 0xFFFFFFFFu) << "programmed as given";
    EXPECT_EQ(record.U808.DataFlashAddress, 0xFFFFFFFFu);
    EXPECT_DOUBLE_EQ(record.U808.DataFlashSize, 0.0);
}

TEST(ConsoleWords, OtherFamiliesReceiveNothing) {
    // Series with no console words return false and leave the record at its defaults.
    for (uint32_t series : {0x00900001u, 0x00900006u, 0x00900003u, 0x00FFFFFFu}) {
        ConfigWords record;
        EXPECT_FALSE(AssignConsoleWords(record, series, 0, 0)) << std::hex << series;
        EXPECT_EQ(record, ConfigWords{});
    }
}

}  // namespace
}  // namespace bw
