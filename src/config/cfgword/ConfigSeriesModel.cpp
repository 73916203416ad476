/*
 * Holds a series' configuration words and turns them into editor rows, and rows back into words.
 * The constructor copies the layout and starts the words from its initial values. Every query
 * decodes the current words_, so nothing caches a selection. Setters go through rowEnabled, then
 * applyOption, which changes only the row's bits and keeps the word inside the word width.
 * settingValues and applySettingValues convert to and from keyed text, and derived models use
 * rowOfKey and storeIndex for their record fields.
 */
#include "config/cfgword/ConfigSeriesModel.h"

#include <stdexcept>
#include <utility>

#include "log/StrFormat.h"

namespace bw {

namespace {

// Decimal digits only (an option index); none otherwise.
std::optional<uint64_t> ParseDecimal(std::string_view text) {
    // Only spaces are trimmed. At most ten digits are accepted, so the largest value, 9999999999,
    // still fits in uint64_t before the caller converts it to size_t.
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + unsigned(c - '0');
    }
    return value;
}

}  // namespace

// words_ is initialised from layout_.initialWords after layout_ has been moved into. This works
// only because layout_ is declared before words_.
ConfigSeriesModel::ConfigSeriesModel(SeriesLayout layout)
    : layout_(std::move(layout)), words_(layout_.initialWords) {
    // The Data Flash code reads and writes words_[1] directly, so a layout with a rule must have
    // at least two words.
    if (layout_.dataFlash && words_.size() < 2)
        throw std::logic_error("ConfigSeriesModel: Data Flash needs a second word");
    for (const auto& r : layout_.rows)
        if (r.word >= words_.size())
            throw std::logic_error("ConfigSeriesModel: row " + r.label + " has no word");
}

// The first row with the label wins when labels repeat.
std::optional<size_t> ConfigSeriesModel::findRow(std::string_view label) const {
    for (size_t i = 0; i < layout_.rows.size(); ++i)
        if (layout_.rows[i].label == label)
            return i;
    return std::nullopt;
}

std::vector<std::string> ConfigSeriesModel::optionTexts(size_t row) const {
    std::vector<std::string> texts;
    if (row >= layout_.rows.size())
        return texts;
    const ConfigRow& r = layout_.rows[row];
    switch (r.kind) {
        case RowKind::kBits:
            for (const auto& o : r.options)
                texts.push_back(o.text);
            break;
        // Size rows assume that the layout carries a DataFlashRule, which the list texts come
        // from.
        case RowKind::kDataFlashSize:
            for (size_t i = 0; i < layout_.dataFlash->SizeOptionCount(); ++i)
                texts.push_back(layout_.dataFlash->SizeOptionText(i));
            break;
        case RowKind::kDataFlashBase:
            break;
    }
    return texts;
}

std::optional<size_t> ConfigSeriesModel::optionIndex(size_t row) const {
    if (row >= layout_.rows.size())
        return std::nullopt;
    const ConfigRow& r = layout_.rows[row];
    switch (r.kind) {
        case RowKind::kBits:
            return r.Decode(words_[r.word]);
        case RowKind::kDataFlashSize:
            // The size shown is derived from the base held in the row's word, not stored
            // separately.
            return layout_.dataFlash->SizeIndexForBase(words_[r.word]);
        case RowKind::kDataFlashBase:
            break;
    }
    return std::nullopt;
}

std::string ConfigSeriesModel::valueText(size_t row) const {
    if (row >= layout_.rows.size())
        return {};
    const ConfigRow& r = layout_.rows[row];
    // The base row has no options, so its text is read straight from the word rather than through
    // optionIndex.
    if (r.kind == RowKind::kDataFlashBase)
        return DataFlashRule::BaseText(words_[r.word]);
    const auto index = optionIndex(row);
    if (!index)
        return {};
    if (r.kind == RowKind::kDataFlashSize)
        return layout_.dataFlash->SizeOptionText(*index);
    return r.options[*index].text;
}

bool ConfigSeriesModel::rowEnabled(size_t row) const {
    // editable_ false disables every row regardless of the row's own condition.
    if (!editable_ || row >= layout_.rows.size())
        return false;
    const ConfigRow& r = layout_.rows[row];
    return !r.enabledWhen || r.enabledWhen->Matches(words_[r.word]);
}

// applySettingValues calls applyOption directly, skipping this editable check. For bit rows,
// applyOption still checks enabledWhen.
bool ConfigSeriesModel::setOption(size_t row, size_t option) {
    if (!rowEnabled(row))
        return false;
    return applyOption(row, option);
}

bool ConfigSeriesModel::applyOption(size_t row, size_t option) {
    if (row >= layout_.rows.size())
        return false;
    const ConfigRow& r = layout_.rows[row];
    switch (r.kind) {
        case RowKind::kBits: {
            if (option >= r.options.size() || !r.options[option].write)
                return false;
            if (r.enabledWhen && !r.enabledWhen->Matches(words_[r.word]))
                return false;
            // Example: a write pattern with mask 0xC0 and value 0x80 on word 0xFF gives 0xBF. The
            // final mask keeps 8-bit series from growing beyond one byte.
            words_[r.word] = r.options[option].write->ApplyTo(words_[r.word]) & wordMask();
            return true;
        }
        // Size rows ignore enabledWhen and replace the whole word with the base for that size.
        case RowKind::kDataFlashSize: {
            const auto base = layout_.dataFlash->BaseForSizeIndex(option);
            if (!base)
                return false;
            words_[r.word] = *base;
            return true;
        }
        case RowKind::kDataFlashBase:
            break;
    }
    return false;
}

