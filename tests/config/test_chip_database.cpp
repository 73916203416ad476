// The chip database loader: the keys each family reads, their conversions and
// defaults, refused chips, the messages, the writer modes and the file forms.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/ChipDatabase.h"
#include "config/EncryptPC1.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;

// Loads `ini` (as a plain ChipProperty.cfg) for `mode`.
struct Loaded {
    // Tests the chip database loader ParseChipConfigInfo by writing small texts as
    // ChipProperty.cfg into a temporary directory, parsing them for a writer mode, and checking
    // the result code, the records, the prompt messages and the problem() text. Loaded and Load
    // carry one such run. FamilyRules checks, case by case, which keys each family reads and how
    // it converts them. The ChipDatabase tests and DatabaseProblems cover writer modes, list
    // order, missing, empty, damaged and enciphered files. Conversions checks LeadingHex and
    // LeadingDecimal on their own.
    int result = -1;
    // Records in load order, filled by the parser.
    ChipConfigList chips;
    // Messages the parser raises while loading, kept with their icons.
    RecordingPrompt prompt;
};

// The directory object is local, so it only needs to last while Parse runs; the results stay in
// out.
void Load(const std::string& ini, int mode, Loaded& out) {
    TempDir dir;
    WriteFile(dir / "ChipProperty.cfg", ini);
    ParseChipConfigInfo parser(mode, dir.path(), out.chips, out.prompt);
    out.result = parser.Parse();
}

// Keeps only the texts, in order, so a test can compare them to an exact list.
std::vector<std::string> Messages(const RecordingPrompt& prompt) {
    std::vector<std::string> texts;
    for (const auto& e : prompt.entries)
        texts.push_back(e.text);
    return texts;
}

// ---------------------------------------------------------------------------
// Family rules: a small file with one chip of one family, and what its record
// must hold.

struct FamilyCase {
    // Used as the test's name, so it must be a valid identifier.
    const char* name;
    // Writer mode passed to the parser; it must be a mode that reads family.
    int mode;
    // Section written with AvailableChips = {CHIPX}.
    const char* family;
    const char* keys;  // the chip's section body
    // Called only when present is true; refused cases leave it nullptr.
    std::function<void(const ChipConfigInfo&)> check;
    // The exact prompt texts expected, in order; empty means none.
    std::vector<std::string> messages = {};
    // False when the chip must be refused; the load still returns 1.
    bool present = true;
};

// Shows the case by name in failure output instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const FamilyCase& c) {
    return os << c.name;
}

class FamilyRules : public ::testing::TestWithParam<FamilyCase> {};

// Every case builds the same two-section file, with the family listing CHIPX and CHIPX's section
// holding c.keys. A refused chip still gives result 1, and a size of 1 makes sure the chip was not
// added twice.
TEST_P(FamilyRules, GiveTheExpectedRecord) {
    const FamilyCase& c = GetParam();
    Loaded l;
    Load(std::string("[") + c.family + "]\nAvailableChips = {CHIPX}\n[CHIPX]\n" + c.keys, c.mode,
         l);
    ASSERT_EQ(l.result, 1);
    EXPECT_EQ(Messages(l.prompt), c.messages);
    const ChipConfigInfo* chip = l.chips.FindByName("CHIPX");
    if (!c.present) {
        EXPECT_EQ(chip, nullptr);
        return;
    }
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(l.chips.size(), 1u);
    c.check(*chip);
}

// Family section names, as written into the test files.
constexpr const char* kBank1 = "BankWriterSonaric1";
constexpr const char* kBank2 = "BankWriterSonaric2";
constexpr const char* kIcp = "ICPToolSpeech";
constexpr const char* kBankSpeech = "BankWriterSpeech";
constexpr const char* kOtp = "BankWriterOTP";

// The report a speech family gives for a chip that is missing its ID, series or size. %.8X gives
// eight upper-case hex digits, so 0 prints as 0x00000000.
std::string SpeechMessage(uint32_t pid, uint32_t series, uint32_t size) {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "Chip name: CHIPX: Chip ID:0x%.8X, Series Enum:0x%.8X, FlashSize:0x%.8X", pid,
                  series, size);
    return buf;
}

