/*
 * Builds views that share one parsed C_CUIniFile through a shared pointer to a const file, and
 * turns stored value texts into strings, numbers, booleans and lists. The path constructor either
 * deciphers the source into memory and parses it, or loads it directly. On failure it logs the
 * reason and swaps in an empty file, so every later look-up misses. Each getter finds its text
 * through Value in the selected section, then applies ToNumber, ToBool or SplitList.
 */
#include "config/ItemProperty.h"

#include "config/EncryptPC1.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"

namespace bw {
namespace {

constexpr uint64_t kMaxNumber = 0xFFFFFFFFull;

// Returns 99 for any non-digit. That is at least every base used, so AllDigits rejects foreign
// characters with its single d >= base test.
int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

// All of `digits` in `base`, or -1 when empty, holding a foreign character
// or beyond 32 bits (checked before every step, so nothing can wrap).
int64_t AllDigits(std::string_view digits, int base) {
    if (digits.empty())
        return -1;
    uint64_t value = 0;
    for (char c : digits) {
        int d = DigitValue(c);
        if (d >= base)
            return -1;
        // value is at most kMaxNumber before this step, so value * 16 + 15 stays well inside 64
        // bits. For example, "100000000" in base 16 passes eight steps and fails at the ninth.
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (value > kMaxNumber)
            return -1;
    }
    return static_cast<int64_t>(value);
}

bool IsDecimal(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return !s.empty();
}

bool IsListSeparator(char c) {
    return c == ',' || c == ' ' || c == '\t';
}

// One shared empty text for every view without an error, so errorText() always has a string to
// refer to.
std::shared_ptr<const std::string> NoError() {
    static const auto empty = std::make_shared<const std::string>();
    return empty;
}

}  // namespace

C_ItemProperty::C_ItemProperty()
    : file_(std::make_shared<const C_CUIniFile>()), error_(NoError()) {}

C_ItemProperty::C_ItemProperty(const std::string& path, const std::string& section)
    : section_(section) {
    static const char* kFn = "C_ItemProperty::Open";
    auto file = std::make_shared<C_CUIniFile>();
    std::string error;
    C_EncryptNewPC1 cipher;
    if (cipher.IsEncrypted(path)) {
        // Deciphered in memory: the plain database never touches the disk.
        std::string plain;
        int rc = cipher.DecryptToMemory(path, kStationPassword, plain);
        if (rc != kCipherOk)
            error = StrFormat("Unable to decipher %s: %s", path.c_str(), CipherResultText(rc));
        else
            file->Parse(plain, path);
    } else if (!file->Load(path)) {
        error = StrFormat("%s (%s)", C_CUIniFile::kOpenFailedText, path.c_str());
    }
    if (!error.empty()) {
        GetLogger()->Log("%s: %s", kLogError, kFn, error.c_str());
        file = std::make_shared<C_CUIniFile>();  // nothing of a half-read source is used
        error_ = std::make_shared<const std::string>(std::move(error));
    } else {
        error_ = NoError();
    }
    file_ = std::move(file);
}

// Shares both the parsed file and its error text, so nothing is read again.
C_ItemProperty::C_ItemProperty(const C_ItemProperty& view, const std::string& section)
    : file_(view.file_), error_(view.error_), section_(section) {}

const std::string* C_ItemProperty::Value(const std::string& key) const {
    return file_->Find(section_, key);
}

std::string C_ItemProperty::GetString(const std::string& key) const {
    const std::string* v = Value(key);
    return v ? *v : std::string();
}

int64_t C_ItemProperty::GetInt(const std::string& key) const {
    const std::string* v = Value(key);
    return v ? ToNumber(*v) : -1;
}

bool C_ItemProperty::GetBool(const std::string& key) const {
    const std::string* v = Value(key);
    return v && ToBool(*v);
}

std::vector<std::string> C_ItemProperty::GetStringList(const std::string& key) const {
    const std::string* v = Value(key);
    return v ? SplitList(*v) : std::vector<std::string>();
}

std::vector<uint32_t> C_ItemProperty::GetNumberList(const std::string& key) const {
    std::vector<uint32_t> numbers;
    for (const std::string& item : GetStringList(key)) {
        int64_t n = ToNumber(item);
        // -1 becomes 0xFFFFFFFF, which is also what a written 0xFFFFFFFF gives. For example, "{1,
        // x, 0x10}" gives 1, 0xFFFFFFFF, 16.
        numbers.push_back(n < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(n));
    }
    return numbers;
}

// Decimal is tried first, then the "0x" prefix (which needs a digit after it), then the 'h'
// suffix, then 'b'. "0x1F" and "1Fh" give 31, "101b" gives 5, and "0x" and "1F" give -1. "1B"
// gives 1, because it is read as binary.
int64_t C_ItemProperty::ToNumber(std::string_view text) {
    if (text.empty())
        return -1;
    if (IsDecimal(text))
        return AllDigits(text, 10);
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return AllDigits(text.substr(2), 16);
    char last = text.back();
    if (last == 'h' || last == 'H')
        return AllDigits(text.substr(0, text.size() - 1), 16);
    if (last == 'b' || last == 'B')
        return AllDigits(text.substr(0, text.size() - 1), 2);
    return -1;
}

bool C_ItemProperty::ToBool(std::string_view text) {
    if (text.empty() || text == "0")
        return false;
    // Any other text, such as "no" or "00", is true.
    return FoldIniName(text) != "false";
}

std::vector<std::string> C_ItemProperty::SplitList(std::string_view text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t'))
        ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t'))
        --e;
    // At most one brace is removed at each end, after trimming. " {A B} " gives A and B, "{{A}}"
    // gives the item "{A}", and "{}" gives no items.
    if (b < e && text[b] == '{')
        ++b;
    if (e > b && text[e - 1] == '}')
        --e;
    std::vector<std::string> items;
    size_t i = b;
    // Each round skips a run of separators, then takes the run of other characters after it.
    // Trailing separators therefore add no empty item.
    while (i < e) {
        while (i < e && IsListSeparator(text[i]))
            ++i;
        size_t start = i;
        while (i < e && !IsListSeparator(text[i]))
            ++i;
        if (i > start)
            items.emplace_back(text.substr(start, i - start));
    }
    return items;
}

}  // namespace bw
