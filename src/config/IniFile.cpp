/*
 * Reads INI text from a file or from memory into a two-level table of sections and key/value
 * pairs, and keeps the details of the last failed lookup for error messages. Load and Parse both
 * call Clear first, then feed the bytes to LineSplitter, which cuts them into bounded lines and
 * hands each one to ParseLine. ParseLine fills sections_ and keeps current_ as the section that
 * key lines go into. GetValue records what was missing in lastError_ and the err fields, which
 * GetErrorText and GetLastErrorText later turn into text.
 */
#include "config/IniFile.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "log/StrFormat.h"

namespace bw {
namespace {

// Only spaces and tabs are trimmed, from both ends. Example: " a b\t" becomes "a b"; other
// whitespace is kept.
std::string_view Trim(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    size_t e = s.size();
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};

}  // namespace

// Cuts a byte stream into lines of at most kMaxLineLength characters. The
// pending line never grows beyond that limit (plus one byte for a '\r'
// before the '\n'), whatever the input holds; an overlong line is dropped up
// to its end.
class C_CUIniFile::LineSplitter {
public:
    explicit LineSplitter(C_CUIniFile& ini) : ini_(ini) {}

    void Feed(const char* data, size_t length) {
        while (length > 0) {
            // Each pass appends the bytes before the next newline; the newline itself is consumed
            // by moving past take + 1 bytes.
            const char* nl = static_cast<const char*>(std::memchr(data, '\n', length));
            size_t take = nl ? static_cast<size_t>(nl - data) : length;
            Append(data, take);
            if (!nl)
                return;
            EndLine();
            data += take + 1;
            length -= take + 1;
        }
    }

    // The last line of a file need not end with a newline.
    void Finish() {
        // A file ending in a newline leaves an empty pending line, which is not parsed a second
        // time; a pending overlong line is still counted as skipped.
        if (!line_.empty() || overlong_)
            EndLine();
    }

private:
    void Append(const char* data, size_t length) {
        if (overlong_)
            return;
        // The extra byte leaves room for a '\r' before the '\n'. Once the limit is passed, the
        // bytes held so far are dropped and every further byte up to the newline is ignored.
        if (line_.size() + length > kMaxLineLength + 1) {
            overlong_ = true;
            line_.clear();
            return;
        }
        line_.append(data, length);
    }

    void EndLine() {
        if (!line_.empty() && line_.back() == '\r')
            line_.pop_back();
        // After the '\r' is removed, a line of more than kMaxLineLength characters still counts as
        // skipped, so the extra byte holds only a '\r'.
        if (overlong_ || line_.size() > kMaxLineLength) {
            ++ini_.skipped_;
        } else {
            std::string_view view(line_);
            // The UTF-8 byte order mark is removed only from the very first line of the input.
            if (first_ && view.substr(0, 3) == "\xEF\xBB\xBF")
                view.remove_prefix(3);
            ini_.ParseLine(view);
        }
        // first_ is cleared even after a skipped line, so a byte order mark is never looked for on
        // later lines.
        first_ = false;
        overlong_ = false;
        line_.clear();
    }

    C_CUIniFile& ini_;
    std::string line_;
    bool overlong_ = false;
    bool first_ = true;
};

void C_CUIniFile::Clear() {
    sections_.Clear();
    current_ = C_IniSymbolTab<Section>::npos;
    loaded_ = false;
    openFailed_ = false;
    skipped_ = 0;
    lastError_ = kErrorNone;
    errSection_.clear();
    errKey_.clear();
    errValue_.clear();
}

bool C_CUIniFile::Load(const std::string& path, const std::string& shownPath) {
    Clear();
    // The shown path is used only in error texts; the file is always opened by `path`.
    path_ = shownPath.empty() ? path : shownPath;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        openFailed_ = true;
        return false;
    }
    LineSplitter splitter(*this);
    // The 64 KiB read block is on the heap; lines may span blocks because LineSplitter keeps the
    // pending part between Feed calls.
    std::vector<char> block(64 * 1024);
    size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), file.get())) > 0)
        splitter.Feed(block.data(), got);
    // fread returning 0 means either end of file or an error; ferror tells them apart.
    if (std::ferror(file.get())) {
        // A file that cannot be read to its end (a folder, an I/O error) is
        // not half-used: the table stays empty.
        Clear();
        openFailed_ = true;
        return false;
    }
    // Finish runs only after the whole file was read, so the last line without a newline is parsed
    // as well.
    splitter.Finish();
    loaded_ = true;
    return true;
}

