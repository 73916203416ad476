#pragma once
// The command-line interpreter: turns the process arguments into the
// ConsoleRequest (and the settings fields the options set), writing the
// options' console lines as it goes.
//
// Values: hexadecimal = unsigned 32-bit in base 16 with an optional "0x";
// decimal = unsigned 32-bit in base 10. Either is taken whole or refused (with
// an "Error:" line naming the option and the value, result 0): no blanks, sign
// or other characters around the digits, at least one digit after "0x", and a
// value that fits in 32 bits, so a typed value never silently means another
// one. Integer = leading-digits signed parse, text without digits giving 0.
// Byte list (/UZWCmdTwoWire, /UZWCmdOneWire, /UZWSaveUserData) = bytes in
// hexadecimal separated by ',', each 00 to FF, none empty, at most the
// option's count; taken whole or refused.
#include <string>
#include <vector>

#include "app/AppContext.h"

namespace bw {

class CommandLine {
public:
    explicit CommandLine(AppContext& ctx) : ctx_(ctx) {}

    // `args` are the arguments after the program name. 1 = continue, 0 = stop
    // (a line saying why was written). With no arguments: 1 and Console stays 0.
    int ParseCommandLine(const std::vector<std::string>& args);
    // The handler of one option: 1 accepted, 0 refused.
    int ApplyOption(int id, const std::string& value);
    // The read-back options (/Upload...).
    int ApplyReadBackOption(int id, const std::string& value);
    // The help of writer mode 0 or 1. Result 1.
    int ShowHelp(int mode);
    // The help of writer modes 2 and 3, which run from the window. Result 1.
    int ShowWindowModeHelp(int mode);
    // One line per chip of the loaded chip list, in list order, with its
    // series code, its series and its flash size. Result 1.
    int ListChips();
    // The line that closes every help: where the manual page is.
    static std::string ManualPageLine();

private:
    void Write(const std::string& text) { ctx_.Write(text); }
    bool ApplyFile(int slot, std::string value);
    bool FindChip(const std::string& value);
    bool ParseHexOption(const char* option, const std::string& value, uint32_t& out);
    bool ParseDecimalOption(const char* option, const std::string& value, uint32_t& out);
    bool ParseByteList(const char* option, const std::string& value, uint8_t* bytes, size_t limit,
                       uint32_t& count);
    void RefuseValue(const char* option, const std::string& value);

    AppContext& ctx_;
};

// The two number forms of typed values. Each returns false unless the whole
// text is the number (see above); `out` is changed only on success.
bool ParseHex32(const std::string& text, uint32_t& out);
bool ParseDec32(const std::string& text, uint32_t& out);
// Leading blanks, an optional sign, the leading digits; 0 without digits; saturates.
long long ParseLeadingInteger(const std::string& text);

// The line after a chip item that is not in the chip list: where the list is.
std::string UnknownChipHint();

// True when the arguments are "--version" (with /Console at most): the
// program then only prints VersionLine() and ends with 0, before start-up (no
// station files needed). Beside other options the version is written while
// the line is read and the rest runs as asked.
bool AsksForVersion(const std::vector<std::string>& args);
// "burnwright <version>" and the line end.
std::string VersionLine();

}  // namespace bw
