// The Data Flash base/size rule of the series whose CONFIG1 is the Data
// Flash base address: sizes chosen, bases typed, clipping and display.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "config/cfgword/ConfigModelFactory.h"

namespace bw {
namespace {

// Turns every character that is not a letter or digit into an underscore so the text can serve as
// a test name; "U803_4.5 KByte" becomes "U803_4_5_KByte".
std::string Name(std::string text) {
    for (char& c : text)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return text;
}

// Returns the index of the first row of the given kind. When there is none, it records a non-fatal
// failure and returns rows().size(), one past the last row, which the model's setters refuse
// instead of acting on another row.
size_t RowOf(const ConfigSeriesModel& m, RowKind kind) {
    for (size_t r = 0; r < m.rows().size(); ++r)
        if (m.rows()[r].kind == kind)
            return r;
    ADD_FAILURE() << m.name() << " has no Data Flash row";
    return m.rows().size();
}

// ---- choosing a size ----

struct SizeCase {
    const char* series;
    // Option text of the size row, spelled exactly as that series lists it.
    const char* size;
    // Expected base, which is the top 0x10000 minus the chosen size.
    uint32_t base;
    // CONFIG1 as wordText prints it, with eight hex digits.
    const char* config1;
    // The base row's own text, which uses five hex digits.
    const char* baseText;
};

std::ostream& operator<<(std::ostream& os, const SizeCase& c) {
    return os << c.series << " size " << c.size;
}

// Each base is 0x10000 minus the size in bytes. For example, 4.5 KByte is 4.5 × 1024 = 0x1200, and
// 0x10000 − 0x1200 = 0xEE00. A size of 0 leaves the base at the top, and 64 KByte brings it down
// to 0.
const SizeCase kSizes[] = {
    {"U803", "4.5 KByte", 0xEE00, "0x0000EE00", "0x0EE00"},
    {"U803", "0.0 KByte", 0x10000, "0x00010000", "0x10000"},
    {"U803", "0.5 KByte", 0xFE00, "0x0000FE00", "0x0FE00"},
    {"U803", "64.0 KByte", 0x0, "0x00000000", "0x00000"},
    {"P27333", "4.5 KByte", 0xEE00, "0x0000EE00", "0x0EE00"},
    {"P27333", "32.0 KByte", 0x8000, "0x00008000", "0x08000"},
    {"U808", "4 KByte", 0xF000, "0x0000F000", "0x0F000"},
    {"U808", "0 KByte", 0x10000, "0x00010000", "0x10000"},
    {"U808", "64 KByte", 0x0, "0x00000000", "0x00000"},
};

class SizeChoice : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeChoice, SetsTheBaseToTheTopMinusTheSize) {
    const SizeCase& c = GetParam();
    auto m = MakeConfigModel(c.series);
    ASSERT_NE(m, nullptr);
    // CONFIG1 starts at 0x4000, which no case expects, so every case must write it. CONFIG0 holds
    // a pattern that would show any stray write.
    ASSERT_TRUE(m->setWords({0x12345678, 0x4000}));
    const size_t row = RowOf(*m, RowKind::kDataFlashSize);
    ASSERT_TRUE(m->setValueText(row, c.size));
    EXPECT_EQ(m->dataFlashBase(), c.base);
    // The base is read back as word 1, so choosing a size must rewrite CONFIG1 itself.
    EXPECT_EQ(m->word(1), c.base);
    EXPECT_EQ(m->wordText(1), c.config1);
    EXPECT_EQ(m->word(0), 0x12345678u) << "CONFIG0 must not move";
    // The base row's text follows the size choice even though that row is never set directly.
    EXPECT_EQ(m->valueText(RowOf(*m, RowKind::kDataFlashBase)), c.baseText);
    EXPECT_EQ(m->valueText(row), c.size);
}

INSTANTIATE_TEST_SUITE_P(DataFlash, SizeChoice, ::testing::ValuesIn(kSizes), [](const auto& info) {
    return Name(std::string(info.param.series) + "_" + info.param.size);
});

// ---- typing a base ----

struct BaseCase {
    const char* name;
    const char* series;
    const char* typed;
    bool accepted;
    uint32_t base;  // after typing (unchanged 0x8000 when refused)
    const char* size;
};

std::ostream& operator<<(std::ostream& os, const BaseCase& c) {
    return os << c.name;
}

// Every case starts from base 0x8000, which is 32 KByte. A typed value above 0x10000 is clipped to
// it. A base between steps keeps its exact value while the size rounds down: on U803, 0x10000 −
// 0xEF00 = 0x1100 is 4.25 KiB, shown as 4.0 KByte; on U808, 0xEE00 is 4.5 KiB, shown as 4 KByte.
const BaseCase kBases[] = {
    {"U803_above_the_top_is_clipped", "U803", "0x10001", true, 0x10000, "0.0 KByte"},
    {"U803_far_above_is_clipped", "U803", "FFFFFFFFFFFF", true, 0x10000, "0.0 KByte"},
    {"U803_at_the_top", "U803", "10000", true, 0x10000, "0.0 KByte"},
    {"U803_a_step_gives_its_size", "U803", "0xEE00", true, 0xEE00, "4.5 KByte"},
    {"U803_between_steps_rounds_the_size_down", "U803", "0xEF00", true, 0xEF00, "4.0 KByte"},
    {"U803_lower_case_and_blanks", "U803", "  0xee00 ", true, 0xEE00, "4.5 KByte"},
    {"U803_zero_is_the_whole_area", "U803", "0", true, 0, "64.0 KByte"},
    {"U803_not_hex_is_refused", "U803", "0xEG00", false, 0x8000, "32.0 KByte"},
    {"U803_empty_is_refused", "U803", "", false, 0x8000, "32.0 KByte"},
    {"U803_bare_prefix_is_refused", "U803", "0x", false, 0x8000, "32.0 KByte"},
    {"U803_negative_is_refused", "U803", "-100", false, 0x8000, "32.0 KByte"},
    {"P27333_above_the_top_is_clipped", "P27333", "0x20000", true, 0x10000, "0.0 KByte"},
    {"U808_between_steps_rounds_down", "U808", "0xEE00", true, 0xEE00, "4 KByte"},
    {"U808_above_the_top_is_clipped", "U808", "0x10400", true, 0x10000, "0 KByte"},
};

class BaseTyping : public ::testing::TestWithParam<BaseCase> {};

TEST_P(BaseTyping, ClipsAndSetsTheSize) {
    const BaseCase& c = GetParam();
    auto m = MakeConfigModel(c.series);
    ASSERT_TRUE(m->setWords({0xFFFFFFFF, 0x8000}));
    const size_t row = RowOf(*m, RowKind::kDataFlashBase);
    // Refused text must leave the base and both words as they were, which the 0x8000 entries then
    // confirm.
    EXPECT_EQ(m->setValueText(row, c.typed), c.accepted);
    EXPECT_EQ(m->dataFlashBase(), c.base);
    EXPECT_EQ(m->word(1), c.base) << "CONFIG1 always equals the base";
    EXPECT_EQ(m->valueText(RowOf(*m, RowKind::kDataFlashSize)), c.size);
    // CONFIG0 starts at all ones, so any bit cleared by a base edit would show here.
    EXPECT_EQ(m->word(0), 0xFFFFFFFFu);
}

INSTANTIATE_TEST_SUITE_P(DataFlash, BaseTyping, ::testing::ValuesIn(kBases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the rule itself ----

TEST(DataFlashRule, HalfKiBStepsOfferEveryHalfKiBUpToTheTop) {
    // U803 offers sizes in half-KiB steps from 0 to 64 KiB: 64 / 0.5 + 1 = 129 entries, and index
    // 9 is 4.5 KByte.
    auto m = MakeConfigModel(ConfigSeries::kU803);
    const auto sizes = m->optionTexts(RowOf(*m, RowKind::kDataFlashSize));
    ASSERT_EQ(sizes.size(), 129u);
    EXPECT_EQ(sizes[0], "0.0 KByte");
    EXPECT_EQ(sizes[1], "0.5 KByte");
    EXPECT_EQ(sizes[9], "4.5 KByte");
    EXPECT_EQ(sizes[128], "64.0 KByte");
    // The base is typed free-form, so its row offers no list.
    EXPECT_TRUE(m->optionTexts(RowOf(*m, RowKind::kDataFlashBase)).empty());
}

TEST(DataFlashRule, WholeKiBStepsForTheU808) {
    auto m = MakeConfigModel(ConfigSeries::kU808);
    const auto sizes = m->optionTexts(RowOf(*m, RowKind::kDataFlashSize));
    // Whole-KiB steps from 0 to 64 give 64 + 1 = 65 entries.
    ASSERT_EQ(sizes.size(), 65u);
    EXPECT_EQ(sizes[0], "0 KByte");
    EXPECT_EQ(sizes[1], "1 KByte");
    EXPECT_EQ(sizes[64], "64 KByte");
}

// ParseHex returns an optional 64-bit value, so a base above 32 bits survives until the row clips
// it.
TEST(DataFlashRule, ParseHexSaturatesInsteadOfWrapping) {
    // 0x100000000 would wrap to 0 (the whole area) if it were cut to 32 bits.
    EXPECT_EQ(DataFlashRule::ParseHex("100000000"), 0x100000000ull);
    // Twenty F digits would overflow 64 bits; the result is held at 0xFFFFFFFFF instead.
    EXPECT_EQ(DataFlashRule::ParseHex("FFFFFFFFFFFFFFFFFFFF"), 0xFFFFFFFFFull);
    EXPECT_EQ(DataFlashRule::ParseHex("0X1f"), 0x1Fu);
    // A blank between digits makes the whole text invalid.
    EXPECT_FALSE(DataFlashRule::ParseHex("1 2").has_value());
    auto m = MakeConfigModel(ConfigSeries::kU803);
    // Typed through the row, the parsed value lies above the top and is clipped to 0x10000.
    ASSERT_TRUE(m->setValueText(RowOf(*m, RowKind::kDataFlashBase), "100000000"));
    EXPECT_EQ(m->dataFlashBase(), 0x10000u);
}

TEST(DataFlashRule, SizeIndexOutOfRangeIsRefused) {
    auto m = MakeConfigModel(ConfigSeries::kU803);
    // Index 9 of the 129 half-KiB steps is 4.5 KiB, which gives base 0xEE00. Index 129 is one past
    // the last entry, so it is refused and the base stays put.
    ASSERT_TRUE(m->setDataFlashSizeIndex(9));
    EXPECT_FALSE(m->setDataFlashSizeIndex(129));
    EXPECT_EQ(m->dataFlashBase(), 0xEE00u);
    EXPECT_DOUBLE_EQ(m->dataFlashSizeKiB(), 4.5);
}

// Words set from outside (console, project file) are programmed as asked;
// only typing in the editor clips.
TEST(DataFlashRule, WordsSetFromOutsideAreKeptExactly) {
    auto m = MakeConfigModel(ConfigSeries::kU803);
    // setWords bypasses clipping, so 0xFFFFFFFF stays the base; any base at or above the top reads
    // as size 0.
    ASSERT_TRUE(m->setWords({0xFFFFFFFF, 0xFFFFFFFF}));
    EXPECT_EQ(m->dataFlashBase(), 0xFFFFFFFFu);
    EXPECT_EQ(m->wordText(1), "0xFFFFFFFF");
    EXPECT_EQ(m->valueText(RowOf(*m, RowKind::kDataFlashSize)), "0.0 KByte");
    EXPECT_DOUBLE_EQ(m->dataFlashSizeKiB(), 0.0);
}

TEST(DataFlashRule, SeriesWithoutDataFlashHaveNoRule) {
    // For these four series the rule is null, both setters refuse, and the base reads 0.
    for (ConfigSeries s : {ConfigSeries::kU805, ConfigSeries::kU805M398, ConfigSeries::kU812,
                           ConfigSeries::kUzwOtp}) {
        auto m = MakeConfigModel(s);
        EXPECT_EQ(m->dataFlashRule(), nullptr) << m->name();
        EXPECT_FALSE(m->setDataFlashBase(0x8000)) << m->name();
        EXPECT_FALSE(m->setDataFlashSizeIndex(1)) << m->name();
        EXPECT_EQ(m->dataFlashBase(), 0u);
    }
}

TEST(DataFlashRule, NotEditableRefusesBaseAndSize) {
    auto m = MakeConfigModel(ConfigSeries::kP27333);
    m->setEditable(false);
    // With editing off, direct setters and typed text are all refused, and the fresh base 0x10000
    // stays.
    EXPECT_FALSE(m->setDataFlashBase(0x8000));
    EXPECT_FALSE(m->setDataFlashSizeIndex(1));
    EXPECT_FALSE(m->setValueText(RowOf(*m, RowKind::kDataFlashBase), "0x8000"));
    EXPECT_EQ(m->dataFlashBase(), 0x10000u);
}

}  // namespace
}  // namespace bw
