/*
 * Reads and writes INI-style profiles. Text is split into lines, and ProfileDocument indexes
 * sections and key=value entries once so that each lookup compares names only; PrivateProfile's
 * static calls read the file again on every call. Section and key names match without regard to
 * letter case, and the first match wins. Every write builds the whole new text in a fresh file
 * beside the old one (FreshFileBeside) and renames it over the original, so a reader sees either
 * the old file or the new one.
 */
#include "platform/PrivateProfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/Paths.h"

namespace bw::platform {
namespace {

// Views into the line: a lookup walks every line of the file and must not
// allocate for each of them.
std::string_view Trim(std::string_view s) {
    // Only space, tab, CR and LF count as blank; other whitespace such as form feed stays.
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

// Texts of different lengths differ at once; otherwise each byte is compared through tolower.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    // A UTF-8 byte order mark, as some editors write one, is no part of the first line.
    size_t start = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string line =
            text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        // A final '\n' ends the loop with start at the end of the text, so "a\r\nb\n" gives ["a",
        // "b"] with no empty last line, while a blank line between two others stays as an empty
        // string.
        if (nl == std::string::npos)
            break;
        start = nl + 1;
    }
    return lines;
}

std::vector<std::string> ReadLines(const std::string& path, bool* exists) {
    std::ifstream in(path, std::ios::binary);
    // exists tells whether the stream opened; a missing or unreadable file gives no lines.
    if (exists)
        *exists = static_cast<bool>(in);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return SplitLines(text.str());
}

// Section name of a "[name]" line, or nullopt.
std::optional<std::string_view> SectionOf(std::string_view raw) {
    std::string_view t = Trim(raw);
    // Text after ']' is ignored: "[ Main ] x" names the section "Main", and "[]" names an empty
    // one.
    if (t.size() < 2 || t.front() != '[')
        return std::nullopt;
    auto close = t.find(']');
    if (close == std::string::npos)
        return std::nullopt;
    return Trim(t.substr(1, close - 1));
}

// Key of a "key=value" line (not a comment), or nullopt; value out.
std::optional<std::string_view> KeyOf(std::string_view raw, std::string_view* value) {
    std::string_view t = Trim(raw);
    // Only ';' starts a comment here; a line without '=' is neither a key nor a section and is
    // skipped.
    if (t.empty() || t.front() == ';')
        return std::nullopt;
    auto eq = t.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    if (value)
        *value = Trim(t.substr(eq + 1));
    // Key and value are trimmed separately: " Port = 8080 " gives "Port" and "8080". Only the
    // first '=' splits, so a value may contain more '='.
    return Trim(t.substr(0, eq));
}

std::string DefaultText(const std::string& def) {
    std::string d = def;
    // Only the trailing spaces and tabs of a default are dropped; leading blanks and all other
    // characters stay.
    while (!d.empty() && (d.back() == ' ' || d.back() == '\t'))
        d.pop_back();
    return d;
}

// Reads optional blanks, one sign and the digits after it, stopping at the first other character:
// "  -12ms" gives -12, and "abc" gives 0.
long long LeadingInteger(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        neg = s[i++] == '-';
    long long n = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
        if (n < 0x7FFFFFFFFFFFFFFLL)
            n = n * 10 + (s[i] - '0');
    }
    return neg ? -n : n;
}

// A new file under a fresh name beside `path` (created exclusively, so no
// link is followed), with the mode of the file it replaces (a private file
// stays private), 0644 for a new one. -1 on failure.
int FreshFileBeside(const std::string& path, std::string* fresh) {
    std::string tmp = JoinPath(FolderOf(path), "." + FileNameOf(path) + ".XXXXXX");
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    mode_t mode = 0644;
    struct stat old {};
    // stat follows a link, so a link at the path gives the mode of the file it names; the fresh
    // file itself is still created exclusively by mkstemp.
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        mode = old.st_mode & 0777;
    // mkstemp fills in the XXXXXX in place, which is why the name is a writable vector; the file
    // starts at 0600 until the fchmod below.
    int fd = ::mkstemp(name.data());
    if (fd < 0)
        return -1;
    ::fchmod(fd, mode);
    *fresh = name.data();
    return fd;
}