// The final lambda names each instance after its case. Cases whose check is a single line also
// carry a worked rule; for example CfgType 300 keeps 300 & 0xFF = 44, and HasExtSPIFlash "2x"
// reads as decimal 2.
INSTANTIATE_TEST_SUITE_P(
    Keys, FamilyRules,
    ::testing::Values(
        FamilyCase{"ApRomSizeStopsAtTheSemicolon", 0, kBank1,
                   "ChipPID = 1\nApRomSize = 65536;64K\n",
                   [](const ChipConfigInfo& c) { EXPECT_EQ(c.ApRomSize, 65536u); }},
        FamilyCase{"ApRomSizeTakesTheLeadingDigits", 0, kBank1, "ChipPID = 1\nApRomSize = 64K\n",
                   [](const ChipConfigInfo& c) { EXPECT_EQ(c.ApRomSize, 64u); }},
        FamilyCase{"TwoDefaultWordsGiveConfigSizeEight", 0, kBank1,
                   "ChipPID = 1\nDefaultCfg = {0xFFFFFFFE, 0xFFFFFFFF}\n",
                   [](const ChipConfigInfo& c) {
                       // Two words in DefaultCfg give 8 bytes of configuration.
                       EXPECT_EQ(c.ConfigSize, 8u);
                       EXPECT_EQ(c.DefaultConfig0, 0xFFFFFFFEu);
                       EXPECT_EQ(c.DefaultConfig1, 0xFFFFFFFFu);
                   }},
        FamilyCase{"OneDefaultWordGivesConfigSizeFour", 0, kBank1,
                   "ChipPID = 1\nDefaultCfg = {0xFFFFFFFE}\n",
                   [](const ChipConfigInfo& c) {
                       EXPECT_EQ(c.ConfigSize, 4u);
                       EXPECT_EQ(c.DefaultConfig0, 0xFFFFFFFEu);
                       EXPECT_EQ(c.DefaultConfig1, 0u);
                   }},
        FamilyCase{"ThreeDefaultWordsLeaveConfigSize", 0, kBank1,
                   "ChipPID = 1\nDefaultCfg = {1, 2, 3}\n",
                   [](const ChipConfigInfo& c) {
                       // With three words ConfigSize stays 0, yet the first two words are still
                       // stored and the third is dropped.
                       EXPECT_EQ(c.ConfigSize, 0u);
                       EXPECT_EQ(c.DefaultConfig0, 1u);
                       EXPECT_EQ(c.DefaultConfig1, 2u);
                   }},
        FamilyCase{"LowerCaseTrueGivesDataFlash", 0, kBank1, "ChipPID = 1\nHasDataFlash = true\n",
                   [](const ChipConfigInfo& c) { EXPECT_EQ(c.HasDataFlash, 1u); }},
        FamilyCase{"YesIsNotTrueForDataFlash", 0, kBank1, "ChipPID = 1\nHasDataFlash = yes\n",
                   [](const ChipConfigInfo& c) { EXPECT_EQ(c.HasDataFlash, 0u); }},
        FamilyCase{"BankChipWithoutSeriesGetsZero", 0, kBank2, "ChipPID = 1\n",
                   [](const ChipConfigInfo& c) { EXPECT_EQ(c.SeriesEnum, 0u); }},
        FamilyCase{"BankChipWithoutChipPidIsRefused",
                   0,
                   kBank1,
                   "ApRomSize = 65536\nSeriesEnum = 0x00400001\n",
                   nullptr,
                   {},
                   false},
        FamilyCase{
            "BankChipWithAnEmptyChipPidIsRefused", 0, kBank2, "ChipPID =\n", nullptr, {}, false},
        FamilyCase{"BankChipKeepsItsDefaultsForMissingKeys", 0, kBank1, "ChipPID = 0x10\n",
                   [](const ChipConfigInfo& c) {
                       // A default record with only the name, PID, series and erase page size
                       // changed. Whole-record equality then proves that no other field took a
                       // value from a missing key.
                       ChipConfigInfo expected;
                       expected.ChipName = "CHIPX";
                       expected.ChipPID = 0x10;
                       expected.SeriesEnum = 0;              // read always
                       expected.ErasePageSize = 0xFFFFFFFF;  // -1 of a missing integer
                       EXPECT_EQ(c, expected);
                   }},
        FamilyCase{"BankChipReadsEveryKeyOfItsFamily", 0, kBank2,
                   "ApRomSize = 131072\nChipPID = 0x00892F4A\nChipIDMask = 0x0FFFFFFF\n"
                   "DefaultCfg = {0xFFFFFF7F, 0x0001F000}\nEmbeddedSPIFSize = 1048576\n"
                   "SPIFlashID = 0xEF4014\nHasExtSPIFlash = 1\nUCID = {1, 2, 3, 4}\n"
                   "HasDataFlash = TRUE\nLdRomSize = 4096\nBYPASS = 1\n"
                   "SeriesEnum = 0x00500002\nErasePageSize = 0x200\n"
                   "MapTo = X\nICE_ID = 0x8941\nCfgType = 2\n",
                   [](const ChipConfigInfo& c) {
                       // Reads every key a second-page bank chip uses.
                       EXPECT_EQ(c.ApRomSize, 131072u);
                       EXPECT_EQ(c.ChipPID, 0x00892F4Au);
                       EXPECT_EQ(c.ChipIDMask, 0x0FFFFFFFu);
                       EXPECT_EQ(c.ConfigSize, 8u);
                       EXPECT_EQ(c.DefaultConfig0, 0xFFFFFF7Fu);
                       EXPECT_EQ(c.DefaultConfig1, 0x0001F000u);
                       EXPECT_EQ(c.EmbeddedSPIFSize, 1048576u);
                       EXPECT_EQ(c.SPIFlashID, 0xEF4014u);
                       EXPECT_EQ(c.HasExtSPIFlash, 1u);
                       // The four UCID items give the whole array.
                       EXPECT_EQ(c.UCID, (std::array<uint32_t, 4>{1, 2, 3, 4}));
                       EXPECT_EQ(c.HasDataFlash, 1u);
                       EXPECT_EQ(c.LdRomSize, 4096u);
                       EXPECT_EQ(c.Bypass, 1u);
                       EXPECT_EQ(c.SeriesEnum, 0x00500002u);
                       EXPECT_EQ(c.ErasePageSize, 512u);
                       // Keys of the speech families are not read here.
                       EXPECT_EQ(c.MapTo, "");
                       // IceId and CfgType stay 0 because bank families do not read ICE_ID or
                       // CfgType.
                       EXPECT_EQ(c.IceId, 0u);
                       EXPECT_EQ(c.CfgType, 0u);
                   }},
        FamilyCase{"UcidItemsBeyondFourAreIgnored", 0, kBank2,
                   "ChipPID = 1\nUCID = {11, 22, 33, 44, 55, 66}\n",
                   [](const ChipConfigInfo& c) {
                       // UCID items are read as hex, so "11" becomes 0x11, and only the first four
                       // are kept.
                       EXPECT_EQ(c.UCID, (std::array<uint32_t, 4>{0x11, 0x22, 0x33, 0x44}));
                   }},
        FamilyCase{"FewerUcidItemsLeaveTheRestErased", 0, kBank2, "ChipPID = 1\nUCID = {AB}\n",
                   [](const ChipConfigInfo& c) {
                       // Items that are not given stay 0xFFFFFFFF.
                       EXPECT_EQ(c.UCID, (std::array<uint32_t, 4>{0xAB, 0xFFFFFFFF, 0xFFFFFFFF,
                                                                  0xFFFFFFFF}));
                   }},
        FamilyCase{"TheFirstBankFamilyReadsNoUcid", 0, kBank1, "ChipPID = 1\nUCID = {1, 2}\n",
                   [](const ChipConfigInfo& c) {
                       // The UCID key is present but not read, so every item keeps its 0xFFFFFFFF
                       // default.
                       EXPECT_EQ(c.UCID, (std::array<uint32_t, 4>{0xFFFFFFFF, 0xFFFFFFFF,
                                                                  0xFFFFFFFF, 0xFFFFFFFF}));
                   }},
        FamilyCase{"EmbeddedFlashWithoutIdKeepsTheChip", 0, kBank1,
                   "ChipPID = 1\nEmbeddedSPIFSize = 2097152\n",
                   [](const ChipConfigInfo& c) {
                       // Unlike the catalogue check, the loader keeps a chip that has embedded
                       // flash but no SPIFlashID.
                       EXPECT_EQ(c.EmbeddedSPIFSize, 2097152u);
                       EXPECT_EQ(c.SPIFlashID, 0u);
                   }},
        FamilyCase{"HexStopsAtTheFirstForeignCharacter", 0, kBank1,
                   "ChipPID = 0x00A3131FZZ\nChipIDMask = zz\nSeriesEnum = 400001 (U892)\n",
                   [](const ChipConfigInfo& c) {
                       // Hex reading stops at the first 'Z'.
                       EXPECT_EQ(c.ChipPID, 0x00A3131Fu);
                       EXPECT_EQ(c.ChipIDMask, 0u);  // present but without digits
                       // SeriesEnum is hex even without a 0x prefix, and reading stops at the
                       // blank.
                       EXPECT_EQ(c.SeriesEnum, 0x400001u);
                   }},
        FamilyCase{"ValuesBeyond32BitsSaturate", 0, kBank1,
                   "ChipPID = 0x1234567890\nApRomSize = 99999999999999999999\n",
                   [](const ChipConfigInfo& c) {
                       // Both the hex and the decimal reads clamp to 0xFFFFFFFF instead of
                       // wrapping.
                       EXPECT_EQ(c.ChipPID, 0xFFFFFFFFu);
                       EXPECT_EQ(c.ApRomSize, 0xFFFFFFFFu);
                   }},
        FamilyCase{"BypassKeepsTheLowEightBits", 0, kBank1, "ChipPID = 1\nBYPASS = 257\n",
                   [](const ChipConfigInfo& c) { EXPECT_EQ(c.Bypass, 1u); }},
        FamilyCase{"BankExternalFlashFlagIsDecimal", 0, kBank1,
                   "ChipPID = 1\nHasExtSPIFlash = 2x\n",
                   [](const ChipConfigInfo& c) { EXPECT_EQ(c.HasExtSPIFlash, 2u); }},
        FamilyCase{"SpeechChipReadsEveryKeyOfItsFamily", 1, kIcp,
                   "MapTo = U812H333\nGeneralMainBodyName = MAINBODY_H333\nApRomSize = 393216\n"
                   "ChipPID = 0x0053335F\nICE_ID = 0x8941\nSeriesEnum = 0x00900005\n"
                   "EmbeddedSPIFSize = 4194304\nHasExtSPIFlash = true\n"
                   "DefaultCfg = {0xFFFFFFFF}\nCfgType = 0x01\n"
                   "ChipIDMask = 0x0F\nHasDataFlash = TRUE\nBYPASS = 1\n",
                   [](const ChipConfigInfo& c) {
                       // Reads every key a speech chip uses.
                       EXPECT_EQ(c.MapTo, "U812H333");
                       EXPECT_EQ(c.GeneralMainBodyName, "MAINBODY_H333");
                       EXPECT_EQ(c.ApRomSize, 393216u);
                       EXPECT_EQ(c.ChipPID, 0x0053335Fu);
                       EXPECT_EQ(c.IceId, 0x8941u);
                       EXPECT_EQ(c.SeriesEnum, 0x00900005u);
                       EXPECT_EQ(c.EmbeddedSPIFSize, 4194304u);
                       EXPECT_EQ(c.HasExtSPIFlash, 1u);
                       // The one-word rule for DefaultCfg holds in the speech family too.
                       EXPECT_EQ(c.ConfigSize, 4u);
                       EXPECT_EQ(c.DefaultConfig0, 0xFFFFFFFFu);
                       EXPECT_EQ(c.CfgType, 1u);
                       // Keys of the microcontroller families are not read here.
                       EXPECT_EQ(c.ChipIDMask, 0xFFFFFFFFu);
                       EXPECT_EQ(c.HasDataFlash, 0u);
                       // Bypass keeps its 0xFF default because the speech family does not read
                       // BYPASS.
                       EXPECT_EQ(c.Bypass, 0xFFu);
                   }},
        FamilyCase{"BankSpeechChipReadsTheSameKeys", 2, kBankSpeech,
                   "ChipPID = 0x00D4042F\nICE_ID = 0x8944\nApRomSize = 196608\n"
                   "SeriesEnum = 0x00900004\nHasExtSPIFlash = 0\nGeneralMainBodyName = MB\n",
                   [](const ChipConfigInfo& c) {
                       // Mode 2 reads the speech keys through its own family section.
                       EXPECT_EQ(c.ChipPID, 0x00D4042Fu);
                       EXPECT_EQ(c.IceId, 0x8944u);
                       EXPECT_EQ(c.ApRomSize, 196608u);
                       EXPECT_EQ(c.SeriesEnum, 0x00900004u);
                       EXPECT_EQ(c.HasExtSPIFlash, 0u);
                       EXPECT_EQ(c.GeneralMainBodyName, "MB");
                   }},
        FamilyCase{"SpeechChipWithoutSeriesKeepsNoFamilyAndIsReported",
                   1,
                   kIcp,
                   "ChipPID = 0x00A3131F\nApRomSize = 131072\n",
                   [](const ChipConfigInfo& c) { EXPECT_EQ(c.SeriesEnum, 0x00FFFFFFu); },
                   {SpeechMessage(0x00A3131F, 0x00FFFFFF, 131072)}},
        FamilyCase{"SpeechChipWithoutIdIsReportedAndKept",
                   2,
                   kBankSpeech,
                   "SeriesEnum = 0x00900001\nApRomSize = 131072\n",
                   [](const ChipConfigInfo& c) { EXPECT_EQ(c.ChipPID, 0u); },
                   {SpeechMessage(0, 0x00900001, 131072)}},
        FamilyCase{"SpeechChipWithoutSizeIsReported",
                   1,
                   kIcp,
                   "ChipPID = 0x00A3131F\nSeriesEnum = 0x00900001\n",
                   [](const ChipConfigInfo& c) { EXPECT_EQ(c.ApRomSize, 0u); },
                   {SpeechMessage(0x00A3131F, 0x00900001, 0)}},
        FamilyCase{"SpeechExternalFlashFlagIsABoolean", 1, kIcp,
                   "ChipPID = 0x00A3131F\nSeriesEnum = 0x00900001\nApRomSize = 131072\n"
                   "HasExtSPIFlash = yes\n",
                   [](const ChipConfigInfo& c) { EXPECT_EQ(c.HasExtSPIFlash, 1u); }},
        FamilyCase{"SpeechCfgTypeKeepsTheLowEightBits", 1, kIcp,
                   "ChipPID = 0x00A3131F\nSeriesEnum = 0x00900001\nApRomSize = 131072\n"
                   "CfgType = 300\n",
                   [](const ChipConfigInfo& c) { EXPECT_EQ(c.CfgType, 300u & 0xFF); }},
        FamilyCase{"SpeechCfgTypeThatIsNotANumberKeepsZero", 1, kIcp,
                   "ChipPID = 0x00A3131F\nSeriesEnum = 0x00900001\nApRomSize = 131072\n"
                   "CfgType = two\n",
                   [](const ChipConfigInfo& c) { EXPECT_EQ(c.CfgType, 0u); }},
        FamilyCase{"OtpChipReadsOnlyItsSeries", 3, kOtp,
                   "SeriesEnum = 0x00900006\nChipPID = 0x0040610F\nApRomSize = 65536\n"
                   "DefaultCfg = {1}\n",
                   [](const ChipConfigInfo& c) {
                       // Only SeriesEnum is taken from an OTP section; ChipPID, ApRomSize and
                       // DefaultCfg keep their defaults.
                       ChipConfigInfo expected;
                       expected.ChipName = "CHIPX";
                       expected.SeriesEnum = 0x00900006;
                       EXPECT_EQ(c, expected);
                   }},
        FamilyCase{"OtpChipWithoutSeriesGetsZero", 3, kOtp, "ApRomSize = 65536\n",
                   [](const ChipConfigInfo& c) { EXPECT_EQ(c.SeriesEnum, 0u); }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Writer modes, order and the file.

const char* kTwoFamilies =
    "[BankWriterSonaric1]\nAvailableChips = {B1, SAME, NOPID, B2}\n"
    "[BankWriterSonaric2]\nAvailableChips = {SAME, C1}\n"
    "[ICPToolSpeech]\nAvailableChips = {S1}\n"
    "[B1]\nChipPID = 1\n[B2]\nChipPID = 2\n[C1]\nChipPID = 3\n"
    "[SAME]\nChipPID = 4\nSeriesEnum = 0x00400001\n"
    "[NOPID]\nApRomSize = 4096\n"
    "[S1]\nChipPID = 0x00A3131F\nSeriesEnum = 0x00900001\nApRomSize = 131072\n";

// Names in load order, so tests can compare the order too.
std::vector<std::string> Names(const ChipConfigList& chips) {
    std::vector<std::string> names;
    for (const auto& c : chips)
        names.push_back(c.ChipName);
    return names;
}

// Mode 0 loads the BankWriterSonaric1 list first, then the BankWriterSonaric2 list, each in listed
// order. NOPID is dropped because it has no ChipPID.
TEST(ChipDatabase, ModeZeroReadsBothBankFamiliesInOrder) {
    Loaded l;
    Load(kTwoFamilies, 0, l);
    ASSERT_EQ(l.result, 1);
    // NOPID is refused; SAME is listed by both families and so appears twice.
    EXPECT_EQ(Names(l.chips), (std::vector<std::string>{"B1", "SAME", "B2", "SAME", "C1"}));
    EXPECT_TRUE(l.prompt.entries.empty());
    // Both records come from the one shared section; the first found wins.
    EXPECT_EQ(l.chips.FindByName("SAME"), &l.chips[1]);
    // Index 1 is SAME as loaded by BankWriterSonaric1, which does not read UCID, so its first item
    // keeps the erased value.
    EXPECT_EQ(l.chips[1].UCID[0], 0xFFFFFFFFu);
}

// Mode 1 reads only [ICPToolSpeech]; the bank lists in the same file are ignored.
TEST(ChipDatabase, EachModeReadsOnlyItsFamily) {
    Loaded speech;
    Load(kTwoFamilies, 1, speech);
    EXPECT_EQ(speech.result, 1);
    EXPECT_EQ(Names(speech.chips), (std::vector<std::string>{"S1"}));

    Loaded bankSpeech;  // no BankWriterSpeech section: a family without chips
    Load(kTwoFamilies, 2, bankSpeech);
    EXPECT_EQ(bankSpeech.result, 1);
    EXPECT_TRUE(bankSpeech.chips.empty());
    EXPECT_TRUE(bankSpeech.prompt.entries.empty());
}

// Writer mode 4 is outside 0 to 3, so nothing loads and the result is 0.
TEST(ChipDatabase, AnUnknownWriterModeReadsNothingAndFails) {
    Loaded l;
    Load(kTwoFamilies, 4, l);
    EXPECT_EQ(l.result, 0);
    EXPECT_TRUE(l.chips.empty());
}

// GHOST is listed but has no section. The bank family refuses it because it has no ChipPID. The
// speech family keeps it with default values, series 0x00FFFFFF, and reports it.
TEST(ChipDatabase, AListedChipWithoutSectionIsReportedForSpeechAndRefusedForBank) {
    const char* ini =
        "[BankWriterSonaric1]\nAvailableChips = {GHOST}\n"
        "[ICPToolSpeech]\nAvailableChips = {GHOST}\n";
    Loaded bank;
    Load(ini, 0, bank);
    EXPECT_TRUE(bank.chips.empty());
    Loaded speech;
    Load(ini, 1, speech);
    ASSERT_EQ(speech.chips.size(), 1u);
    EXPECT_EQ(
        Messages(speech.prompt),
        std::vector<std::string>{"Chip name: GHOST: Chip ID:0x00000000, Series Enum:0x00FFFFFF, "
                                 "FlashSize:0x00000000"});
}

// A stale record is placed in the list first; it must be gone after the failed Parse, so the list
// is emptied even when the file is missing.
TEST(ChipDatabase, AMissingFileFailsWithTheMessageAndAnEmptyList) {
    TempDir dir;
    ChipConfigList chips;
    ChipConfigInfo stale;
    stale.ChipName = "OLD";
    chips.Append(stale);
    RecordingPrompt prompt;
    ParseChipConfigInfo parser(1, dir.path(), chips, prompt);
    // The path the parser reads is fixed: the given directory plus ChipProperty.cfg.
    EXPECT_EQ(parser.path(), dir / "ChipProperty.cfg");
    EXPECT_EQ(parser.Parse(), 0);
    EXPECT_TRUE(chips.empty());
    ASSERT_EQ(prompt.entries.size(), 1u);
    EXPECT_EQ(prompt.entries[0].text, "Can't find the chip config!!!");
    EXPECT_EQ(prompt.entries[0].icon, PromptIcon::Error);
}

// Modes 0 and 1 load the same records from the plain and the enciphered file.
TEST(ChipDatabase, AnEncipheredDatabaseGivesTheSameRecordsAsItsPlainForm) {
    TempDir plainDir;
    TempDir cipherDir;
    WriteFile(plainDir / "ChipProperty.cfg", kTwoFamilies);
    C_EncryptNewPC1 cipher;
    ASSERT_EQ(cipher.EncryptFile(plainDir / "ChipProperty.cfg", cipherDir / "ChipProperty.cfg",
                                 kStationPassword),
              kCipherOk);
    for (int mode : {0, 1}) {
        ChipConfigList plain, enciphered;
        RecordingPrompt prompt;
        ASSERT_EQ(ParseChipConfigInfo(mode, plainDir.path(), plain, prompt).Parse(), 1);
        ASSERT_EQ(ParseChipConfigInfo(mode, cipherDir.path(), enciphered, prompt).Parse(), 1);
        // Without this, two empty lists would compare equal and the test would pass without
        // proving anything.
        ASSERT_FALSE(plain.empty());
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), enciphered.begin(), enciphered.end()))
            << "mode " << mode;
    }
}

