#pragma once
// C_ItemProperty: typed access to one section of a parsed property file.
//
// A view is made from a file path and a section name (the file is read
// then), or from an existing view and another section name (the parsed file
// is shared, not read again). A property source may be stored enciphered
// with the station cipher: it is then deciphered under the station password
// in memory and parsed from there, so the plain text never touches the disk.
//
// Value forms (the value text as C_CUIniFile stored it, already trimmed):
//   - string: as stored;
//   - integer: all decimal digits -> decimal; "0x"/"0X" followed by
//     hexadecimal digits, or hexadecimal digits followed by "h"/"H" ->
//     hexadecimal; digits 0 and 1 followed by "b"/"B" -> binary. Anything
//     else (a sign, blanks inside, "1F" without prefix or suffix, a value
//     beyond 32 bits) is not a number;
//   - boolean: false when missing, empty, "0" or "FALSE" in any letter case;
//   - list: "{" items "}", items separated by any run of ',', blanks and tabs
//     ("{A,B  C}" has three items). The braces may be left out.
//
// Error contract: nothing throws. A source that cannot be opened, read or
// deciphered gives a view on an empty file: IsOpen() is false, every getter
// returns its empty result, and the reason is logged at level 1 and kept in
// errorText(). A missing section or key is not an error: the getters return
// their empty result ("", -1, false, no items). Views made from one file may
// be used from several threads at once (they only read).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/IniFile.h"

namespace bw {

class C_ItemProperty {
public:
    // A view on nothing (every getter gives its empty result).
    C_ItemProperty();
    // Reads `path` (deciphering it when enciphered) and selects `section`.
    C_ItemProperty(const std::string& path, const std::string& section);
    // The file of `view`, section `section`.
    C_ItemProperty(const C_ItemProperty& view, const std::string& section);

    // True when the file was read (even if the section is missing).
    bool IsOpen() const { return file_->loaded(); }
    // True when the selected section is in the file.
    bool HasSection() const { return file_->HasSection(section_); }
    bool HasKey(const std::string& key) const { return Value(key) != nullptr; }
    const std::string& section() const { return section_; }
    // Why the file could not be used; empty when IsOpen().
    const std::string& errorText() const { return *error_; }
    const C_CUIniFile& file() const { return *file_; }

    // The value text; empty when the key is absent.
    std::string GetString(const std::string& key) const;
    // The value as a number (0..0xFFFFFFFF); -1 when the key is absent or the
    // value is not a number.
    int64_t GetInt(const std::string& key) const;
    // See the boolean form above.
    bool GetBool(const std::string& key) const;
    // The items of a list value; none when the key is absent or the list empty.
    std::vector<std::string> GetStringList(const std::string& key) const;
    // The items of a list value converted with the integer form; an item
    // that is not a number becomes 0xFFFFFFFF (the erased value of a flash
    // word), so the positions of the other items stay as written.
    std::vector<uint32_t> GetNumberList(const std::string& key) const;

    // The value forms, for callers that hold a text already.
    static int64_t ToNumber(std::string_view text);
    static bool ToBool(std::string_view text);
    static std::vector<std::string> SplitList(std::string_view text);

private:
    const std::string* Value(const std::string& key) const;

    std::shared_ptr<const C_CUIniFile> file_;
    std::shared_ptr<const std::string> error_;
    std::string section_;
};

}  // namespace bw