bool WriteAll(int fd, const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    // write may take fewer bytes than asked or be interrupted; the loop resumes after a partial
    // write or EINTR and fails on any other error.
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

// New file beside the old one, then rename over it.
bool ReplaceFile(const std::string& path, const std::string& text) {
    std::string fresh;
    int fd = FreshFileBeside(path, &fresh);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, text);
    // The result of close is checked too, since a write error may first show there; on any failure
    // the fresh file is unlinked and the old file stays as it was.
    if (::close(fd) != 0 || !written || ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

}  // namespace

// The sections and their entries in file order, read once: a document is
// asked for many keys, and each lookup then compares names only.
void ProfileDocument::Index(const std::vector<std::string>& lines) {
    sections_.clear();
    for (const std::string& line : lines) {
        // A header starts a new section even when one of the same name came before, so a duplicate
        // keeps its own entries, and Lookup reads only the first.
        if (auto name = SectionOf(line)) {
            sections_.push_back({std::string(*name), {}});
            continue;
        }
        if (sections_.empty())
            continue;  // keys before the first section belong to none
        std::string_view value;
        if (auto key = KeyOf(line, &value)) {
            // One pair of matching quotes around a value is stripped: "\"a b\"" gives a b, while a
            // lone or mismatched quote stays.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            sections_.back().entries.emplace_back(std::string(*key), std::string(value));
        }
    }
}

// The first section of that name only, and in it the first entry of the key.
const std::string* ProfileDocument::Lookup(const std::string& section,
                                           const std::string& key) const {
    // When the first matching section lacks the key, the search stops instead of trying a later
    // section of the same name.
    for (const Section& s : sections_) {
        if (!EqualNoCase(s.name, section))
            continue;
        for (const auto& [name, value] : s.entries)
            if (EqualNoCase(name, key))
                return &value;
        return nullptr;
    }
    return nullptr;
}

ProfileDocument ProfileDocument::FromText(const std::string& text) {
    ProfileDocument d;
    d.Index(SplitLines(text));
    return d;
}

size_t ProfileDocument::FirstForeignLine(const std::string& text) {
    std::vector<std::string> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        for (char c : line) {
            auto u = static_cast<unsigned char>(c);
            // Any control character other than tab, including a CR left inside a line, makes the
            // line foreign.
            if ((u < 0x20 && c != '\t') || u == 0x7F)
                return i + 1;
        }
        std::string_view t = Trim(line);
        // Blank lines, ';' or '#' comments, section headers and lines with '=' pass; the result is
        // the 1-based number of the first other line, or 0 when every line passes, counted after
        // any byte order mark.
        if (t.empty() || t.front() == ';' || t.front() == '#' || SectionOf(t) ||
            t.find('=') != std::string_view::npos)
            continue;
        return i + 1;
    }
    return 0;
}

ProfileDocument ProfileDocument::FromFile(const std::string& path) {
    ProfileDocument d;
    // A missing file gives an empty document, so every lookup on it falls back to its default.
    d.Index(ReadLines(path, nullptr));
    return d;
}

std::string ProfileDocument::GetString(const std::string& section, const std::string& key,
                                       const std::string& def) const {
    // A found value is returned as stored, even when empty; only a missing key falls back to the
    // default.
    if (const std::string* v = Lookup(section, key))
        return *v;
    return DefaultText(def);
}

long long ProfileDocument::GetInt(const std::string& section, const std::string& key,
                                  long long def) const {
    const std::string* v = Lookup(section, key);
    // A value that is present but not numeric gives 0 from LeadingInteger, not def.
    return v ? LeadingInteger(*v) : def;
}

bool ProfileDocument::HasKey(const std::string& section, const std::string& key) const {
    return Lookup(section, key) != nullptr;
}