// Cutting one byte off the enciphered file must give result 0 and an empty list, rather than a
// successful load of zero chips. Unlike a missing file, no prompt is raised.
TEST(ChipDatabase, ADamagedEncipheredDatabaseFailsRatherThanLoadingNothing) {
    TempDir dir;
    WriteFile(dir / "plain.ini", kTwoFamilies);
    C_EncryptNewPC1 cipher;
    ASSERT_EQ(cipher.EncryptFile(dir / "plain.ini", dir / "ChipProperty.cfg", kStationPassword),
              kCipherOk);
    fs::resize_file(dir / "ChipProperty.cfg", fs::file_size(dir / "ChipProperty.cfg") - 1);
    ChipConfigList chips;
    RecordingPrompt prompt;
    EXPECT_EQ(ParseChipConfigInfo(0, dir.path(), chips, prompt).Parse(), 0);
    EXPECT_TRUE(chips.empty());
    EXPECT_TRUE(prompt.entries.empty());
}

// ---------------------------------------------------------------------------
// A database the writer mode gets no usable list from is named with what is
// wrong with it, so that it is not taken for a chip the program does not know.

struct ProblemCase {
    // Used as the test's name.
    const char* name;
    std::function<void(const std::string& dir)> make;  // writes dir/ChipProperty.cfg (or not)
    // Writer mode passed to the parser.
    int mode;
    std::string problem;  // after "The chip database "<path>" "; empty: none
};
// The case by its name in the test log.
void PrintTo(const ProblemCase& row, std::ostream* os) {
    *os << row.name;
}