bool ConfigSeriesModel::setValueText(size_t row, std::string_view text) {
    if (!rowEnabled(row))
        return false;
    const ConfigRow& r = layout_.rows[row];
    // A typed base goes through the clipping path. List rows need text identical to an option,
    // with no trimming or case folding.
    if (r.kind == RowKind::kDataFlashBase) {
        const auto value = DataFlashRule::ParseHex(text);
        return value && setDataFlashBase(*value);
    }
    const auto texts = optionTexts(row);
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i] == text)
            return applyOption(row, i);
    return false;
}

std::string ConfigSeriesModel::wordText(size_t index) const {
    if (index >= words_.size())
        return {};
    // For 8-bit series this gives two hex digits, for example 0xA5. Otherwise it gives eight.
    return layout_.wordBits == 8 ? StrFormat("0x%.2X", words_[index])
                                 : StrFormat("0x%.8X", words_[index]);
}

bool ConfigSeriesModel::setWord(size_t index, uint32_t value) {
    // Example: with 8-bit words, 0x100 is refused because bit 8 lies outside the mask.
    if (index >= words_.size() || (value & ~wordMask()) != 0)
        return false;
    words_[index] = value;
    return true;
}

bool ConfigSeriesModel::setWords(const std::vector<uint32_t>& words) {
    if (words.size() != words_.size())
        return false;
    for (uint32_t w : words)
        if ((w & ~wordMask()) != 0)
            return false;
    words_ = words;
    return true;
}

double ConfigSeriesModel::dataFlashSizeKiB() const {
    const DataFlashRule* rule = dataFlashRule();
    // Example: with a 512-byte step and a base 1536 bytes below the top, the size is 3 steps, or
    // 1.5 KiB.
    return rule ? rule->SizeBytesForBase(words_[1]) / 1024.0 : 0.0;
}

bool ConfigSeriesModel::setDataFlashBase(uint64_t base) {
    const DataFlashRule* rule = dataFlashRule();
    if (!rule || !editable_)
        return false;
    // An out-of-range typed value, such as a saturated parse, becomes the top, which means a size
    // of 0.
    words_[1] = rule->ClipBase(base);
    return true;
}

bool ConfigSeriesModel::setDataFlashSizeIndex(size_t index) {
    const DataFlashRule* rule = dataFlashRule();
    if (!rule || !editable_)
        return false;
    const auto base = rule->BaseForSizeIndex(index);
    if (!base)
        return false;
    words_[1] = *base;
    return true;
}

std::vector<ConfigSetting> ConfigSeriesModel::settingValues() const {
    std::vector<ConfigSetting> values;
    // Rows without a key, and rows whose bits match no option, add nothing. The words are always
    // written last.
    for (size_t i = 0; i < layout_.rows.size(); ++i) {
        const ConfigRow& r = layout_.rows[i];
        if (r.key.empty())
            continue;
        if (const auto index = optionIndex(i))
            values.push_back({r.key, StrFormat("%zu", *index)});
    }
    if (dataFlashRule()) {
        values.push_back({"DataFlashAddress", StrFormat("0x%.8X", dataFlashBase())});
        values.push_back({"DataFlashSize", StrFormat("%.1f", dataFlashSizeKiB())});
    }
    for (size_t i = 0; i < words_.size(); ++i)
        values.push_back({StrFormat("CONFIG%zu", i), wordText(i)});
    return values;
}

bool ConfigSeriesModel::applySettingValues(const SettingLookup& lookup) {
    bool allValid = true;
    // Option indexes change words_ first. The copy taken after this loop includes those changes,
    // and the words read next override them.
    for (size_t i = 0; i < layout_.rows.size(); ++i) {
        const ConfigRow& r = layout_.rows[i];
        if (r.key.empty())
            continue;
        const auto text = lookup(r.key);
        if (!text)
            continue;
        const auto index = ParseDecimal(*text);
        // An option that cannot be chosen here (out of range, shown only, or
        // a row whose condition does not hold) is refused like a bad number.
        if (!index || !applyOption(i, size_t(*index)))
            allValid = false;
    }
    // Reads go into a copy that is assigned at the end. A rejected value leaves that word as it
    // was, and CONFIG1 replaces a DataFlashAddress value read just before it.
    std::vector<uint32_t> words = words_;
    auto readWord = [&](const std::string& key, size_t index) {
        const auto text = lookup(key);
        if (!text)
            return;
        const auto value = DataFlashRule::ParseHex(*text);
        // The base and the words are checked only against the word width; no clipping to the Data
        // Flash top happens here.
        if (!value || (*value & ~uint64_t(wordMask())) != 0) {
            allValid = false;
            return;
        }
        words[index] = uint32_t(*value);
    };
    if (dataFlashRule())
        readWord("DataFlashAddress", 1);
    for (size_t i = 0; i < words_.size(); ++i)
        readWord(StrFormat("CONFIG%zu", i), i);
    words_ = words;
    return allValid;
}

size_t ConfigSeriesModel::rowOfKey(std::string_view key) const {
    for (size_t i = 0; i < layout_.rows.size(); ++i)
        if (layout_.rows[i].key == key)
            return i;
    // A missing key means the derived model and its layout disagree, so this throws instead of
    // returning a value.
    throw std::logic_error("ConfigSeriesModel: no row with the key " + std::string(key));
}

void ConfigSeriesModel::storeIndex(std::string_view key, uint32_t& field) const {
    // A row whose bits match no option leaves the field's earlier value untouched.
    if (const auto index = optionIndex(rowOfKey(key)))
        field = uint32_t(*index);
}

}  // namespace bw
