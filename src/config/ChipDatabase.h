#pragma once
// The chip database loader: reads the family section(s) of the writer mode
// from ChipProperty.cfg in the station folder into the chip list.
//
// Writer mode -> family sections: 0 BankWriterSonaric1 then BankWriterSonaric2
// (microcontroller Bank writers), 1 ICPToolSpeech, 2 BankWriterSpeech (speech
// chips), 3 BankWriterOTP. Each family section lists its chips in
// AvailableChips; each chip has a section of its own name (shared when two
// families list the same chip). Which keys a family reads, and their
// conversions and defaults, are described at the family readers in
// ChipDatabase.cpp and at the fields of ChipConfigInfo.
//
// Error contract: Parse() never throws. It returns 1 when the family
// section(s) of the mode were read (a missing family section reads as a
// family without chips, with no message) and 0 when:
//   - the file is missing: the message "Can't find the chip config!!!" goes
//     to the prompt (error icon);
//   - the file exists but cannot be read or deciphered: the reason is logged
//     at level 1 (a damaged database must not pass for an empty one);
//   - the writer mode is not 0..3 (nothing is read).
// In every case the list is emptied first, so a failed parse leaves it empty.
//
// Beside these messages, problem() names the file and says what is wrong
// with it whenever the writer mode gets no usable list from it: missing,
// unreadable or not decipherable, no sections at all (empty or not a
// database), none of the mode's family sections, a family section listing no
// chips, or a listed chip without its own section (a cut-off file). A
// database like that must not pass for one that simply has no chips: the
// caller reports the text as an error and the run fails.
// Chips the loader refuses or doubts are reported as described at the
// readers (log at level 4, or a prompt message for speech chips with no
// identity). One object is used by one thread at a time.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/ChipConfigInfo.h"
#include "log/Prompt.h"

namespace bw {

class C_ItemProperty;

class ParseChipConfigInfo {
public:
    static constexpr const char* kFileName = "ChipProperty.cfg";
    static constexpr const char* kMissingText = "Can't find the chip config!!!";

    // `stationFolder` is the folder of the executable; the database is
    // stationFolder + "/ChipProperty.cfg". `chips` and `prompt` must outlive
    // the object.
    ParseChipConfigInfo(int mode, std::string stationFolder, ChipConfigList& chips,
                        I_Prompt& prompt);

    // See the error contract above: 1 read, 0 not.
    int Parse();

    const std::string& path() const { return path_; }
    // What is wrong with the database for this writer mode (see above);
    // empty when the mode's chips were read from a sound file.
    const std::string& problem() const { return problem_; }

private:
    enum class Family { Sonaric1, Sonaric2, IcpSpeech, BankSpeech, Otp };

    int ReadFamily(const C_ItemProperty& file, const char* section, Family family);
    // Fill `chip` from its section; false when the chip is refused.
    bool ReadMicrocontrollerChip(const C_ItemProperty& keys, bool withUcid, ChipConfigInfo& chip);
    void ReadSpeechChip(const C_ItemProperty& keys, bool bankOrder, ChipConfigInfo& chip);

    // What a family section held, for problem().
    struct FamilyRead {
        const char* section = "";
        bool present = false;
        size_t listed = 0;
        std::string firstWithoutSection;  // a listed chip with no section of its own
        size_t withoutSection = 0;
    };
    void JudgeFamilies(bool anySection);

    int mode_;
    std::string path_;
    std::string problem_;
    std::vector<FamilyRead> read_;
    ChipConfigList& chips_;
    I_Prompt& prompt_;
};

// The number conversions of the chip database. Both stop at the first
// character that does not belong to the number and give 0 for text without
// leading digits; a value too large for 32 bits gives 0xFFFFFFFF (never
// wraps). No blanks or sign are accepted in front of the digits.
//
// Hexadecimal digits, after an optional "0x" / "0X".
uint32_t LeadingHex(std::string_view text);
// Decimal digits.
uint32_t LeadingDecimal(std::string_view text);

}  // namespace bw