// Writes text under the file name the parser reads.
void Plain(const std::string& dir, const std::string& text) {
    WriteFile(dir + "/ChipProperty.cfg", text);
}

class DatabaseProblems : public ::testing::TestWithParam<ProblemCase> {};

// Parse's result is ignored; only problem() and the list are checked. With no problem expected,
// problem() must be empty and at least one chip must have loaded.
TEST_P(DatabaseProblems, NameTheFileAndWhatIsWrong) {
    const ProblemCase& c = GetParam();
    TempDir dir;
    c.make(dir.path());
    ChipConfigList chips;
    RecordingPrompt prompt;
    ParseChipConfigInfo parser(c.mode, dir.path(), chips, prompt);
    parser.Parse();
    if (c.problem.empty()) {
        EXPECT_EQ(parser.problem(), "");
        EXPECT_FALSE(chips.empty());
        return;
    }
    // The full text: the quoted file path, then what is wrong.
    EXPECT_EQ(parser.problem(),
              "The chip database \"" + dir / "ChipProperty.cfg" + "\" " + c.problem);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DatabaseProblems,
    ::testing::Values(
        ProblemCase{"Sound", [](const std::string& d) { Plain(d, kTwoFamilies); }, 1, ""},
        ProblemCase{"SoundWithOneOfTheTwoBankFamilies",
                    [](const std::string& d) {
                        // One bank family is enough for mode 0; no problem is reported for the
                        // missing one.
                        Plain(d,
                              "[BankWriterSonaric2]\nAvailableChips = {C1}\n[C1]\nChipPID = "
                              "1\n");
                    },
                    0, ""},
        ProblemCase{"Missing", [](const std::string&) {}, 1, "does not exist."},
        ProblemCase{"Empty", [](const std::string& d) { Plain(d, ""); }, 1,
                    "holds no sections: it is empty or no chip database."},
        ProblemCase{"TextWithoutSections", [](const std::string& d) { Plain(d, "hello\n"); }, 1,
                    "holds no sections: it is empty or no chip database."},
        ProblemCase{"NoSectionOfTheMode", [](const std::string& d) { Plain(d, kTwoFamilies); }, 2,
                    "has no section [BankWriterSpeech], which lists the chips of writer mode 2."},
        ProblemCase{"NeitherBankFamily",
                    [](const std::string& d) { Plain(d, "[ICPToolSpeech]\nAvailableChips={}\n"); },
                    0,
                    "has no section [BankWriterSonaric1] or [BankWriterSonaric2], which lists the "
                    "chips of writer mode 0."},
        ProblemCase{
            "NoChipsListed",
            [](const std::string& d) { Plain(d, "[ICPToolSpeech]\nAvailableChips = {}\n"); }, 1,
            "lists no chips for writer mode 1 ([ICPToolSpeech] AvailableChips is empty)."},
        ProblemCase{"CutOffAfterTheList",
                    [](const std::string& d) {
                        // Three chips are listed but only S1 has a section, so two have none and
                        // the first of them, S2, is named.
                        Plain(d,
                              "[ICPToolSpeech]\nAvailableChips = {S1, S2, S3}\n[S1]\nChipPID = "
                              "0x00A3131F\nSeriesEnum = 0x00900001\nApRomSize = 131072\n");
                    },
                    1,
                    "is damaged or cut off: [ICPToolSpeech] lists 2 chip(s) without a section of "
                    "their own, the first S2."}),
    [](const auto& info) { return std::string(info.param.name); });

