#include "config/ChipDatabase.h"

#include "config/ItemProperty.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"

namespace bw {
namespace {

constexpr uint32_t kNoSeries = 0x00FFFFFF;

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
    chips_.Clear();
    if (!platform::FileExists(path_)) {
        prompt_.Message(kMissingText, PromptIcon::Error);
        return 0;
    }
    if (mode_ < 0 || mode_ > 3) {
        GetLogger()->Log("%s: no chip family for writer mode %d", kLogError, kFn, mode_);
        return 0;
    }
    // One reading (and deciphering) of the file serves every family of the mode.
    C_ItemProperty file(path_, "");
    if (!file.IsOpen())
        return 0;  // the reason is logged by the reader
    switch (mode_) {
        case 0:
            if (ReadFamily(file, "BankWriterSonaric1", Family::Sonaric1) != 1)
                return 0;
            return ReadFamily(file, "BankWriterSonaric2", Family::Sonaric2);
        case 1:
            return ReadFamily(file, "ICPToolSpeech", Family::IcpSpeech);
        case 2:
            return ReadFamily(file, "BankWriterSpeech", Family::BankSpeech);
        default:
            return ReadFamily(file, "BankWriterOTP", Family::Otp);
    }
}

int ParseChipConfigInfo::ReadFamily(const C_ItemProperty& file, const char* section,
                                    Family family) {
    C_ItemProperty familyKeys(file, section);
    for (const std::string& name : familyKeys.GetStringList("AvailableChips")) {
        C_ItemProperty keys(file, name);
        ChipConfigInfo chip;
        chip.ChipName = name;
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
                chip.SeriesEnum = LeadingHex(keys.GetString("SeriesEnum"));
                break;
        }
        if (keep)
            chips_.Append(chip);
    }
    return 1;
}

// Microcontroller Bank chips. A chip without ChipPID cannot be told apart
// from any other on the writer and is left out of the list.
bool ParseChipConfigInfo::ReadMicrocontrollerChip(const C_ItemProperty& keys, bool withUcid,
                                                  ChipConfigInfo& chip) {
    static const char* kFn = "ParseChipConfigInfo::ReadMicrocontrollerChip";
    chip.ApRomSize = LeadingDecimal(BeforeSemicolon(keys.GetString("ApRomSize")));

    std::string text = keys.GetString("ChipPID");
    if (text.empty()) {
        GetLogger()->Log("%s: %s no chip ID", kLogDebug, kFn, chip.ChipName.c_str());
        return false;
    }
    chip.ChipPID = LeadingHex(text);

    text = keys.GetString("ChipIDMask");
    if (!text.empty())
        chip.ChipIDMask = LeadingHex(text);

    ReadDefaultConfig(keys, chip);
    chip.EmbeddedSPIFSize = LeadingDecimal(keys.GetString("EmbeddedSPIFSize"));

    text = keys.GetString("SPIFlashID");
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

    if (Upper(keys.GetString("HasDataFlash")) == "TRUE")
        chip.HasDataFlash = 1;

    text = keys.GetString("LdRomSize");
    if (!text.empty())
        chip.LdRomSize = LeadingDecimal(text);

    text = keys.GetString("BYPASS");
    if (!text.empty())
        chip.Bypass = static_cast<uint8_t>(LeadingDecimal(text) & 0xFF);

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
    if (bankOrder) {
        readIdentity();
        readSize();
    } else {
        readSize();
        readIdentity();
    }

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

    if (chip.ChipPID == 0 || chip.SeriesEnum == kNoSeries || chip.ApRomSize == 0)
        prompt_.Message(
            StrFormat("Chip name: %s: Chip ID:0x%.8X, Series Enum:0x%.8X, FlashSize:0x%.8X",
                      EscapeControls(chip.ChipName).c_str(), chip.ChipPID, chip.SeriesEnum,
                      chip.ApRomSize),
            PromptIcon::Error);
}

}  // namespace bw
