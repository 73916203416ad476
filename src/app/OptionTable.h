#pragma once
// The command-line options: identifier, spelling, help description, help example.
#include <array>
#include <string>

namespace bw {

struct OptionRow {
    int id;
    const char* spelling;
    const char* description;
    const char* example;
};

// 37 spellings, 36 identifiers (/Help and /h share 0). Compared exactly and
// case-sensitively, first row first.
extern const std::array<OptionRow, 37> OptionTable;

// Identifiers shown by the help of writer modes 0 and 1, in order.
extern const std::array<int, 11> HelpListMode0;
extern const std::array<int, 23> HelpListMode1;

// Read-back options of writer mode 1 (beyond the table above): compared the
// same way after it; their help follows the help of writer mode 1.
extern const std::array<OptionRow, 5> ReadBackOptionTable;
extern const std::array<int, 2> HelpListReadBack;

// Options of this platform beside the table above, which stays as it is:
// /ListChips (the chips of the writer mode with their series; its help entry
// follows the lists above in both writer modes) and the Linux conventions
// --help and -h (the help, as /h) and --version (name and version; answered
// before start-up, see AsksForVersion). Looked up after OptionTable.
inline constexpr int kOptionListChips = 36;
inline constexpr int kOptionVersion = 37;
// /ListWriters (the writers attached with their identifiers) and
// /Writer:<identifier> (every operation of the run on exactly that writer;
// see WriterChoice.h); both in the help of both writer modes.
inline constexpr int kOptionListWriters = 38;
inline constexpr int kOptionWriter = 39;
// /Log:FILE: the run's log (every record, whatever KaLog.ini says) in FILE;
// in the help of both writer modes.
inline constexpr int kOptionLog = 40;
// /Serial:next (the next number of the production records' series) or
// /Serial:<hex> (that number, recorded with the run) writes a serial number
// into the chip of an online run; /SerialOffset:<hex> places it in the page
// the object file names (default 0).
inline constexpr int kOptionSerial = 41;
inline constexpr int kOptionSerialOffset = 42;
extern const std::array<OptionRow, 9> PlatformOptionTable;
extern const std::array<int, 4> HelpListAdditions;
// Shown by the help of writer mode 1 after its read-back entries.
extern const std::array<int, 1> HelpListSerial;

// The row of a spelling (exact, case-sensitive; OptionTable first, then the
// platform and read-back rows), or null.
const OptionRow* FindOptionBySpelling(const std::string& spelling);
// The first row with the identifier (OptionTable first, then the
// platform and read-back rows), or null.
const OptionRow* FindOptionById(int id);

}  // namespace bw