void C_CUIniFile::Parse(std::string_view text, const std::string& shownPath) {
    Clear();
    path_ = shownPath;
    LineSplitter splitter(*this);
    splitter.Feed(text.data(), text.size());
    splitter.Finish();
    loaded_ = true;
}

void C_CUIniFile::ParseLine(std::string_view line) {
    // A ';' anywhere starts a comment, including inside a value, so a value cannot contain ';'.
    size_t comment = line.find(';');
    if (comment != std::string_view::npos)
        line = line.substr(0, comment);
    line = Trim(line);
    if (line.empty())
        return;
    // A section line must start and end with brackets after trimming; the name inside is trimmed
    // again, so "[ Main ]" opens "Main".
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        std::string_view name = Trim(line.substr(1, line.size() - 2));
        // A repeated section header makes current_ point at that section again, through IndexOf,
        // so its keys keep collecting there.
        sections_.FindOrAdd(name);
        current_ = sections_.IndexOf(name);
        return;
    }
    size_t eq = line.find('=');
    // Lines without '=' and key lines that come before any section header are ignored.
    if (eq == std::string_view::npos || current_ == C_IniSymbolTab<Section>::npos)
        return;
    std::string_view key = Trim(line.substr(0, eq));
    if (key.empty())
        return;
    // The value is trimmed and may be empty; a second line with the same key in a section assigns
    // into the entry FindOrAdd returns for it.
    sections_.ValueAt(current_).FindOrAdd(key) = std::string(Trim(line.substr(eq + 1)));
}

// Unlike GetValue, this lookup does not touch lastError_ or the err fields.
const std::string* C_CUIniFile::Find(std::string_view section, std::string_view key) const {
    const Section* s = sections_.Find(section);
    return s ? s->Find(key) : nullptr;
}

// On failure `value` is left as it was, and the section (and the key when only the key is missing)
// are kept for GetErrorText.
bool C_CUIniFile::GetValue(const std::string& section, const std::string& key, std::string& value) {
    const Section* s = sections_.Find(section);
    if (!s) {
        lastError_ = kErrorSection;
        errSection_ = section;
        errKey_.clear();
        errValue_.clear();
        return false;
    }
    const std::string* v = s->Find(key);
    if (!v) {
        lastError_ = kErrorLabel;
        errSection_ = section;
        errKey_ = key;
        errValue_.clear();
        return false;
    }
    // Success clears only the code; errSection_ and errKey_ keep their old text, which kErrorNone
    // does not use.
    lastError_ = kErrorNone;
    value = *v;
    return true;
}

std::vector<std::string> C_CUIniFile::SectionNames() const {
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (size_t i = 0; i < sections_.size(); ++i)
        names.push_back(sections_.NameAt(i));
    return names;
}

std::vector<std::pair<std::string, std::string>> C_CUIniFile::Pairs(
    std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> pairs;
    if (const Section* s = sections_.Find(section)) {
        pairs.reserve(s->size());
        for (size_t i = 0; i < s->size(); ++i)
            pairs.emplace_back(s->NameAt(i), s->ValueAt(i));
    }
    return pairs;
}

std::string C_CUIniFile::GetErrorText(int code) const {
    // The err fields are passed as C strings into StrFormat, so empty fields print as nothing.
    const char* file = path_.c_str();
    const char* section = errSection_.c_str();
    const char* key = errKey_.c_str();
    const char* value = errValue_.c_str();
    switch (code) {
        case kErrorNone:
            return "No error.";
        case kErrorSection:
            return StrFormat("Unable to locate specified section [%s]\nin file '%s'", section,
                             file);
        case kErrorLabel:
            return StrFormat("Unable to locate specified label '%s' of section [%s]\nin file '%s'",
                             key, section, file);
        case kErrorNotAFile:
            return StrFormat("Key value is not an existing file: '%s:[%s][%s]=%s'", file, section,
                             key, value);
        case kErrorNotADirectory:
            return StrFormat("Key value is not an existing directory: '%s:[%s][%s]=%s'", file,
                             section, key, value);
        default:
            return "";
    }
}

std::string C_CUIniFile::GetLastErrorText() const {
    // A failed open or read takes precedence over any lookup error.
    if (openFailed_)
        return kOpenFailedText;
    return GetErrorText(lastError_);
}

}  // namespace bw
