#pragma once
// One setting of a configuration editor: its label, the settings key of its
// stored option index, the word and bits it owns, and its options with the bit
// patterns that choose and show them. Plain data; tables of rows describe a
// chip series (see the series models beside this file).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw {

// The bits under `mask` equal `value`.
struct BitPattern {
    uint32_t mask = 0;
    uint32_t value = 0;

    bool Matches(uint32_t word) const { return (word & mask) == value; }
    uint32_t ApplyTo(uint32_t word) const { return (word & ~mask) | value; }
};

struct ConfigOption {
    std::string text;
    // What choosing the option does to the word; none for an option that is
    // only shown (for example "Unknown") and cannot be chosen.
    std::optional<BitPattern> write;
    // Word patterns that show this option; when empty, the write pattern.
    std::vector<BitPattern> reads;

    bool Shows(uint32_t word) const;
};

enum class RowKind {
    kBits,           // a drop-down list whose options set bits of a word
    kDataFlashBase,  // the Data Flash base address, typed in hexadecimal
    kDataFlashSize,  // a drop-down list of Data Flash sizes
};

struct ConfigRow {
    RowKind kind = RowKind::kBits;
    std::string label;  // the text of the property column
    std::string key;    // settings key of the stored option index; empty when none is stored
    std::string group;  // the group the row is shown in; may be empty
    size_t word = 0;    // index of the word the row changes
    uint32_t bits = 0;  // every bit of that word the row may change
    std::vector<ConfigOption> options;  // kBits rows only; data flash sizes come from the rule
    // The row can be changed only while its word matches this pattern (a
    // setting that means something only when another one is on).
    std::optional<BitPattern> enabledWhen;

    // Index of the first option that the word shows, or none when its bits
    // match no option. kBits rows only.
    std::optional<size_t> Decode(uint32_t word) const;
};

// A row whose bits [lowBit, lowBit + width) hold the index of the selected
// option (first option = 0). The options must fit the width.
ConfigRow IndexRow(std::string label, std::string key, std::string group, size_t word,
                   unsigned lowBit, unsigned width, const std::vector<std::string>& texts);

// A row with options of their own patterns; it owns the union of their write masks.
ConfigRow PatternRow(std::string label, std::string key, std::string group, size_t word,
                     std::vector<ConfigOption> options,
                     std::optional<BitPattern> enabledWhen = std::nullopt);

// The two rows of the Data Flash base/size rule; they own all of `word`.
ConfigRow DataFlashBaseRow(std::string group, size_t word);
ConfigRow DataFlashSizeRow(std::string group, size_t word);

}  // namespace bw
