// Typed access to a property section: the number, boolean and list forms,
// views sharing one file, and enciphered sources deciphered without leaving
// a plain copy behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/EncryptPC1.h"
#include "config/ItemProperty.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// ---------------------------------------------------------------------------
// Number form.

struct NumberCase {
    const char* name;
    const char* text;
    // Kept as int64_t so that the full 32-bit range, up to 0xFFFFFFFF, and the -1 marker both fit
    // without clashing.
    int64_t value;  // -1: not a number
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
std::ostream& operator<<(std::ostream& os, const NumberCase& c) {
    return os << c.name;
}

class NumberForm : public ::testing::TestWithParam<NumberCase> {};

// ToNumber is called without an object, so these cases need no file; the result is compared as a
// 64-bit value so that 0xFFFFFFFF and the -1 "not a number" result stay apart.
TEST_P(NumberForm, ReadsAsExpected) {
    EXPECT_EQ(C_ItemProperty::ToNumber(GetParam().text), GetParam().value)
        << "text '" << GetParam().text << "'";
}

// The cases fix the accepted forms: a 0x or 0X prefix or an h or H suffix for hex, a b or B suffix
// for binary, and bare digits for decimal. For example "1Fh" gives 0x1F = 31 and "101b" gives 4 +
// 0 + 1 = 5. The bound is 32 bits: 4294967295 is read and 4294967296 is not. Leading zeros do not
// count against the bound ("0x000000001F" gives 31). Signs, blanks, trailing text and a prefix
// together with a suffix are all refused.
INSTANTIATE_TEST_SUITE_P(
    Values, NumberForm,
    ::testing::Values(
        NumberCase{"HexPrefixLowerX", "0x1F", 31}, NumberCase{"HexPrefixUpperX", "0X1f", 31},
        NumberCase{"HexSuffixLowerH", "1Fh", 31}, NumberCase{"HexSuffixUpperH", "1fH", 31},
        NumberCase{"BinarySuffix", "101b", 5}, NumberCase{"BinarySuffixUpperB", "101B", 5},
        NumberCase{"Decimal", "12", 12}, NumberCase{"DecimalWithLeadingZeros", "0000000000012", 12},
        NumberCase{"LargestDecimal", "4294967295", 0xFFFFFFFF},
        NumberCase{"LargestHex", "0xFFFFFFFF", 0xFFFFFFFF},
        NumberCase{"HexWithLeadingZerosBeyondEightDigits", "0x000000001F", 31},
        NumberCase{"HexDigitsWithoutPrefixOrSuffixAreNotANumber", "1F", -1},
        NumberCase{"DecimalBeyond32BitsIsNotANumber", "4294967296", -1},
        NumberCase{"HexBeyond32BitsIsNotANumber", "0x100000000", -1},
        NumberCase{"HugeDecimalIsNotANumber", "999999999999999999999999999999", -1},
        NumberCase{"BinaryBeyond32BitsIsNotANumber", "111111111111111111111111111111111b", -1},
        NumberCase{"EmptyIsNotANumber", "", -1}, NumberCase{"PrefixAloneIsNotANumber", "0x", -1},
        NumberCase{"SuffixAloneIsNotANumber", "h", -1},
        NumberCase{"BinaryWithATwoIsNotANumber", "102b", -1},
        NumberCase{"PrefixAndSuffixTogetherAreNotANumber", "0x1Fh", -1},
        NumberCase{"ASignIsNotANumber", "-1", -1}, NumberCase{"InnerBlankIsNotANumber", "1 2", -1},
        NumberCase{"TrailingTextIsNotANumber", "12K", -1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Boolean form.

struct BoolCase {
    const char* name;
    // An empty optional leaves the line out of the file entirely, which is different from writing
    // "Flag = " with an empty value.
    std::optional<std::string> value;  // none: key absent
    bool expected;
};

std::ostream& operator<<(std::ostream& os, const BoolCase& c) {
    return os << c.name;
}

class BoolForm : public ::testing::TestWithParam<BoolCase> {};

TEST_P(BoolForm, ReadsAsExpected) {
    const BoolCase& c = GetParam();
    TempDir dir;
    // The section always holds another key, so it exists even when Flag is left out;
    // "MissingIsFalse" therefore tests an absent key, not an absent section.
    WriteFile(dir / "p.ini", "[S]\nOther = 1\n" + (c.value ? "Flag = " + *c.value + "\n" : ""));
    C_ItemProperty p(dir / "p.ini", "S");
    EXPECT_EQ(p.GetBool("Flag"), c.expected);
}

// Only an absent key, an empty value, "0" and "false" in any letter case read as false. Because
// "00" and "no" read as true, the value is compared as text rather than parsed as a number.
INSTANTIATE_TEST_SUITE_P(Values, BoolForm,
                         ::testing::Values(BoolCase{"MissingIsFalse", std::nullopt, false},
                                           BoolCase{"EmptyIsFalse", "", false},
                                           BoolCase{"ZeroIsFalse", "0", false},
                                           BoolCase{"FalseIsFalse", "FALSE", false},
                                           BoolCase{"FalseInAnyCaseIsFalse", "fAlSe", false},
                                           BoolCase{"OneIsTrue", "1", true},
                                           BoolCase{"TrueIsTrue", "true", true},
                                           BoolCase{"AnyOtherWordIsTrue", "no", true},
                                           BoolCase{"DoubleZeroIsTrue", "00", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// List form, read through a file so that the comment rule applies as well.

struct ListCase {
    const char* name;
    const char* value;
    std::vector<std::string> items;
};

std::ostream& operator<<(std::ostream& os, const ListCase& c) {
    return os << c.name;
}

class ListForm : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListForm, GivesTheItems) {
    TempDir dir;
    // The value goes into the file unchanged, so braces, tabs and semicolons reach the file parser
    // and its comment rule.
    WriteFile(dir / "p.ini", std::string("[S]\nList = ") + GetParam().value + "\n");
    C_ItemProperty p(dir / "p.ini", "S");
    EXPECT_EQ(p.GetStringList("List"), GetParam().items);
}

// The separators are commas, blanks and tabs, and a run of them counts as one separator, so no
// empty items appear. Braces are optional. A semicolon starts a comment that cuts off the rest of
// the line, which is why "C" is lost in "{A, B; C}".
INSTANTIATE_TEST_SUITE_P(
    Values, ListForm,
    ::testing::Values(ListCase{"CommasAndRunsOfBlanksSeparate", "{A,B  C}", {"A", "B", "C"}},
                      ListCase{"CommaAndBlankTogetherSeparateOnce",
                               "{U812H313, U812H333}",
                               {"U812H313", "U812H333"}},
                      ListCase{"TabsSeparate", "{\tA\t,\tB\t}", {"A", "B"}},
                      ListCase{"EmptyBracesHoldNothing", "{}", {}},
                      ListCase{"OnlySeparatorsHoldNothing", "{ ,, \t}", {}},
                      ListCase{"BracesMayBeLeftOut", "A, B", {"A", "B"}},
                      ListCase{"ASemicolonEndsTheListAsAComment", "{A, B; C}", {"A", "B"}},
                      ListCase{"ASingleItem", "{0xFFFFFFFE}", {"0xFFFFFFFE"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ItemProperty, NumberListsConvertEachItemAndKeepPositions) {
    TempDir dir;
    WriteFile(dir / "p.ini",
              "[S]\nCfg = {0xFFFFFFFE, 0xFFFFFFFF}\nMixed = {12, junk, 1Fh, 101b}\n");
    C_ItemProperty p(dir / "p.ini", "S");
    EXPECT_EQ(p.GetNumberList("Cfg"), (std::vector<uint32_t>{0xFFFFFFFE, 0xFFFFFFFF}));
    // An item that is not a number becomes 0xFFFFFFFF in its own place instead of being dropped.
    // Here "junk" at index 1 becomes 0xFFFFFFFF, so the indices still line up with the string
    // list.
    EXPECT_EQ(p.GetNumberList("Mixed"), (std::vector<uint32_t>{12, 0xFFFFFFFF, 31, 5}));
    EXPECT_TRUE(p.GetNumberList("Missing").empty());
}

// Each getter's result for an absent key: an empty string, -1, false and an empty list.
TEST(ItemProperty, AbsentKeysGiveTheEmptyResults) {
    TempDir dir;
    WriteFile(dir / "p.ini", "[S]\nK = 1\n");
    C_ItemProperty p(dir / "p.ini", "S");
    EXPECT_EQ(p.GetString("Nope"), "");
    EXPECT_EQ(p.GetInt("Nope"), -1);
    EXPECT_FALSE(p.GetBool("Nope"));
    EXPECT_TRUE(p.GetStringList("Nope").empty());
    // Shows that the file itself was read, so the empty results above come from the absent key
    // alone.
    EXPECT_EQ(p.GetInt("K"), 1);
}

TEST(ItemProperty, ViewsOfOneFileReachEverySection) {
    TempDir dir;
    std::string path = dir / "p.ini";
    WriteFile(path, "[Family]\nAvailableChips = {A, B}\n[A]\nSize = 0x100\n[B]\nSize = 20h\n");
    // Only this view opens the file on disk; the views built from it below share its parsed
    // contents.
    C_ItemProperty family(path, "Family");
    ASSERT_TRUE(family.IsOpen());
    // Once the file is deleted, the views built below can only succeed by reading the parsed data
    // they share with family.
    fs::remove(path);  // views made later read the parsed file, not the disk
    std::vector<int64_t> sizes;
    for (const auto& name : family.GetStringList("AvailableChips"))
        sizes.push_back(C_ItemProperty(family, name).GetInt("Size"));
    EXPECT_EQ(sizes, (std::vector<int64_t>{256, 32}));

    // The file is open, so IsOpen is true even for a section that does not exist; HasSection is
    // what tells them apart, and the getters give their empty results.
    C_ItemProperty missing(family, "C");
    EXPECT_TRUE(missing.IsOpen());
    EXPECT_FALSE(missing.HasSection());
    EXPECT_EQ(missing.GetString("Size"), "");
}

// ---------------------------------------------------------------------------
// Enciphered and plain sources. TMPDIR points at a private folder for each
// test, so any deciphered copy left behind would be seen.

class PropertySource : public ::testing::Test {
protected:
    // Saves the current TMPDIR so that TearDown can put it back, then points it at this test's own
    // tmp folder.
    void SetUp() override {
        const char* old = std::getenv("TMPDIR");
        // When TMPDIR was unset, oldTmp_ stays empty and TearDown unsets it again rather than
        // writing a value back.
        if (old)
            oldTmp_ = old;
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    void TearDown() override {
        if (oldTmp_)
            ::setenv("TMPDIR", oldTmp_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // Counts the entries at the top level of tmp only; a result of zero means no deciphered copy
    // was left there.
    size_t FilesInTemp() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.path()))
            ++n;
        return n;
    }
    // Writes the source into dir, not tmp, so it never shows up in FilesInTemp.
    std::string Plain() {
        std::string p = dir / "chips.ini";
        WriteFile(p,
                  "[Family]\nAvailableChips = {U812H313, U812H333}\n[U812H313]\nChipPID = "
                  "0x00A3131F\n");
        return p;
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that
    // return void.
    std::string Enciphered(const std::string& password = kStationPassword) {
        std::string out = dir / "ChipProperty.cfg";
        C_EncryptNewPC1 cipher;
        EXPECT_EQ(cipher.EncryptFile(Plain(), out, password), kCipherOk);
        return out;
    }

    // tmp is kept apart from dir so that the sources written by the test are not counted as
    // temporary copies.
    TempDir tmp;
    TempDir dir;

private:
    std::optional<std::string> oldTmp_;
};

TEST_F(PropertySource, APlainSourceIsReadAsItIs) {
    C_ItemProperty p(Plain(), "Family");
    ASSERT_TRUE(p.IsOpen());
    EXPECT_EQ(p.GetStringList("AvailableChips"),
              (std::vector<std::string>{"U812H313", "U812H333"}));
    EXPECT_EQ(FilesInTemp(), 0u);
}

// The result shows that the enciphered container is read, a view built from it reaches another
// section, and no deciphered copy is left in TMPDIR.
TEST_F(PropertySource, AnEncipheredSourceIsDecipheredAndTheCopyRemoved) {
    std::string path = Enciphered();
    C_ItemProperty p(path, "Family");
    ASSERT_TRUE(p.IsOpen()) << p.errorText();
    EXPECT_EQ(p.GetStringList("AvailableChips"),
              (std::vector<std::string>{"U812H313", "U812H333"}));
    EXPECT_EQ(C_ItemProperty(p, "U812H313").GetString("ChipPID"), "0x00A3131F");
    // file().path() reports the enciphered source, so any message names the file the user gave.
    EXPECT_EQ(p.file().path(), path);  // texts name the source, not the copy
    EXPECT_EQ(FilesInTemp(), 0u);
}

// A container made with another password does not open, the error text says why, and the getters
// give empty results.
TEST_F(PropertySource, AContainerForAnotherPasswordIsNotRead) {
    C_ItemProperty p(Enciphered("OTHER123"), "Family");
    EXPECT_FALSE(p.IsOpen());
    EXPECT_NE(p.errorText().find("Unable to decipher"), std::string::npos) << p.errorText();
    EXPECT_TRUE(p.GetStringList("AvailableChips").empty());
    EXPECT_EQ(FilesInTemp(), 0u);
}

TEST_F(PropertySource, ADamagedContainerIsNotRead) {
    std::string path = Enciphered();
    // Cutting the last 5 bytes off damages the container, so it must not open.
    fs::resize_file(path, fs::file_size(path) - 5);
    C_ItemProperty p(path, "Family");
    EXPECT_FALSE(p.IsOpen());
    EXPECT_TRUE(p.GetStringList("AvailableChips").empty());
    EXPECT_EQ(FilesInTemp(), 0u);
}

// A missing file gives a closed view; GetInt falls back to its -1 result.
TEST_F(PropertySource, AMissingSourceGivesAnEmptyView) {
    C_ItemProperty p(dir / "missing.cfg", "Family");
    EXPECT_FALSE(p.IsOpen());
    EXPECT_NE(p.errorText().find("Unable to open ini file!!"), std::string::npos);
    EXPECT_EQ(p.GetInt("AvailableChips"), -1);
}

}  // namespace
}  // namespace bw
