#pragma once
// C_CUIniFile: a text file parsed into sections of (key, value) pairs, the
// reader under the chip database.
//
// Line syntax, one line at a time:
//   - everything from the first ';' to the end of the line is a comment (also
//     inside a value: "Key = a;b" stores "a");
//   - the rest is trimmed of blanks and tabs; an empty line is skipped;
//   - "[name]" opens the section `name` (trimmed); a section named twice
//     continues the first one;
//   - any other line is split at its first '=' into a key and a value, both
//     trimmed, and stored in the current section; a later pair with the same
//     key replaces the earlier one. A line without '=', a pair with an empty
//     key and pairs before the first section header store nothing.
// Section and key look-ups ignore the letter case of ASCII names, as the
// station's other INI files (read through the private-profile functions) do.
//
// Limits: a line holds at most kMaxLineLength characters, not counting its
// end ("\n" or "\r\n"). A longer line is skipped whole, so the tail of an
// overlong value can never be read as a line of its own (skippedLines()
// counts them). A UTF-8 byte-order mark at the start of the file is ignored.
//
// Error contract: nothing throws for bad input and nothing is logged. Load()
// returns false when the file cannot be opened or read; the table is then
// empty and GetLastErrorText() is "Unable to open ini file!!". Look-ups that
// record errors (GetValue) set the codes 1 and 2 below; the plain const
// look-ups (Find, HasSection) record nothing. An object may be read from
// several threads at once through its const operations only.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/IniSymbolTab.h"

namespace bw {

class C_CUIniFile {
public:
    enum ErrorCode : int {
        kErrorNone = 0,     // "No error."
        kErrorSection = 1,  // a section that is not in the file
        kErrorLabel = 2,    // a key that is not in its section
        // Texts only: this reader does not check whether values name
        // existing files or folders, so it never records these two.
        kErrorNotAFile = 3,       // a value that should name an existing file
        kErrorNotADirectory = 4,  // a value that should name an existing folder
    };
    static constexpr size_t kMaxLineLength = 8191;
    static constexpr const char* kOpenFailedText = "Unable to open ini file!!";

    using Section = C_IniSymbolTab<std::string>;

    // Reads and parses the file at `path`, replacing the table. `shownPath`
    // is the name used in error texts and by path() (default: `path`), so a
    // deciphered temporary copy can be reported under its source's name.
    // False when the file cannot be opened or read (see the contract above).
    bool Load(const std::string& path, const std::string& shownPath = "");
    // Parses `text` as the content of a file, replacing the table; `shownPath`
    // names it in error texts and path().
    void Parse(std::string_view text, const std::string& shownPath = "");

    const std::string& path() const { return path_; }
    // True after a successful Load or Parse.
    bool loaded() const { return loaded_; }
    // Overlong lines skipped by the last Load or Parse.
    size_t skippedLines() const { return skipped_; }

    bool HasSection(std::string_view section) const { return sections_.Find(section) != nullptr; }
    // The section, or null. Valid until the next Load or Parse.
    const Section* FindSection(std::string_view section) const { return sections_.Find(section); }
    // The value of `key` in `section`, or null. Valid until the next Load or Parse.
    const std::string* Find(std::string_view section, std::string_view key) const;
    // Like Find, but records a missing section (code 1) or key (code 2) as
    // the last error; a hit resets the last error to 0. True on a hit.
    bool GetValue(const std::string& section, const std::string& key, std::string& value);

    // Section names in file order.
    std::vector<std::string> SectionNames() const;
    // The pairs of `section` in file order (empty when the section is missing).
    std::vector<std::pair<std::string, std::string>> Pairs(std::string_view section) const;

    int GetLastError() const { return lastError_; }
    // The text of error `code` (codes 0..4; "" for any other), its "%s"
    // fields filled with the file, section, key and value of the last
    // recorded failure.
    std::string GetErrorText(int code) const;
    // The text of the last error: GetErrorText(GetLastError()), or
    // "Unable to open ini file!!" after a Load that could not read its file.
    std::string GetLastErrorText() const;

private:
    class LineSplitter;
    void Clear();
    void ParseLine(std::string_view line);

    std::string path_;
    C_IniSymbolTab<Section> sections_;
    size_t current_ = C_IniSymbolTab<Section>::npos;  // section receiving pairs
    bool loaded_ = false;
    bool openFailed_ = false;
    size_t skipped_ = 0;
    int lastError_ = kErrorNone;
    // Names of the last recorded failure, for the error texts.
    std::string errSection_;
    std::string errKey_;
    std::string errValue_;
};

}  // namespace bw
