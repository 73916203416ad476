#pragma once
// INI files read and written with the semantics of the Windows private-profile
// functions, which the settings file, KaLog.ini and the interrupt file rely on:
// section and key names compare without regard to letter case; keys and values
// are trimmed of blanks; a value wholly enclosed in matching quotes loses them;
// lines starting with ';' are comments (a ';' later in a line is part of the
// value); the first matching section and key win; a missing file reads as
// empty. Writing replaces the file atomically (new file + rename), so a reader
// in another process sees either the old or the new content, never half; the
// new file keeps the mode of the one it replaces.
// All functions are thread-safe (no shared state).
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace bw::platform {

// One INI text parsed once, answering look-ups with the same semantics as
// PrivateProfile (for readers of many keys, and for deciphered text that
// never touches the disk). Immutable after construction; thread-safe to read.
class ProfileDocument {
public:
    static ProfileDocument FromText(const std::string& text);
    // A missing or unreadable file gives an empty document.
    static ProfileDocument FromFile(const std::string& path);
    // 0 when every line of `text` is INI text: blank, a comment (';' or '#'),
    // a "[section]" or a "key=value" line, without control characters other
    // than tabs (a leading UTF-8 byte order mark is allowed). Otherwise the
    // number (from 1) of the first line that is not: the text is something
    // else than an INI file.
    static size_t FirstForeignLine(const std::string& text);

    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& def) const;
    long long GetInt(const std::string& section, const std::string& key, long long def) const;
    bool HasKey(const std::string& section, const std::string& key) const;
    // True when a section of that name is present (with or without keys).
    bool HasSection(const std::string& section) const;

private:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> entries;  // key, value
    };
    void Index(const std::vector<std::string>& lines);
    const std::string* Lookup(const std::string& section, const std::string& key) const;

    std::vector<Section> sections_;
};

class PrivateProfile {
public:
    // The value, or `def` (trailing blanks removed) when the file, section or key is missing.
    static std::string GetString(const std::string& section, const std::string& key,
                                 const std::string& def, const std::string& path);
    // Leading blanks, an optional sign and the leading decimal digits of the value;
    // text without digits gives 0; a missing key gives `def`.
    static long long GetInt(const std::string& section, const std::string& key, long long def,
                            const std::string& path);
    // True when the key is present (with any value).
    static bool HasKey(const std::string& section, const std::string& key, const std::string& path);
    // Sets key=value, creating the file and the section when missing; other
    // lines are kept as they were. False when the file cannot be written, and
    // for a section, key or value holding a line break (nothing is written).
    static bool WriteString(const std::string& section, const std::string& key,
                            const std::string& value, const std::string& path);
    // Several writes that land together: `edit` writes (with WriteString)
    // into the path it is handed, a fresh file beside `path` that starts as a
    // copy of `path` when `keepContent` is set and empty otherwise; then the
    // fresh file is renamed over `path`. A reader sees the old file or all of
    // the new one; when `edit` returns false or a step fails, `path` is left
    // as it was and the fresh file is removed.
    static bool Rewrite(const std::string& path, bool keepContent,
                        const std::function<bool(const std::string& freshPath)>& edit);
};

}  // namespace bw::platform