// Halving the enciphered file gives result 0 and a problem text that starts with the fixed head.
// Only that head is compared, because the rest is the deciphering error's own text.
TEST(ChipDatabase, ATruncatedContainerSaysItCannotBeDeciphered) {
    TempDir dir;
    WriteFile(dir / "plain.ini", kTwoFamilies);
    C_EncryptNewPC1 cipher;
    ASSERT_EQ(cipher.EncryptFile(dir / "plain.ini", dir / "ChipProperty.cfg", kStationPassword),
              kCipherOk);
    fs::resize_file(dir / "ChipProperty.cfg", fs::file_size(dir / "ChipProperty.cfg") / 2);
    ChipConfigList chips;
    RecordingPrompt prompt;
    ParseChipConfigInfo parser(1, dir.path(), chips, prompt);
    EXPECT_EQ(parser.Parse(), 0);
    const std::string head = "The chip database \"" + dir / "ChipProperty.cfg" +
                             "\" cannot be used: Unable to decipher ";
    EXPECT_EQ(parser.problem().substr(0, head.size()), head);
}

// ---------------------------------------------------------------------------
// The conversions.

struct ConversionCase {
    const char* name;
    // Input given to both conversions.
    const char* text;
    // Expected result of LeadingHex.
    uint32_t hex;
    // Expected result of LeadingDecimal.
    uint32_t decimal;
};

