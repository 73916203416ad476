/*
 * Relates a Data Flash base address to its size, measured down from a fixed top in whole steps. It
 * also formats the size options and the base, and parses typed hexadecimal. A rule holds only top,
 * step and style, and every method is a pure function of these.
 */
#include "config/cfgword/DataFlashRule.h"

#include <stdexcept>

#include "log/StrFormat.h"

namespace bw {

DataFlashRule::DataFlashRule(uint32_t top, uint32_t step, SizeStyle style)
    : top_(top), step_(step), style_(style) {
    // Requiring a nonzero step that divides the top makes the top itself a reachable base, and
    // makes the last size option exactly the whole area.
    if (step == 0 || top % step != 0)
        throw std::logic_error("DataFlashRule: the area must be a whole number of steps");
}

std::string DataFlashRule::SizeOptionText(size_t index) const {
    if (index >= SizeOptionCount())
        return {};
    // Example: step 512, index 3 gives 1536 bytes, shown as "1.5 KByte". With step 1024 in whole
    // style, the same index gives "3 KByte"; the integer division truncates.
    const uint64_t bytes = uint64_t(index) * step_;
    if (style_ == SizeStyle::kWhole)
        return StrFormat("%d KByte", int(bytes / 1024));
    return StrFormat("%.1f KByte", double(bytes) / 1024.0);
}

size_t DataFlashRule::SizeIndexForBase(uint32_t base) const {
    // Example: with top 4096 and step 512, base 3000 gives (4096 - 3000) / 512 = 2.
    return base >= top_ ? 0 : (top_ - base) / step_;
}

std::optional<uint32_t> DataFlashRule::BaseForSizeIndex(size_t index) const {
    if (index >= SizeOptionCount())
        return std::nullopt;
    // The index check keeps index times step at or below the top, so the subtraction cannot wrap.
    return top_ - uint32_t(index) * step_;
}

std::string DataFlashRule::BaseText(uint32_t base) {
    return StrFormat("0x%.5X", base);
}

std::optional<uint64_t> DataFlashRule::ParseHex(std::string_view text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    if (text.empty())
        return std::nullopt;
    constexpr uint64_t kSaturated = 0xFFFFFFFFFull;
    uint64_t value = 0;
    for (char c : text) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * 16 + digit;
        // Capping after each digit keeps long inputs from overflowing uint64_t while staying above
        // any 32-bit base.
        if (value > kSaturated)
            value = kSaturated;
    }
    return value;
}

}  // namespace bw