bool ProfileDocument::HasSection(const std::string& section) const {
    for (const Section& s : sections_)
        if (EqualNoCase(s.name, section))
            return true;
    return false;
}

std::string PrivateProfile::GetString(const std::string& section, const std::string& key,
                                      const std::string& def, const std::string& path) {
    // Each of these calls reads and parses the whole file again; many lookups in one file cost
    // less through one ProfileDocument::FromFile.
    return ProfileDocument::FromFile(path).GetString(section, key, def);
}

long long PrivateProfile::GetInt(const std::string& section, const std::string& key, long long def,
                                 const std::string& path) {
    return ProfileDocument::FromFile(path).GetInt(section, key, def);
}

bool PrivateProfile::HasKey(const std::string& section, const std::string& key,
                            const std::string& path) {
    return ProfileDocument::FromFile(path).HasKey(section, key);
}

bool PrivateProfile::WriteString(const std::string& section, const std::string& key,
                                 const std::string& value, const std::string& path) {
    // A line break would end the entry early and let the rest of the text
    // pose as further keys or sections.
    for (const std::string* text : {&section, &key, &value})
        if (text->find_first_of("\r\n") != std::string::npos)
            return false;
    bool exists = false;
    // A missing file reads as no lines, so the write creates it holding just the new section.
    auto lines = ReadLines(path, &exists);
    // Find the section and, inside it, the key.
    long secLine = -1, keyLine = -1, lastInSection = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (auto s = SectionOf(lines[i])) {
            // The scan ends at the next header after the matched section, so only the first
            // section of that name is searched and a later duplicate is never edited.
            if (secLine >= 0)
                break;
            if (EqualNoCase(*s, section))
                secLine = lastInSection = static_cast<long>(i);
            continue;
        }
        if (secLine < 0)
            continue;
        // lastInSection follows the last non-blank line, so a new key goes after the section's
        // last content and before the blank lines that set it apart: "[A]", "x=1", "", "[B]" with
        // key y becomes "[A]", "x=1", "y=…", "", "[B]".
        if (!Trim(lines[i]).empty())
            lastInSection = static_cast<long>(i);
        if (auto k = KeyOf(lines[i], nullptr); k && EqualNoCase(*k, key)) {
            keyLine = static_cast<long>(i);
            break;
        }
    }
    std::string entry = key + "=" + value;
    if (keyLine >= 0) {
        // The whole line is replaced, so the key takes the caller's spelling, and any spacing or
        // quotes of the old entry are lost.
        lines[keyLine] = entry;
    } else if (secLine >= 0) {
        lines.insert(lines.begin() + lastInSection + 1, entry);
    } else {
        // A new section is set apart from earlier content by one blank line unless the file
        // already ends with a blank one.
        if (!lines.empty() && !Trim(lines.back()).empty())
            lines.emplace_back();
        lines.push_back("[" + section + "]");
        lines.push_back(entry);
    }
    std::ostringstream out;
    // Every line, the last included, ends with "\n", so CR line ends read from the file come back
    // as plain LF.
    for (const auto& l : lines)
        out << l << "\n";
    const std::string text = out.str();

    return ReplaceFile(path, text);
}

bool PrivateProfile::Rewrite(const std::string& path, bool keepContent,
                             const std::function<bool(const std::string& freshPath)>& edit) {
    std::string text;
    // With keepContent, a missing or unreadable file just gives empty text; without it the fresh
    // file starts empty.
    if (keepContent) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream all;
        if (in)
            all << in.rdbuf();
        text = all.str();
    }
    std::string fresh;
    int fd = FreshFileBeside(path, &fresh);
    if (fd < 0)
        return false;
    const bool written = WriteAll(fd, text);
    // edit gets the path of the fresh file, already closed and holding the copied text; if it
    // returns false, or any other step fails, the fresh file is unlinked and the original is left
    // untouched.
    if (::close(fd) != 0 || !written || !edit(fresh) ||
        ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

}  // namespace bw::platform
