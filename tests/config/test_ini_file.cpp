// The INI reader: line syntax, the line-length limit, look-up errors and their
// texts, and files that cannot be read.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/IniFile.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

using test::TempDir;
using test::WriteFile;

// ---------------------------------------------------------------------------
// Line syntax: one file text, one look-up, the value found (or none).

struct SyntaxCase {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    // An empty optional means the look-up must find nothing; an empty string means the key is
    // stored with an empty value.
    std::optional<std::string> value;
};

// Printing only the case name makes a failing instance report its name rather than a byte dump of
// the whole struct.
std::ostream& operator<<(std::ostream& os, const SyntaxCase& c) {
    return os << c.name;
}

// Each SyntaxCase runs through LooksUpTheExpectedValue on its own: one text parsed, then one
// look-up by section and key.
class IniSyntax : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(IniSyntax, LooksUpTheExpectedValue) {
    const SyntaxCase& c = GetParam();
    C_CUIniFile ini;
    ini.Parse(c.text);
    // Find hands back a pointer into the parsed table, or null when the section or the key is
    // absent.
    const std::string* v = ini.Find(c.section, c.key);
    if (c.value) {
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(*v, *c.value);
    } else {
        // The message is streamed only when the assertion fails, which means v is not null, so *v
        // is never reached for a null pointer.
        EXPECT_EQ(v, nullptr) << "found '" << *v << "'";
    }
}

// The name generator turns each case name into the test name, so names must stay unique and made
// of identifier characters.
INSTANTIATE_TEST_SUITE_P(
    Lines, IniSyntax,
    ::testing::Values(
        SyntaxCase{"SemicolonStartsACommentInsideAValue", "[S]\nKey = a;b\n", "S", "Key", "a"},
        SyntaxCase{"BlanksAndTabsAreTrimmed", "[S]\n \t Key \t=\t value x \t\n", "S", "Key",
                   "value x"},
        SyntaxCase{"TheFirstEqualsSignSplits", "[S]\nK=a=b\n", "S", "K", "a=b"},
        SyntaxCase{"ALaterDuplicateKeyReplacesTheEarlier", "[S]\nK=1\nK=2\n", "S", "K", "2"},
        SyntaxCase{"DuplicateKeysCompareWithoutCase", "[S]\nKey=1\nKEY=2\n", "S", "key", "2"},
        SyntaxCase{"SectionNamesAreTrimmed", "[  Chip A  ]\nK=1\n", "Chip A", "K", "1"},
        SyntaxCase{"LookUpIgnoresLetterCase", "[Family]\nAvailableChips=x\n", "FAMILY",
                   "availablechips", "x"},
        SyntaxCase{"CrLfLineEndsAreAccepted", "[S]\r\nK=v\r\nL=w\r\n", "S", "K", "v"},
        SyntaxCase{"TheLastLineNeedsNoNewline", "[S]\nK=v", "S", "K", "v"},
        SyntaxCase{"AHeaderMayCarryAComment", "[S] ; the family\nK=v\n", "S", "K", "v"},
        SyntaxCase{"AnEmptyValueIsStored", "[S]\nK=\n", "S", "K", ""},
        SyntaxCase{"AValueOfOnlyACommentIsEmpty", "[S]\nK=;nothing\n", "S", "K", ""},
        SyntaxCase{"ALineWithoutEqualsStoresNoKey", "[S]\nJustText\n", "S", "JustText",
                   std::nullopt},
        SyntaxCase{"ACommentedOutPairIsIgnored", "[S]\n;K=v\n", "S", "K", std::nullopt},
        SyntaxCase{"PairsBeforeTheFirstSectionAreDropped", "K=v\n[S]\n", "", "K", std::nullopt},
        SyntaxCase{"AReopenedSectionKeepsItsEarlierPairs", "[S]\nA=1\n[T]\nB=2\n[S]\nC=3\n", "S",
                   "A", "1"},
        SyntaxCase{"AByteOrderMarkIsNotPartOfTheFirstHeader", "\xEF\xBB\xBF[S]\nK=v\n", "S", "K",
                   "v"},
        SyntaxCase{"AHashIsNotAComment", "[S]\n#K=v\n", "S", "#K", "v"},
        SyntaxCase{"ABracketInsideAValueIsKept", "[S]\nK=[x]\n", "S", "K", "[x]"}),
    [](const auto& info) { return std::string(info.param.name); });