std::ostream& operator<<(std::ostream& os, const ConversionCase& c) {
    return os << c.name;
}

class Conversions : public ::testing::TestWithParam<ConversionCase> {};

// Both conversions read leading digits only and give 0 when there are none.
TEST_P(Conversions, StopAtTheFirstForeignCharacter) {
    EXPECT_EQ(LeadingHex(GetParam().text), GetParam().hex);
    EXPECT_EQ(LeadingDecimal(GetParam().text), GetParam().decimal);
}

// Worked cases: "12abcZ9" reads as hex up to 'Z' (0x12ABC) but as decimal only up to 'a' (12).
// "0x1F" gives decimal 0, since reading stops at 'x'. Neither a sign nor a leading blank is
// skipped, so both give 0. Leading zeros do not count toward the 0xFFFFFFFF clamp, so the 21-digit
// "...017" still gives 0x17 and 17.
INSTANTIATE_TEST_SUITE_P(
    Texts, Conversions,
    ::testing::Values(
        ConversionCase{"Prefixed", "0x1F", 0x1F, 0}, ConversionCase{"UpperPrefix", "0X1f", 0x1F, 0},
        ConversionCase{"Digits", "1234", 0x1234, 1234},
        ConversionCase{"TrailingText", "12abcZ9", 0x12ABC, 12}, ConversionCase{"Empty", "", 0, 0},
        ConversionCase{"NoDigits", "zz", 0, 0}, ConversionCase{"PrefixOnly", "0x", 0, 0},
        ConversionCase{"Signed", "-5", 0, 0}, ConversionCase{"LeadingBlank", " 5", 0, 0},
        ConversionCase{"Largest", "4294967295", 0xFFFFFFFF, 0xFFFFFFFF},
        ConversionCase{"BeyondThirtyTwoBits", "4294967296", 0xFFFFFFFF, 0xFFFFFFFF},
        ConversionCase{"FarBeyond", "123456789012345678901234567890", 0xFFFFFFFF, 0xFFFFFFFF},
        ConversionCase{"LeadingZeros", "000000000000000000017", 0x17, 17}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bw
