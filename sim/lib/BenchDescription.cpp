/*
 * Reads and writes the bench text: [name] sections of key=value lines, each section a DeviceRecord
 * that keeps its entries in the order they were first set. Parse stops at the first bad line and
 * reports it with its line number. Format writes the devices back in the same order, under a ';'
 * comment header that Parse skips. Values are kept as text and read as numbers through GetU32,
 * which accepts 0x-prefixed hex or plain decimal; the memory.<name> keys give the sizes of a
 * device's memories.
 */
#include "BenchDescription.h"

#include <cstdio>

namespace bw::sim {
namespace {

const char kMemoryPrefix[] = "memory.";

// Strips spaces, tabs and carriage returns from both ends, so text with CRLF line ends parses like
// text with LF line ends.
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r'))
        --e;
    return s.substr(b, e - b);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// Accepts an optional 0x prefix, then one to eight hex digits, so the value cannot overflow:
// "0x1F" gives 31, while "0x" alone or nine digits give nothing.
std::optional<uint32_t> ParseHex32(const std::string& text) {
    std::string digits = text;
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits = digits.substr(2);
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : digits) {
        int d = HexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = (value << 4) | static_cast<uint32_t>(d);
    }
    return value;
}

// Allows no sign or spaces; up to ten digits are summed in 64 bits, so "4294967296" is caught and
// refused instead of wrapping.
std::optional<uint32_t> ParseDecimal32(const std::string& text) {
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

std::string FormatHex(uint32_t value, int digits) {
    char buf[16];
    // The result is upper-case and zero-padded to at least the given number of digits:
    // FormatHex(0x1A, 8) gives "0x0000001A".
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, value);
    return buf;
}

std::optional<std::string> DeviceRecord::Get(const std::string& key) const {
    // A linear search; the keys are unique because Set replaces a value in place.
    for (const auto& [k, v] : entries_)
        if (k == key)
            return v;
    return std::nullopt;
}

std::string DeviceRecord::GetOr(const std::string& key, const std::string& def) const {
    auto v = Get(key);
    return v ? *v : def;
}

std::optional<uint32_t> DeviceRecord::GetU32(const std::string& key) const {
    auto v = Get(key);
    if (!v)
        return std::nullopt;
    // Only text longer than "0x" is read as hex: "0x10" gives 16 and "10" gives 10, while "0x"
    // alone falls to the decimal parser and fails.
    if (v->size() > 2 && (*v)[0] == '0' && ((*v)[1] == 'x' || (*v)[1] == 'X'))
        return ParseHex32(*v);
    return ParseDecimal32(*v);
}

void DeviceRecord::Set(const std::string& key, const std::string& value) {
    // An existing key keeps its place, so Format writes the entries in the order they were first
    // set.
    for (auto& [k, v] : entries_) {
        if (k == key) {
            v = value;
            return;
        }
    }
    entries_.emplace_back(key, value);
}

void DeviceRecord::SetHex(const std::string& key, uint32_t value, int digits) {
    Set(key, FormatHex(value, digits));
}

bool DeviceRecord::Remove(const std::string& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<std::pair<std::string, uint32_t>> DeviceRecord::Memories() const {
    std::vector<std::pair<std::string, uint32_t>> out;
    const size_t prefix = sizeof kMemoryPrefix - 1;
    for (const auto& [k, v] : entries_) {
        // The memory name is the part of the key after "memory.": "memory.spi1=0x100000" gives
        // ("spi1", 1048576). A bare "memory." key is skipped, and so is a size that does not
        // parse.
        if (k.compare(0, prefix, kMemoryPrefix) != 0 || k.size() == prefix)
            continue;
        if (auto size = GetU32(k))
            out.emplace_back(k.substr(prefix), *size);
    }
    return out;
}

std::optional<uint32_t> DeviceRecord::MemorySize(const std::string& memory) const {
    return GetU32(kMemoryPrefix + memory);
}

bool BenchDescription::IsValidName(const std::string& name) {
    // A valid name has 1 to 32 characters, each a letter, a digit, '-' or '_'.
    if (name.empty() || name.size() > 32)
        return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<BenchDescription> BenchDescription::Parse(const std::string& text,
                                                        std::string* error) {
    BenchDescription bench;
    DeviceRecord* current = nullptr;
    size_t pos = 0;
    // Lines are counted from 1, including blank and comment lines, so each error message points at
    // the text as written.
    int lineNo = 0;
    auto fail = [&](const std::string& why) -> std::optional<BenchDescription> {
        if (error)
            *error = "line " + std::to_string(lineNo) + ": " + why;
        return std::nullopt;
    };
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++lineNo;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']')
                return fail("a section line must end with ']'");
            // "[]" trims to an empty name, which IsValidName refuses.
            std::string name = Trim(line.substr(1, line.size() - 2));
            if (!IsValidName(name))
                return fail("\"" + name + "\" is not a valid device name");
            if (bench.Find(name))
                return fail("device \"" + name + "\" is described twice");
            bench.devices_.emplace_back(name);
            // current is taken again after each emplace_back, because growing devices_ may move
            // the earlier records.
            current = &bench.devices_.back();
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            return fail("expected key=value");
        if (!current)
            return fail("a key before the first [device] section");
        std::string key = Trim(line.substr(0, eq));
        if (key.empty())
            return fail("empty key");
        // The value may be empty, unlike the key; a key repeated within one section keeps its last
        // value.
        current->Set(key, Trim(line.substr(eq + 1)));
    }
    return bench;
}

std::string BenchDescription::Format() const {
    std::string out =
        "; Burnwright simulated writer bench: one section per attached device.\n"
        "; Each memory lives in the file <device>.<memory>.bin beside this one and holds\n"
        "; the complement of every byte, so that never-written (sparse) parts read as\n"
        "; erased 0xFF; use \"burnwright-sim BENCH dump\" to see the real contents.\n";
    // Each device becomes one section, in bench order, with its entries in record order.
    for (const auto& d : devices_) {
        out += "\n[" + d.name() + "]\n";
        for (const auto& [k, v] : d.entries())
            out += k + "=" + v + "\n";
    }
    return out;
}

DeviceRecord* BenchDescription::Find(const std::string& name) {
    for (auto& d : devices_)
        if (d.name() == name)
            return &d;
    return nullptr;
}

const DeviceRecord* BenchDescription::Find(const std::string& name) const {
    for (const auto& d : devices_)
        if (d.name() == name)
            return &d;
    return nullptr;
}

bool BenchDescription::Add(DeviceRecord record) {
    // An invalid name, or one already on the bench, is refused and leaves the bench unchanged.
    if (!IsValidName(record.name()) || Find(record.name()))
        return false;
    devices_.push_back(std::move(record));
    return true;
}

std::string BenchDescription::NextName(const std::string& prefix) const {
    // Returns the prefix plus the lowest unused number: with m0 and m1 present, the prefix "m"
    // gives "m2". IsValidName does not check the prefix.
    for (int i = 0;; ++i) {
        std::string name = prefix + std::to_string(i);
        if (!Find(name))
            return name;
    }
}

}  // namespace bw::sim