// A key that is empty after trimming is not stored, but its section header still creates the
// section.
TEST(IniFile, AnEmptyKeyStoresNothing) {
    C_CUIniFile ini;
    ini.Parse("[S]\n=v\n  = w\n");
    EXPECT_TRUE(ini.HasSection("S"));
    EXPECT_TRUE(ini.Pairs("S").empty());
}

// The "[b]" header reopens "B" because section names compare without case. Its pairs are added to
// B, and "Z=4" replaces the value of "z" where it stands. B therefore ends up as z=4, a=2, m=3,
// and no third section appears.
TEST(IniFile, SectionsAndPairsKeepFileOrder) {
    C_CUIniFile ini;
    ini.Parse("[B]\nz=1\na=2\n[A]\n[b]\nm=3\nZ=4\n");
    EXPECT_EQ(ini.SectionNames(), (std::vector<std::string>{"B", "A"}));
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(ini.Pairs("B"), (std::vector<P>{{"z", "4"}, {"a", "2"}, {"m", "3"}}));
}

// ---------------------------------------------------------------------------
// Line length: 8191 characters are accepted; a longer line is skipped whole,
// and its tail never becomes a line of its own.

std::string PairOfLength(const std::string& key, size_t length) {
    // The whole line, key and "=" included, is exactly length characters. For key "K" and 8191,
    // that is "K=" followed by 8189 'v's.
    std::string line = key + "=";
    line.append(length - line.size(), 'v');
    return line;
}

TEST(IniFileLineLimit, ALineOfTheMaximumLengthIsRead) {
    C_CUIniFile ini;
    // The value holds the maximum minus the two characters of "K=". The CR before the newline does
    // not push the line over the limit.
    ini.Parse("[S]\n" + PairOfLength("K", C_CUIniFile::kMaxLineLength) + "\r\nL=1\n");
    ASSERT_NE(ini.Find("S", "K"), nullptr);
    EXPECT_EQ(ini.Find("S", "K")->size(), C_CUIniFile::kMaxLineLength - 2);
    EXPECT_EQ(ini.skippedLines(), 0u);
}

TEST(IniFileLineLimit, ALongerLineIsSkippedAndTheNextLineRead) {
    C_CUIniFile ini;
    // One character over the limit drops the pair and counts one skipped line. The next line is
    // read normally.
    ini.Parse("[S]\n" + PairOfLength("K", C_CUIniFile::kMaxLineLength + 1) + "\nL=1\n");
    EXPECT_EQ(ini.Find("S", "K"), nullptr);
    ASSERT_NE(ini.Find("S", "L"), nullptr);
    EXPECT_EQ(*ini.Find("S", "L"), "1");
    EXPECT_EQ(ini.skippedLines(), 1u);
}

TEST(IniFileLineLimit, TheTailOfAnOverlongLineIsNotReadAsAPair) {
    TempDir dir;
    // Long enough to cross the reader's block boundaries as well.
    std::string text = "[S]\nLong=" + std::string(200000, 'a') + "Evil=1\n[T]\nK=v";
    WriteFile(dir / "long.ini", text);
    C_CUIniFile ini;
    ASSERT_TRUE(ini.Load(dir / "long.ini"));
    EXPECT_EQ(ini.Find("S", "Long"), nullptr);
    // Section S exists but holds no pair, neither Long nor anything taken from the tail of the
    // line.
    EXPECT_TRUE(ini.Pairs("S").empty());
    EXPECT_EQ(ini.skippedLines(), 1u);
    ASSERT_NE(ini.Find("T", "K"), nullptr);
    EXPECT_EQ(*ini.Find("T", "K"), "v");
}

TEST(IniFileLineLimit, LinesSplitAcrossReadBlocksAreWhole) {
    TempDir dir;
    std::string text = "[S]\n";
    // Twenty thousand short lines make some of them straddle the reader's block boundaries. The
    // spot checks below sample keys spread over the file.
    for (int i = 0; i < 20000; ++i)
        text += "Key" + std::to_string(i) + " = value" + std::to_string(i) + "\n";
    WriteFile(dir / "many.ini", text);
    C_CUIniFile ini;
    ASSERT_TRUE(ini.Load(dir / "many.ini"));
    ASSERT_EQ(ini.Pairs("S").size(), 20000u);
    for (int i : {0, 4095, 4096, 12345, 19999}) {
        const std::string* v = ini.Find("S", "Key" + std::to_string(i));
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(*v, "value" + std::to_string(i));
    }
}

