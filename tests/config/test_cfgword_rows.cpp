// The list settings of every series: which bits an option writes, which
// option a word shows, and that a setting never touches bits it does not own.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "config/cfgword/ConfigModelFactory.h"

namespace bw {

// Failure lines name the series instead of printing its bytes.
void PrintTo(ConfigSeries series, std::ostream* os) {
    *os << ConfigSeriesName(series);
}

namespace {

// Wraps MakeConfigModel with a non-fatal check so a failed lookup names the series. The caller
// still receives the null pointer.
std::unique_ptr<ConfigSeriesModel> Model(const std::string& series) {
    auto m = MakeConfigModel(series);
    EXPECT_NE(m, nullptr) << series;
    return m;
}

// Replaces every non-alphanumeric character with an underscore so the text can serve as a test
// name.
std::string Name(std::string text) {
    for (char& c : text)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return text;
}

// ---- choosing an option: the word before and after ----

struct Choice {
    const char* series;
    // Row label, matched by findRow exactly as written.
    const char* row;
    const char* option;
    // Words loaded with setWords before the choice, one entry per word of the series.
    std::vector<uint32_t> before;
    // Words expected afterwards, compared whole, so a write outside the row's bits fails the case.
    std::vector<uint32_t> after;
};

std::ostream& operator<<(std::ostream& os, const Choice& c) {
    return os << c.series << " \"" << c.row << "\" = \"" << c.option << "\"";
}

// Each case loads its starting words, chooses one option, and expects the resulting words. For
// example, U803 2.2V from 0xFFFFFFFF writes index 4 (0100) into bits 22–25, giving 0xFD3FFFFF.
// From 0, the same choice sets only bit 24, giving 0x01000000. Starting from both all ones and all
// zeros shows that a row both sets and clears its own bits.
const Choice kChoices[] = {
    // U803: the bits hold the option index; "Yes" is 0.
    {"U803", "Data Flash Enable", "Yes", {0xFFFFFFFF, 0x10000}, {0xFFFFFFFE, 0x10000}},
    {"U803", "Security Lock", "Yes", {0xFFFFFFFF, 0x10000}, {0xFFFFFFFD, 0x10000}},
    {"U803", "Chip Boot Selection", "LDROM", {0xFFFFFFFF, 0x10000}, {0xFFFFFF7F, 0x10000}},
    {"U803", "Brown Out Detection Enable", "Yes", {0xFFFFFFFF, 0}, {0xFFEFFFFF, 0}},
    {"U803", "Brown Out Detection Reset", "Yes", {0xFFFFFFFF, 0}, {0xFFDFFFFF, 0}},
    {"U803", "Brown Out Detection Voltage", "2.2V", {0xFFFFFFFF, 0}, {0xFD3FFFFF, 0}},
    {"U803", "Brown Out Detection Voltage", "2.2V", {0x00000000, 0}, {0x01000000, 0}},
    {"U803", "Brown Out Detection Voltage", "1.8V", {0xFFFFFFFF, 0}, {0xFC3FFFFF, 0}},
    {"U803", "Brown Out Detection Voltage", "4.6V", {0, 0}, {0x03C00000, 0}},
    {"U803", "Brown Out Detection Hysteresis", "OFF", {0xFFFFFFFF, 0}, {0xFBFFFFFF, 0}},
    {"U803", "Low Voltage Reset Enable", "Yes", {0xFFFFFFFF, 0}, {0xF7FFFFFF, 0}},
    {"U803", "Low Voltage Reset Enable", "No", {0, 0}, {0x08000000, 0}},
    // P27333: CWDTEN spans bits 3, 4 and 31 and moves as one.
    {"P27333", "Data Flash Enable Bit", "Data Flash Enabled", {0xFFFFFFFF, 0}, {0xFFFFFFFE, 0}},
    {"P27333",
     "Security Lock Control",
     "Flash memory content is locked",
     {0xFFFFFFFF, 0},
     {0xFFFFFFFD, 0}},
    {"P27333",
     "Security Lock Control 2",
     "ICE interface is disabled",
     {0xFFFFFFFF, 0},
     {0xFFFFFFFB, 0}},
    {"P27333",
     "Watchdog Timer Hardware Enable Bit",
     "WDT hardware enable function is active",
     {0xFFFFFFFF, 0},
     {0x7FFFFFE7, 0}},
    {"P27333",
     "Watchdog Timer Hardware Enable Bit",
     "WDT hardware enable function is inactive",
     {0x00000000, 0},
     {0x80000018, 0}},
    {"P27333",
     "Watchdog Timer Hardware Enable Bit",
     "WDT hardware enable function is inactive",
     {0x00000008, 0},
     {0x80000018, 0}},
    {"P27333",
     "Chip Booting Selection",
     "Boot from LDROM with IAP mode",
     {0xFFFFFFFF, 0},
     {0xFFFFFF3F, 0}},
    {"P27333", "Chip Booting Selection", "Boot from APROM with IAP mode", {0, 0}, {0x80, 0}},
    {"P27333",
     "I/O Initial State Selection",
     "All GPIO set as Quasi-bidirectional mode",
     {0xFFFFFFFF, 0},
     {0xFFFFFBFF, 0}},
    {"P27333", "Initial State of GPA8 Selection", "GPA8 follows CIOINI", {0, 0}, {0x800, 0}},
    {"P27333",
     "Brown-Out Detector Enable Bit",
     "Brown-out detect Enabled after powered on",
     {0xFFFFFFFF, 0},
     {0xFFF7FFFF, 0}},
    {"P27333",
     "Brown-Out Reset Enable Bit",
     "Brown-out reset Disabled after power on",
     {0, 0},
     {0x00100000, 0}},
    {"P27333", "Brown-Out Voltage Selection", "Brown-out voltage is 2.2V", {0, 0}, {0x00600000, 0}},
    {"P27333",
     "Brown-Out Voltage Selection",
     "Brown-out voltage is 1.6V",
     {0xFFFFFFFF, 0},
     {0xFF1FFFFF, 0}},
    {"P27333",
     "CPU Clock Source Selection After Reset",
     "Internal high speed RC oscillator",
     {0, 0},
     {0x04000000, 0}},
    {"P27333",
     "XTAL Multi-Function Select",
     "XTAL pins are configured as GPIO pins",
     {0xFFFFFFFF, 0},
     {0xF7FFFFFF, 0}},
    // U808
    {"U808", "Data Flash Enable", "Yes", {0xFFFFFFFF, 0}, {0xFFFFFFFE, 0}},
    {"U808", "Security Lock", "Yes", {0xFFFFFFFF, 0}, {0xFFFFFFFD, 0}},
    {"U808", "LDROM Control Bit", "Disable", {0xFFFFFFFF, 0}, {0xFFFFFFFB, 0}},
    {"U808", "Configuration Boot Selection", "APROM", {0, 0}, {0x80, 0}},
    {"U808", "Brown Out Detector Enable", "Disable", {0xFFFFFFFF, 0}, {0xFF7FFFFF, 0}},
    // U805
    {"U805", "Security Lock", "Yes", {0xFFFFFFFF}, {0xFFFFFFFD}},
    {"U805", "Protection On 8K Bytes Flash", "Yes", {0xFFFFFFFF}, {0xFFFFFFFB}},
    {"U805", "Fine Timing Control", "Extra 2.5nS delay", {0xFFFFFFFF}, {0xFFFFFFEF}},
    {"U805", "Fine Timing Control", "Extra 5.0nS delay", {0}, {0x10}},
    {"U805", "Coarse Timing Control", "Delayed 3 half SPI0_CLK clock cycle", {0}, {0x80}},
    {"U805", "Coarse Timing Control", "Same as the SPI0_CLK", {0xFFFFFFFF}, {0xFFFFFF3F}},
    {"U805", "Voltage Detector Threshold", "2.7V", {0xFFFFFFFF}, {0xFFDFFFFF}},
    {"U805", "Voltage Detector Enable", "Enable", {0xFFFFFFFF}, {0xFF7FFFFF}},
    {"U805", "Watchdog Enable", "Disable", {0xFFFFFFFF}, {0x7FFFFFFF}},
    // U805M398: the clock source takes the patterns 001 and 111.
    {"U805M398", "Security Lock", "Yes", {0xFFFFFFFF}, {0xFFFFFFFD}},
    {"U805M398", "Voltage Detector Threshold", "3.0V", {0}, {0x00200000}},
    {"U805M398", "Voltage Detector Enable", "Disable", {0}, {0x00800000}},
    {"U805M398",
     "Power-on Clock Source",
     "External 12MHz/6MHz crystal clock",
     {0xFFFFFFFF},
     {0xF9FFFFFF}},
    {"U805M398", "Power-on Clock Source", "External 12MHz/6MHz crystal clock", {0}, {0x01000000}},
    {"U805M398", "Power-on Clock Source", "Internal RC 24MHz oscillator clock", {0}, {0x07000000}},
    {"U805M398", "Clock Filter", "Enable", {0}, {0x10000000}},
    {"U805M398", "Watchdog Enable", "Enable", {0}, {0x80000000}},
    // U812: two bytes; the protection page stores 0 or 3.
    {"U812", "Security Lock (LOCK Bit)", "Lock", {0xFF, 0xFF}, {0xFE, 0xFF}},
    {"U812", "VDD_SPI Power Source", "Not from On-chip LDO33 Output", {0xFF, 0xFF}, {0xF7, 0xFF}},
    {"U812", "Pull-high Resistor", "Pull-High Resistor 1M", {0, 0}, {0x20, 0}},
    {"U812", "Pull-high Resistor", "Pull-Low Resistor 150K", {0xFF, 0xFF}, {0xDF, 0xFF}},
    {"U812", "LVR Enable", "Disable", {0xFF, 0xFF}, {0xBF, 0xFF}},
    {"U812", "WDT Enable", "Disable", {0xFF, 0xFF}, {0x7F, 0xFF}},
    {"U812", "Fcpu", "6.83MHz", {0, 0}, {0, 0x02}},
    {"U812", "Fsys", "10MHz", {0, 0}, {0, 0x04}},
    {"U812", "Fsys", "20MHz", {0xFF, 0xFF}, {0xFF, 0xF3}},
    {"U812", "Protection Page", "512 bytes in total", {0, 0}, {0, 0x30}},
    {"U812", "Protection Page", "Disable", {0xFF, 0xFF}, {0xFF, 0xCF}},
    {"U812", "Protection Page", "Disable", {0, 0x10}, {0, 0x00}},
    // UZW OTP: one option value.
    {"UZWOTP", "Trim System Clock", "8.192 MHz", {0}, {0x40}},
    {"UZWOTP", "Trim System Clock", "6.144 MHz", {0xFFFFFFFF}, {0xFFFFFF3F}},
    {"UZWOTP", "Trim System Clock", "4.096 MHz", {0xFFFFFFFF}, {0xFFFFFF1F}},
    {"UZWOTP", "Watch Dog Timer(WDT)", "Enable", {0}, {0x1}},
    {"UZWOTP", "Input Port Pull-High", "450K ohm", {0}, {0x10}},
    {"UZWOTP", "Input Port Pull-High", "150K ohm", {0xFFFFFFFF}, {0xFFFFFFEF}},
    {"UZWOTP", "Low Voltage Reset(LVR)", "Enable", {0}, {0x4}},
    {"UZWOTP", "LVR level", "Level 2.0V", {0x4}, {0x200C}},
    {"UZWOTP", "LVR level", "Level 2.2V", {0xFFFFFFFF}, {0xFFFFFFF7}},
    {"UZWOTP", "LVR level", "Level 2.7V", {0xFFFFFFFF}, {0xFFFFDFFF}},
};

class ChoiceTest : public ::testing::TestWithParam<Choice> {};

TEST_P(ChoiceTest, WritesItsBitsAndShowsTheChosenOption) {
    const Choice& c = GetParam();
    auto m = Model(c.series);
    // Loading the words first fixes every other bit, so the exact comparison below catches stray
    // writes.
    ASSERT_TRUE(m->setWords(c.before));
    const auto row = m->findRow(c.row);
    ASSERT_TRUE(row) << "no row \"" << c.row << "\"";
    // Choosing by text goes through the same lookup the editor uses.
    ASSERT_TRUE(m->setValueText(*row, c.option));
    EXPECT_EQ(m->words(), c.after);
    // The chosen option must also read back, so encoding and decoding agree for this pattern.
    EXPECT_EQ(m->valueText(*row), c.option);
}

// The case index is appended because some series/row/option triples repeat with different starting
// words, and test names must be unique.
INSTANTIATE_TEST_SUITE_P(AllSeries, ChoiceTest, ::testing::ValuesIn(kChoices),
                         [](const auto& info) {
                             return Name(std::string(info.param.series) + "_" + info.param.row +
                                         "_" + info.param.option) +
                                    "_" + std::to_string(info.index);
                         });

// Every list row of every series has at least one case above, so a label
// typed wrongly in a table cannot go unnoticed.
TEST(ChoiceTable, CoversEveryListRowOfEverySeries) {
    // Collects every (series, row) pair the table exercises.
    std::set<std::pair<std::string, std::string>> covered;
    for (const auto& c : kChoices)
        covered.insert({c.series, c.row});
    for (ConfigSeries s : kAllConfigSeries) {
        auto m = MakeConfigModel(s);
        // Only list rows (kBits) must appear in the table.
        for (const auto& r : m->rows())
            if (r.kind == RowKind::kBits) {
                EXPECT_TRUE(covered.count({std::string(m->name()), r.label}))
                    << m->name() << " \"" << r.label << "\"";
            }
    }
}

// ---- which option a word shows ----

struct Shown {
    const char* series;
    const char* row;
    // Words loaded before the row is read.
    std::vector<uint32_t> words;
    const char* text;  // "" when the bits match no option
};

std::ostream& operator<<(std::ostream& os, const Shown& s) {
    // Prints only the first word.
    return os << s.series << " \"" << s.row << "\" of 0x" << std::hex << s.words[0];
}

// Several patterns can show one option; for instance, Trim System Clock shows 8.192 MHz for both
// 0x40 and 0x60. UZWOTP rows show their "Unknown" option for bits that match nothing, while other
// series show "". The LVR level reads "Unknown" whenever the LVR bit 0x4 is clear. The P27333
// watchdog shows an option only when bits 3, 4 and 31 are all clear or all set.
const Shown kShown[] = {
    {"UZWOTP", "Trim System Clock", {0x00}, "4.096 MHz"},
    {"UZWOTP", "Trim System Clock", {0x20}, "6.144 MHz"},
    {"UZWOTP", "Trim System Clock", {0x40}, "8.192 MHz"},
    {"UZWOTP", "Trim System Clock", {0x60}, "8.192 MHz"},
    {"UZWOTP", "Trim System Clock", {0x80}, "Unknown"},
    {"UZWOTP", "Trim System Clock", {0xE0}, "Unknown"},
    {"UZWOTP", "Watch Dog Timer(WDT)", {0x1}, "Enable"},
    {"UZWOTP", "Input Port Pull-High", {0x00}, "150K ohm"},
    {"UZWOTP", "Input Port Pull-High", {0x10}, "450K ohm"},
    {"UZWOTP", "Low Voltage Reset(LVR)", {0x4}, "Enable"},
    {"UZWOTP", "LVR level", {0x0004}, "Level 2.7V"},
    {"UZWOTP", "LVR level", {0x000C}, "Level 2.7V"},
    {"UZWOTP", "LVR level", {0x200C}, "Level 2.0V"},
    {"UZWOTP", "LVR level", {0x2004}, "Level 2.2V"},
    {"UZWOTP", "LVR level", {0x2008}, "Unknown"},  // LVR off: no level
    {"P27333",
     "Watchdog Timer Hardware Enable Bit",
     {0x80000018, 0},
     "WDT hardware enable function is inactive"},
    {"P27333",
     "Watchdog Timer Hardware Enable Bit",
     {0x00000000, 0},
     "WDT hardware enable function is active"},
    {"P27333", "Watchdog Timer Hardware Enable Bit", {0x80000000, 0}, ""},
    {"P27333", "Watchdog Timer Hardware Enable Bit", {0x7FFFFFFF, 0}, ""},
    {"U805M398", "Power-on Clock Source", {0x01000000}, "External 12MHz/6MHz crystal clock"},
    {"U805M398", "Power-on Clock Source", {0x07000000}, "Internal RC 24MHz oscillator clock"},
    {"U805M398", "Power-on Clock Source", {0x02000000}, ""},
    {"U805M398", "Power-on Clock Source", {0x00000000}, ""},
    {"U812", "Protection Page", {0, 0x10}, ""},
    {"U812", "Protection Page", {0, 0x20}, ""},
    {"U803", "Brown Out Detection Voltage", {0x02000000, 0}, "3.0V"},
    {"U803", "Brown Out Detection Voltage", {0x02400000, 0}, "3.1V"},
};

class ShownTest : public ::testing::TestWithParam<Shown> {};

TEST_P(ShownTest, WordShowsOption) {
    const Shown& s = GetParam();
    auto m = Model(s.series);
    ASSERT_TRUE(m->setWords(s.words));
    const auto row = m->findRow(s.row);
    ASSERT_TRUE(row);
    EXPECT_EQ(m->valueText(*row), s.text);
    // "Unknown" is a real option with an index, so only "" means there is no index.
    EXPECT_EQ(m->optionIndex(*row).has_value(), std::string(s.text) != "");
}

INSTANTIATE_TEST_SUITE_P(AllSeries, ShownTest, ::testing::ValuesIn(kShown), [](const auto& info) {
    return Name(std::string(info.param.series) + "_" + info.param.row) + "_" +
           std::to_string(info.index);
});

// ---- properties over every row, option and series ----

const std::vector<uint32_t> kBaseWords = {0x00000000, 0xFFFFFFFF, 0xA5A5A5A5,
                                          0x5A5A5A5A, 0x12345678, 0x0000EE00};

// Builds n words that alternate w and its complement, cut to 8 bits for byte-wide series. For w =
// 0x12345678 with two 8-bit words, the result is {0x78, 0x87}. Because neighbouring words differ,
// a write to the wrong word becomes visible.
std::vector<uint32_t> Fit(uint32_t w, const ConfigSeriesModel& m, size_t n) {
    const uint32_t mask = m.wordBits() == 8 ? 0xFF : 0xFFFFFFFF;
    std::vector<uint32_t> words;
    for (size_t i = 0; i < n; ++i)
        words.push_back((i % 2 ? ~w : w) & mask);
    return words;
}

class EverySeries : public ::testing::TestWithParam<ConfigSeries> {};

// decode(encode(x)) == x, and nothing outside the row's own bits moves.
TEST_P(EverySeries, ChoosingAnOptionShowsItAndKeepsOtherBits) {
    auto m = MakeConfigModel(GetParam());
    // Every base pattern is combined with every row and every option.
    for (uint32_t base : kBaseWords) {
        for (size_t r = 0; r < m->rows().size(); ++r) {
            const ConfigRow& row = m->rows()[r];
            const auto options = m->optionTexts(r);
            for (size_t o = 0; o < options.size(); ++o) {
                // The words are reloaded before each choice so cases do not build on one another.
                const auto before = Fit(base, *m, m->wordCount());
                ASSERT_TRUE(m->setWords(before));
                // Rows other than list rows are always choosable. A list option needs a write
                // pattern, which UZWOTP's "Unknown" entries lack.
                const bool choosable =
                    row.kind != RowKind::kBits || row.options[o].write.has_value();
                // Read before choosing, because the expected outcome depends on the state the row
                // is in now.
                const bool enabled = m->rowEnabled(r);
                const bool done = m->setOption(r, o);
                SCOPED_TRACE(std::string(m->name()) + " \"" + row.label + "\" = \"" + options[o] +
                             "\" from " + m->wordText(0));
                // A choice succeeds exactly when the option is choosable and the row is enabled.
                ASSERT_EQ(done, choosable && enabled);
                if (!done) {
                    EXPECT_EQ(m->words(), before);
                    continue;
                }
                // After a successful choice the row reads back that same option.
                EXPECT_EQ(m->optionIndex(r), o);
                EXPECT_EQ(m->valueText(r), options[o]);
                for (size_t w = 0; w < m->wordCount(); ++w) {
                    // In the row's own word, every bit outside row.bits must stay. Every other
                    // word must stay whole.
                    const uint32_t outside = w == row.word ? ~row.bits : 0xFFFFFFFF;
                    EXPECT_EQ(m->word(w) & outside, before[w] & outside) << "word " << w;
                }
            }
        }
    }
}

TEST_P(EverySeries, OutOfRangeRowsAndOptionsAreRefused) {
    auto m = MakeConfigModel(GetParam());
    const auto before = m->words();
    const size_t rows = m->rows().size();
    // rows().size() is one past the last row: setters refuse, optionIndex is empty and valueText
    // is "".
    EXPECT_FALSE(m->setOption(rows, 0));
    EXPECT_FALSE(m->setValueText(rows, "Yes"));
    EXPECT_FALSE(m->optionIndex(rows).has_value());
    EXPECT_EQ(m->valueText(rows), "");
    for (size_t r = 0; r < rows; ++r) {
        // For each row, an option index equal to the option count is refused, as is text matching
        // no option. For the base row, that text is not hex.
        EXPECT_FALSE(m->setOption(r, m->optionTexts(r).size())) << m->rows()[r].label;
        EXPECT_FALSE(m->setValueText(r, "no such option")) << m->rows()[r].label;
    }
    // None of these refusals may move a word.
    EXPECT_EQ(m->words(), before);
}

TEST_P(EverySeries, NotEditableRefusesEveryRow) {
    auto m = MakeConfigModel(GetParam());
    const auto before = m->words();
    m->setEditable(false);
    for (size_t r = 0; r < m->rows().size(); ++r) {
        // With editing off, every row is disabled whatever its dependencies.
        EXPECT_FALSE(m->rowEnabled(r));
        for (size_t o = 0; o < m->optionTexts(r).size(); ++o)
            EXPECT_FALSE(m->setOption(r, o));
    }
    EXPECT_EQ(m->words(), before);
    m->setEditable(true);
    // Turning editing back on must re-enable row 0 at least.
    EXPECT_TRUE(m->rowEnabled(0));
}

TEST_P(EverySeries, WordsWiderThanTheSeriesAreRefused) {
    auto m = MakeConfigModel(GetParam());
    const auto before = m->words();
    // A batch one word too long, or an index equal to wordCount, is refused.
    EXPECT_FALSE(m->setWords(std::vector<uint32_t>(m->wordCount() + 1, 0)));
    EXPECT_FALSE(m->setWord(m->wordCount(), 0));
    // Byte-wide series refuse values above 0xFF, whether set singly or in a batch.
    if (m->wordBits() == 8) {
        EXPECT_FALSE(m->setWord(0, 0x100));
        EXPECT_FALSE(m->setWords({0x1FF, 0}));
    }
    // A refused batch must leave every word as it was; no part of it is applied.
    EXPECT_EQ(m->words(), before);
}

INSTANTIATE_TEST_SUITE_P(All, EverySeries, ::testing::ValuesIn(kAllConfigSeries),
                         [](const auto& info) {
                             return std::string(ConfigSeriesName(info.param));
                         });

// ---- single behaviours ----

TEST(U803Rows, EveryYesNoRowAtYesClearsExactlyBits0_1_20_21_27) {
    // For every base pattern, choosing Yes on each U803 row whose options are exactly Yes/No
    // clears bits 0, 1, 20, 21 and 27 and nothing else. CONFIG1 stays at 0x10000.
    for (uint32_t base : kBaseWords) {
        auto m = MakeConfigModel(ConfigSeries::kU803);
        ASSERT_TRUE(m->setWords({base, 0x10000}));
        for (size_t r = 0; r < m->rows().size(); ++r)
            if (m->optionTexts(r) == std::vector<std::string>{"Yes", "No"}) {
                ASSERT_TRUE(m->setValueText(r, "Yes"));
            }
        const uint32_t cleared = (1u << 0) | (1u << 1) | (1u << 20) | (1u << 21) | (1u << 27);
        EXPECT_EQ(m->word(0), base & ~cleared) << std::hex << base;
        EXPECT_EQ(m->word(1), 0x10000u);
    }
}

TEST(U803Rows, ErasedWordsShowTheInitialTexts) {
    // A fresh model holds the erased words 0xFFFFFFFF and 0x10000. A set bit shows "No" on the
    // Yes/No rows, the voltage field 1111 shows 4.6V, and the base at the top shows size 0.
    auto m = MakeConfigModel(ConfigSeries::kU803);
    std::map<std::string, std::string> shown;
    for (size_t r = 0; r < m->rows().size(); ++r)
        shown[m->rows()[r].label] = m->valueText(r);
    EXPECT_EQ(shown["Data Flash Enable"], "No");
    EXPECT_EQ(shown["Security Lock"], "No");
    EXPECT_EQ(shown["Chip Boot Selection"], "APROM");
    EXPECT_EQ(shown["Brown Out Detection Voltage"], "4.6V");
    EXPECT_EQ(shown["Brown Out Detection Hysteresis"], "ON");
    EXPECT_EQ(shown["Low Voltage Reset Enable"], "No");
    EXPECT_EQ(shown["Data Flash Base Address (Hex)"], "0x10000");
    EXPECT_EQ(shown["Data Flash Size"], "0.0 KByte");
    EXPECT_EQ(m->wordText(0), "0xFFFFFFFF");
    EXPECT_EQ(m->wordText(1), "0x00010000");
    // These are U803's column titles; UZWOTP uses the shorter ones checked below.
    EXPECT_EQ(m->propertyColumnTitle(), "Config Property");
    EXPECT_EQ(m->valueColumnTitle(), "Config Value");
}

TEST(UzwOtpRows, UnknownCannotBeChosenAndLevelWaitsForLvr) {
    auto m = MakeConfigModel(ConfigSeries::kUzwOtp);
    EXPECT_EQ(m->propertyColumnTitle(), "Property");
    EXPECT_EQ(m->valueColumnTitle(), "Value");
    for (size_t r = 0; r < m->rows().size(); ++r)
        EXPECT_EQ(m->optionTexts(r).back(), "Unknown") << m->rows()[r].label;

    const size_t level = *m->findRow("LVR level");
    const size_t lvr = *m->findRow("Low Voltage Reset(LVR)");
    // Word 0 leaves the LVR bit clear, so the level row is disabled and refuses choices without
    // touching the word.
    ASSERT_TRUE(m->setWords({0}));
    EXPECT_FALSE(m->rowEnabled(level));
    EXPECT_FALSE(m->setValueText(level, "Level 2.0V"));
    EXPECT_EQ(m->word(0), 0u);
    // "Unknown" has no write pattern, so it is refused even on an enabled row.
    EXPECT_FALSE(m->setValueText(lvr, "Unknown"));

    // Enabling LVR sets bit 2 (0x4). The level bits are still 0, which reads as 2.7V.
    ASSERT_TRUE(m->setValueText(lvr, "Enable"));
    EXPECT_TRUE(m->rowEnabled(level));
    EXPECT_EQ(m->valueText(level), "Level 2.7V");
    ASSERT_TRUE(m->setValueText(level, "Level 2.2V"));
    // Choosing 2.2V sets bit 13 on top of the LVR bit, giving 0x2004.
    EXPECT_EQ(m->word(0), 0x2004u);
    // Switching LVR off keeps the level bits; the level shows again when it is back on.
    ASSERT_TRUE(m->setValueText(lvr, "Disable"));
    EXPECT_EQ(m->valueText(level), "Unknown");
    ASSERT_TRUE(m->setValueText(lvr, "Enable"));
    EXPECT_EQ(m->valueText(level), "Level 2.2V");
}

TEST(U812Rows, BytesAreShownAsTwoHexDigits) {
    auto m = MakeConfigModel(ConfigSeries::kU812);
    // U812 words are bytes, printed with two hex digits.
    ASSERT_TRUE(m->setWords({0x0A, 0xF3}));
    EXPECT_EQ(m->wordText(0), "0x0A");
    EXPECT_EQ(m->wordText(1), "0xF3");
    // An index past the last word gives empty text instead of a value.
    EXPECT_EQ(m->wordText(2), "");
}

}  // namespace
}  // namespace bw
