/*
 * Builds the rows of a configuration table and decodes a word to the option a row shows. IndexRow
 * numbers options across one contiguous bit field, PatternRow takes explicit patterns and unites
 * their masks into the row's bits, and the Data Flash rows claim the whole word. A table that
 * breaks these rules throws std::logic_error when the row is built.
 */
#include "config/cfgword/ConfigRow.h"

#include <stdexcept>
#include <utility>

namespace bw {

bool ConfigOption::Shows(uint32_t word) const {
    // An option without read patterns is recognised by its write pattern; once it has read
    // patterns only those count, so several words can show one option.
    if (reads.empty())
        return write && write->Matches(word);
    for (const auto& p : reads)
        if (p.Matches(word))
            return true;
    return false;
}

// Options are tried in order and the first match wins, so an earlier option hides a later one that
// also matches.
std::optional<size_t> ConfigRow::Decode(uint32_t w) const {
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i].Shows(w))
            return i;
    return std::nullopt;
}

ConfigRow IndexRow(std::string label, std::string key, std::string group, size_t word,
                   unsigned lowBit, unsigned width, const std::vector<std::string>& texts) {
    // The tables are fixed at build time; a table that does not fit its bits
    // is a programming fault, not an input error.
    if (width == 0 || lowBit + width > 32 || texts.size() > (uint64_t{1} << width))
        throw std::logic_error("IndexRow: options do not fit the bits of " + label);
    ConfigRow row;
    row.label = std::move(label);
    row.key = std::move(key);
    row.group = std::move(group);
    row.word = word;
    // For lowBit 4 and width 2 the mask is 0x30 and option i is written as i << 4, so three texts
    // give 0x00, 0x10 and 0x20, and a word with 0x30 in those bits decodes to no option.
    row.bits = static_cast<uint32_t>(((uint64_t{1} << width) - 1) << lowBit);
    for (size_t i = 0; i < texts.size(); ++i)
        row.options.push_back(
            {texts[i], BitPattern{row.bits, static_cast<uint32_t>(i << lowBit)}, {}});
    return row;
}

ConfigRow PatternRow(std::string label, std::string key, std::string group, size_t word,
                     std::vector<ConfigOption> options, std::optional<BitPattern> enabledWhen) {
    ConfigRow row;
    row.label = std::move(label);
    row.key = std::move(key);
    row.group = std::move(group);
    row.word = word;
    row.options = std::move(options);
    row.enabledWhen = enabledWhen;
    for (const auto& o : row.options) {
        if (!o.write)
            continue;
        // Each write value must lie within its mask; the row's bits are the union of all write
        // masks, so options may use different masks and read-only options add none.
        if ((o.write->value & ~o.write->mask) != 0)
            throw std::logic_error("PatternRow: value outside its mask in " + row.label);
        row.bits |= o.write->mask;
    }
    return row;
}

static ConfigRow DataFlashRow(RowKind kind, std::string label, std::string group, size_t word) {
    ConfigRow row;
    row.kind = kind;
    row.label = std::move(label);
    row.group = std::move(group);
    row.word = word;
    // Data Flash rows have no options and cover all 32 bits of their word.
    row.bits = 0xFFFFFFFF;
    return row;
}

ConfigRow DataFlashBaseRow(std::string group, size_t word) {
    return DataFlashRow(RowKind::kDataFlashBase, "Data Flash Base Address (Hex)", std::move(group),
                        word);
}

ConfigRow DataFlashSizeRow(std::string group, size_t word) {
    return DataFlashRow(RowKind::kDataFlashSize, "Data Flash Size", std::move(group), word);
}

}  // namespace bw
