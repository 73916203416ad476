#pragma once
// The command-line options: identifier, spelling, help description, help example.
#include <array>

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

}  // namespace bw
