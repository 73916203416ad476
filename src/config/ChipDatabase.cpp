/*
 * Loads the chips of one writer mode from the chip database in the station folder into a
 * ChipConfigList, and describes a database that gives the mode no usable list. Parse checks the
 * file and the mode, opens the file once, and calls ReadFamily for each family section of the
 * mode. ReadFamily builds one record per name in AvailableChips through the family's reader and
 * stores in read_ what the section held. JudgeFamilies then turns read_ into the problem() text.
 * LeadingHex and LeadingDecimal turn the database's texts into numbers.
 */
#include "config/ChipDatabase.h"

#include "config/ItemProperty.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"

namespace bw {
namespace {

// The record's default SeriesEnum; a speech chip that still holds it after its section was read
// has no series.
constexpr uint32_t kNoSeries = 0x00FFFFFF;

// Reads digits of `base` from the start of `text` and stops at the first other character, or at a
// digit beyond the base ("1F" in base 10 gives 1). Example: "1F;x" in base 16 gives 1*16+15 = 31.
uint32_t LeadingDigits(std::string_view text, uint32_t base) {
    uint64_t value = 0;
    for (char c : text) {
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        if (d >= base)
            break;
        // Saturate rather than wrap: an oversized value stays visibly wrong.
        value = value * base + d;
        // Once past 32 bits the value is pinned at 2^32, so every later step stays within 64 bits
        // (at most 2^32*16+15) and the result ends as 0xFFFFFFFF.
        if (value > 0xFFFFFFFFull)
            value = 0xFFFFFFFFull + 1;
    }
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

// The text of a size value before its first ';' ("65536;64K" -> "65536").
std::string_view BeforeSemicolon(std::string_view text) {
    return text.substr(0, text.find(';'));
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// DefaultCfg: the first two words, and ConfigSize from how many there are.
void ReadDefaultConfig(const C_ItemProperty& keys, ChipConfigInfo& chip) {
    std::vector<uint32_t> words = keys.GetNumberList("DefaultCfg");
    // One word means a 4-byte configuration and two mean an 8-byte one; three or more leave
    // ConfigSize unchanged, while the first two words are still taken.
    if (words.size() == 1)
        chip.ConfigSize = 4;
    else if (words.size() == 2)
        chip.ConfigSize = 8;
    if (!words.empty())
        chip.DefaultConfig0 = words[0];
    if (words.size() >= 2)
        chip.DefaultConfig1 = words[1];
}

}  // namespace

uint32_t LeadingHex(std::string_view text) {
    // The prefix is stripped only when both of its characters are there, so "0x" alone reads as no
    // digits and gives 0.
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    return LeadingDigits(text, 16);
}

uint32_t LeadingDecimal(std::string_view text) {
    return LeadingDigits(text, 10);
}

ParseChipConfigInfo::ParseChipConfigInfo(int mode, std::string stationFolder, ChipConfigList& chips,
                                         I_Prompt& prompt)
    : mode_(mode),
      path_(platform::JoinPath(stationFolder, kFileName)),
      chips_(chips),
      prompt_(prompt) {}

int ParseChipConfigInfo::Parse() {
    static const char* kFn = "ParseChipConfigInfo::Parse";
    // Everything is reset before any check, so a Parse that returns early leaves an empty list, no
    // stale problem text and no families from an earlier call.
    chips_.Clear();
    problem_.clear();
    read_.clear();
    const std::string shown = EscapeControls(path_);
    if (!platform::FileExists(path_)) {
        prompt_.Message(kMissingText, PromptIcon::Error);
        problem_ = StrFormat("The chip database \"%s\" does not exist.", shown.c_str());
        return 0;
    }
    // The mode is checked only after the file is found, so a missing file gives the missing-file
    // message even when the mode is also bad.
    if (mode_ < 0 || mode_ > 3) {
        GetLogger()->Log("%s: no chip family for writer mode %d", kLogError, kFn, mode_);
        problem_ = StrFormat("The chip database \"%s\" has no chips for writer mode %d.",
                             shown.c_str(), mode_);
        return 0;
    }
    // One reading (and deciphering) of the file serves every family of the mode.
    C_ItemProperty file(path_, "");
    if (!file.IsOpen()) {
        // The reason is logged by the reader, and said here.
        problem_ = StrFormat("The chip database \"%s\" cannot be used: %s.", shown.c_str(),
                             EscapeControls(file.errorText()).c_str());
        return 0;
    }
    int result = 0;
    // Mode 0 reads two families into the same list, Sonaric1 chips first; any value above 3 was
    // refused above, so default means mode 3.
    switch (mode_) {
        case 0:
            result = ReadFamily(file, "BankWriterSonaric1", Family::Sonaric1);
            // The second family is read only when the first returned 1.
            if (result == 1)
                result = ReadFamily(file, "BankWriterSonaric2", Family::Sonaric2);
            break;
        case 1:
            result = ReadFamily(file, "ICPToolSpeech", Family::IcpSpeech);
            break;
        case 2:
            result = ReadFamily(file, "BankWriterSpeech", Family::BankSpeech);
            break;
        default:
            result = ReadFamily(file, "BankWriterOTP", Family::Otp);
            break;
    }
    // This runs even when reading succeeded: a file whose sections give the mode nothing still
    // returns 1 but leaves problem() set for the caller.
    JudgeFamilies(!file.file().SectionNames().empty());
    if (!problem_.empty())
        GetLogger()->Log("%s: %s", kLogError, kFn, problem_.c_str());
    return result;
}

void ParseChipConfigInfo::JudgeFamilies(bool anySection) {
    const std::string shown = EscapeControls(path_);
    // The checks go from the widest fault to the narrowest and stop at the first that holds, so
    // only one problem is named.
    if (!anySection) {
        problem_ = StrFormat(
            "The chip database \"%s\" holds no sections: it is empty or no chip database.",
            shown.c_str());
        return;
    }
    std::string names;
    size_t present = 0, listed = 0;
    for (const FamilyRead& f : read_) {
        // For mode 0 this builds "[BankWriterSonaric1] or [BankWriterSonaric2]" for the messages
        // below.
        names += names.empty() ? "" : " or ";
        names += StrFormat("[%s]", f.section);
        present += f.present ? 1 : 0;
        listed += f.listed;
    }
    // The section test and the chip count are summed over the families, so in mode 0 one present
    // family that lists chips is enough.
    if (present == 0) {
        problem_ = StrFormat(
            "The chip database \"%s\" has no section %s, which lists the chips of writer mode "
            "%d.",
            shown.c_str(), names.c_str(), mode_);
        return;
    }
    if (listed == 0) {
        problem_ = StrFormat(
            "The chip database \"%s\" lists no chips for writer mode %d (%s "
            "AvailableChips is empty).",
            shown.c_str(), mode_, names.c_str());
        return;
    }
    // Only the first family with chips lacking their own section is named, together with its first
    // such chip and their count.
    for (const FamilyRead& f : read_) {
        if (f.withoutSection == 0)
            continue;
        problem_ = StrFormat(
            "The chip database \"%s\" is damaged or cut off: [%s] lists %zu chip(s) without a "
            "section of their own, the first %s.",
            shown.c_str(), f.section, f.withoutSection,
            EscapeControls(f.firstWithoutSection).c_str());
        return;
    }
}

int ParseChipConfigInfo::ReadFamily(const C_ItemProperty& file, const char* section,
                                    Family family) {
    C_ItemProperty familyKeys(file, section);
    FamilyRead seen;
    seen.section = section;
    // A missing family section still gets a FamilyRead entry, marked not present, so JudgeFamilies
    // sees every family the mode asked for.
    seen.present = familyKeys.HasSection();
    const std::vector<std::string> names = familyKeys.GetStringList("AvailableChips");
    seen.listed = names.size();
    for (const std::string& name : names) {
        C_ItemProperty keys(file, name);
        // A chip without its own section is counted for problem() but is still passed to its
        // family's reader and kept if that reader accepts it.
        if (!keys.HasSection()) {
            if (seen.withoutSection++ == 0)
                seen.firstWithoutSection = name;
        }
        ChipConfigInfo chip;
        chip.ChipName = name;
        // Only the microcontroller reader can refuse a chip; speech and OTP chips are always
        // appended.
        bool keep = true;
        switch (family) {
            case Family::Sonaric1:
                keep = ReadMicrocontrollerChip(keys, false, chip);
                break;
            case Family::Sonaric2:
                keep = ReadMicrocontrollerChip(keys, true, chip);
                break;
            case Family::IcpSpeech:
                ReadSpeechChip(keys, false, chip);
                break;
            case Family::BankSpeech:
                ReadSpeechChip(keys, true, chip);
                break;
            case Family::Otp:
                // An OTP chip gets only its name and SeriesEnum; an empty text gives 0 here rather
                // than the record's default.
                chip.SeriesEnum = LeadingHex(keys.GetString("SeriesEnum"));
                break;
        }
        if (keep)
            chips_.Append(chip);
    }
    read_.push_back(seen);
    // Always 1: what was wrong with the section is recorded in `seen` for JudgeFamilies, not in
    // the result.
    return 1;
}

// Microcontroller Bank chips. A chip without ChipPID cannot be told apart
// from any other on the writer and is left out of the list.
bool ParseChipConfigInfo::ReadMicrocontrollerChip(const C_ItemProperty& keys, bool withUcid,
                                                  ChipConfigInfo& chip) {
    static const char* kFn = "ParseChipConfigInfo::ReadMicrocontrollerChip";
    // ApRomSize is read before the chip can be refused; only the part before ';' counts, so
    // "65536;64K" gives 65536.
    chip.ApRomSize = LeadingDecimal(BeforeSemicolon(keys.GetString("ApRomSize")));

    std::string text = keys.GetString("ChipPID");
    if (text.empty()) {
        GetLogger()->Log("%s: %s no chip ID", kLogDebug, kFn, chip.ChipName.c_str());
        return false;
    }
    chip.ChipPID = LeadingHex(text);

    // An empty ChipIDMask keeps the default 0xFFFFFFFF.
    text = keys.GetString("ChipIDMask");
    if (!text.empty())
        chip.ChipIDMask = LeadingHex(text);

    ReadDefaultConfig(keys, chip);
    chip.EmbeddedSPIFSize = LeadingDecimal(keys.GetString("EmbeddedSPIFSize"));

    text = keys.GetString("SPIFlashID");
    // A missing SPIFlashID is only logged, and only for chips that state embedded SPI flash; the
    // field then reads as 0.
    if (text.empty() && chip.EmbeddedSPIFSize != 0)
        GetLogger()->Log("%s: %s no SPIFlashID", kLogDebug, kFn, chip.ChipName.c_str());
    chip.SPIFlashID = LeadingHex(text);

    text = keys.GetString("HasExtSPIFlash");
    if (!text.empty())
        chip.HasExtSPIFlash = LeadingDecimal(text);

    if (withUcid) {
        std::vector<std::string> ucid = keys.GetStringList("UCID");
        // The record has room for four words; further items are ignored.
        for (size_t i = 0; i < ucid.size() && i < chip.UCID.size(); ++i)
            chip.UCID[i] = LeadingHex(ucid[i]);
    }

    // The text is compared upper-cased, so "true" and "True" both set the flag; any other text
    // leaves 0.
    if (Upper(keys.GetString("HasDataFlash")) == "TRUE")
        chip.HasDataFlash = 1;

    text = keys.GetString("LdRomSize");
    if (!text.empty())
        chip.LdRomSize = LeadingDecimal(text);

    text = keys.GetString("BYPASS");
    // Only the low byte is kept: "300" gives 300 & 0xFF = 44.
    if (!text.empty())
        chip.Bypass = static_cast<uint8_t>(LeadingDecimal(text) & 0xFF);

    // Unlike the speech reader, an empty SeriesEnum gives 0 here, not the record's default.
    chip.SeriesEnum = LeadingHex(keys.GetString("SeriesEnum"));
    chip.ErasePageSize = static_cast<uint32_t>(keys.GetInt("ErasePageSize"));
    return true;
}

// Speech chips (ICP writer and Bank writer for speech chips). A chip that
// lacks its identity is kept, but the operator is told at once, because
// every run on it would fail later with a less helpful text.
void ParseChipConfigInfo::ReadSpeechChip(const C_ItemProperty& keys, bool bankOrder,
                                         ChipConfigInfo& chip) {
    std::string text = keys.GetString("MapTo");
    if (!text.empty())
        chip.MapTo = text;
    text = keys.GetString("GeneralMainBodyName");
    if (!text.empty())
        chip.GeneralMainBodyName = text;

    auto readIdentity = [&] {
        std::string pid = keys.GetString("ChipPID");
        if (!pid.empty())
            chip.ChipPID = LeadingHex(pid);
        std::string ice = keys.GetString("ICE_ID");
        if (!ice.empty())
            chip.IceId = LeadingHex(ice);
    };
    auto readSize = [&] {
        chip.ApRomSize = LeadingDecimal(BeforeSemicolon(keys.GetString("ApRomSize")));
    };
    // Both orders fill the same fields, ChipPID and IceId from one lambda and ApRomSize from the
    // other; only the order of the key look-ups differs.
    if (bankOrder) {
        readIdentity();
        readSize();
    } else {
        readSize();
        readIdentity();
    }

    // An empty SeriesEnum keeps the default kNoSeries, which the check below treats as missing.
    text = keys.GetString("SeriesEnum");
    if (!text.empty())
        chip.SeriesEnum = LeadingHex(text);
    chip.EmbeddedSPIFSize = LeadingDecimal(keys.GetString("EmbeddedSPIFSize"));
    chip.HasExtSPIFlash = keys.GetBool("HasExtSPIFlash") ? 1 : 0;
    ReadDefaultConfig(keys, chip);
    // A missing or unreadable CfgType keeps the record's default 0.
    int64_t cfgType = keys.GetInt("CfgType");
    if (cfgType >= 0)
        chip.CfgType = static_cast<uint8_t>(cfgType & 0xFF);

    // Any missing part of the identity prompts with all three values; a chip without ChipPID, for
    // example, shows "Chip ID:0x00000000". The chip is kept either way.
    if (chip.ChipPID == 0 || chip.SeriesEnum == kNoSeries || chip.ApRomSize == 0)
        prompt_.Message(
            StrFormat("Chip name: %s: Chip ID:0x%.8X, Series Enum:0x%.8X, FlashSize:0x%.8X",
                      EscapeControls(chip.ChipName).c_str(), chip.ChipPID, chip.SeriesEnum,
                      chip.ApRomSize),
            PromptIcon::Error);
}

}  // namespace bw