// ---------------------------------------------------------------------------
// Errors and their texts.

TEST(IniFileErrors, LookUpsRecordTheCodeAndTheFilledText) {
    TempDir dir;
    WriteFile(dir / "chips.ini", "[Family]\nAvailableChips = {A}\n");
    C_CUIniFile ini;
    ASSERT_TRUE(ini.Load(dir / "chips.ini"));
    std::string value;

    // A missing section records kErrorSection. Its text names the section and the path passed to
    // Load.
    EXPECT_FALSE(ini.GetValue("Nope", "Key", value));
    EXPECT_EQ(ini.GetLastError(), C_CUIniFile::kErrorSection);
    EXPECT_EQ(ini.GetLastErrorText(),
              "Unable to locate specified section [Nope]\nin file '" + (dir / "chips.ini") + "'");

    EXPECT_FALSE(ini.GetValue("Family", "Missing", value));
    EXPECT_EQ(ini.GetLastError(), C_CUIniFile::kErrorLabel);
    EXPECT_EQ(ini.GetLastErrorText(),
              "Unable to locate specified label 'Missing' of section [Family]\nin file '" +
                  (dir / "chips.ini") + "'");

    // A successful look-up resets the recorded error to kErrorNone.
    EXPECT_TRUE(ini.GetValue("Family", "AvailableChips", value));
    EXPECT_EQ(value, "{A}");
    EXPECT_EQ(ini.GetLastError(), C_CUIniFile::kErrorNone);
    EXPECT_EQ(ini.GetLastErrorText(), "No error.");
}

// Texts 1 to 4 are filled with the section and key of the last look-up. The file part is empty
// because Parse, not Load, built the table. Codes outside 0 to 4 give an empty text.
TEST(IniFileErrors, EveryCodeHasItsText) {
    C_CUIniFile ini;
    ini.Parse("[S]\n");
    std::string value;
    ini.GetValue("S", "Key", value);  // records section S and key Key
    EXPECT_EQ(ini.GetErrorText(0), "No error.");
    EXPECT_EQ(ini.GetErrorText(1), "Unable to locate specified section [S]\nin file ''");
    EXPECT_EQ(ini.GetErrorText(2),
              "Unable to locate specified label 'Key' of section [S]\nin file ''");
    // Codes 3 and 4 quote the file, section, key and value. All are empty here except S and Key.
    EXPECT_EQ(ini.GetErrorText(3), "Key value is not an existing file: ':[S][Key]='");
    EXPECT_EQ(ini.GetErrorText(4), "Key value is not an existing directory: ':[S][Key]='");
    EXPECT_EQ(ini.GetErrorText(5), "");
    EXPECT_EQ(ini.GetErrorText(-1), "");
}

// A failed Load throws away the table of the earlier, successful load instead of keeping it.
TEST(IniFileErrors, AFileThatCannotBeOpenedLeavesAnEmptyTable) {
    TempDir dir;
    WriteFile(dir / "a.ini", "[S]\nK=v\n");
    C_CUIniFile ini;
    ASSERT_TRUE(ini.Load(dir / "a.ini"));
    EXPECT_FALSE(ini.Load(dir / "missing.ini"));
    EXPECT_FALSE(ini.loaded());
    EXPECT_TRUE(ini.SectionNames().empty());
    EXPECT_EQ(ini.GetLastErrorText(), "Unable to open ini file!!");
}

// A directory path fails the same way a missing file does, with the same text.
TEST(IniFileErrors, AFolderIsNotReadAsAFile) {
    TempDir dir;
    C_CUIniFile ini;
    EXPECT_FALSE(ini.Load(dir.path()));
    EXPECT_TRUE(ini.SectionNames().empty());
    EXPECT_EQ(ini.GetLastErrorText(), "Unable to open ini file!!");
}

TEST(IniFileErrors, ErrorTextsNameTheSourceRatherThanTheCopyRead) {
    TempDir dir;
    WriteFile(dir / "copy.ini", "[S]\n");
    C_CUIniFile ini;
    // The second argument is the name used in error texts. The bytes themselves are read from the
    // first path.
    ASSERT_TRUE(ini.Load(dir / "copy.ini", "station/ChipProperty.cfg"));
    std::string value;
    ini.GetValue("T", "K", value);
    EXPECT_EQ(ini.GetLastErrorText(),
              "Unable to locate specified section [T]\nin file 'station/ChipProperty.cfg'");
}

}  // namespace
}  // namespace bw
