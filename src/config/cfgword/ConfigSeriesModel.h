#pragma once
// The configuration words of one chip series and the settings they are made
// of: what an editor shows row by row and what the download processes read.
//
// Rule for every list row: choosing an option writes that option's bits (for
// most rows the option's index) into the row's own bits of its word and leaves
// every other bit of every word as it was. The words are the authority: the
// selected option of a row is decoded from the current words, so words set
// from outside (a console option, a project file, the chip's defaults) show up
// in the rows at once. Series with Data Flash keep the base address in word 1
// (CONFIG1) under the base/size rule of DataFlashRule.
//
// Error contract: operations never throw on input. Setters return false and
// change nothing when the row, option or word index is out of range, the
// option cannot be chosen (an option that is only shown, like "Unknown"), the
// row is disabled, the editor is not editable, or a value does not fit.
// Not thread-safe: one model belongs to one thread (the editor's or a page's).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/ConfigWords.h"
#include "config/cfgword/ConfigRow.h"
#include "config/cfgword/ConfigSeries.h"
#include "config/cfgword/DataFlashRule.h"

namespace bw {

// One stored value of a series under its settings key, as text.
struct ConfigSetting {
    std::string key;
    std::string value;

    bool operator==(const ConfigSetting&) const = default;
};

// Everything that describes a series; built once by each series model.
struct SeriesLayout {
    ConfigSeries series = ConfigSeries::kU803;
    unsigned wordBits = 32;              // 32, or 8 for configuration bytes
    std::vector<uint32_t> initialWords;  // also gives the number of words
    std::string propertyColumn = "Config Property";
    std::string valueColumn = "Config Value";
    std::vector<ConfigRow> rows;             // in the order they are shown
    std::optional<DataFlashRule> dataFlash;  // when set, word 1 is the Data Flash base
};

class ConfigSeriesModel {
public:
    virtual ~ConfigSeriesModel() = default;

    ConfigSeries series() const { return layout_.series; }
    std::string_view name() const { return ConfigSeriesName(layout_.series); }
    const std::string& propertyColumnTitle() const { return layout_.propertyColumn; }
    const std::string& valueColumnTitle() const { return layout_.valueColumn; }

    // ---- rows ----
    const std::vector<ConfigRow>& rows() const { return layout_.rows; }
    // Index of the row with this label, or none.
    std::optional<size_t> findRow(std::string_view label) const;
    // The texts of the row's drop-down list (Data Flash sizes included); empty
    // for the base row, which is typed, and for an index out of range.
    std::vector<std::string> optionTexts(size_t row) const;
    // The option the words show in this row; none when the row's bits match
    // no option, for the base row and for an index out of range.
    std::optional<size_t> optionIndex(size_t row) const;
    // The text of the value column: the shown option, the base as "0x%.5X",
    // or empty when the bits match no option.
    std::string valueText(size_t row) const;
    // The row can be changed now: the editor is editable and the row's
    // condition on the words (if any) holds.
    bool rowEnabled(size_t row) const;
    // Choose option `option` of a list row (Data Flash size rows included).
    bool setOption(size_t row, size_t option);
    // Choose the option with exactly this text, or type a base address
    // (hexadecimal, clipped to the top of the Data Flash area).
    bool setValueText(size_t row, std::string_view text);

    // Enables or disables all rows together (while a writer is busy).
    void setEditable(bool editable) { editable_ = editable; }
    bool editable() const { return editable_; }

    // ---- words ----
    size_t wordCount() const { return words_.size(); }
    unsigned wordBits() const { return layout_.wordBits; }
    const std::vector<uint32_t>& words() const { return words_; }
    uint32_t word(size_t index) const { return index < words_.size() ? words_[index] : 0; }
    // "0x%.8X" ("0x%.2X" for configuration bytes); empty when out of range.
    std::string wordText(size_t index) const;
    // Sets words as given, without the editor's clipping: a word programmed on
    // request stays exactly what was asked for. False when the index is out of
    // range or the value is wider than the word.
    bool setWord(size_t index, uint32_t value);
    // All words at once; false (nothing changed) unless exactly wordCount()
    // values that all fit.
    bool setWords(const std::vector<uint32_t>& words);

    // ---- Data Flash (series whose word 1 is the base address) ----
    const DataFlashRule* dataFlashRule() const {
        return layout_.dataFlash ? &*layout_.dataFlash : nullptr;
    }
    // The base address (CONFIG1); 0 without Data Flash.
    uint32_t dataFlashBase() const { return dataFlashRule() ? words_[1] : 0; }
    // The size in KiB that the base leaves up to the top of the area.
    double dataFlashSizeKiB() const;
    // A typed base: clipped to the top; the size follows. False without Data
    // Flash or while not editable.
    bool setDataFlashBase(uint64_t base);
    // A chosen size: the base becomes the top minus the size.
    bool setDataFlashSizeIndex(size_t index);

    // ---- the settings record ----
    // Takes the words of this series from the record (the stored option
    // indexes follow from them).
    virtual void load(const ConfigWords& record) = 0;
    // Writes the words, the option index of every row that shows one (a row
    // whose bits match no option keeps its stored index) and the Data Flash
    // base and size into the record.
    virtual void store(ConfigWords& record) const = 0;

    // The stored values under their settings keys, for a project file: the
    // option index of every keyed row that shows one (decimal), then
    // "DataFlashAddress" ("0x%.8X") and "DataFlashSize" ("%.1f" KiB) where
    // the series has Data Flash, then "CONFIG0", "CONFIG1" (hexadecimal).
    std::vector<ConfigSetting> settingValues() const;
    // Reads values back through `lookup` (which answers none for a missing
    // key): option indexes first, then the Data Flash base, then the words,
    // so the words win where both are present; the size follows from the
    // base. A value that is not a number or is out of range is skipped and
    // makes the result false; the others still apply. Ignores editable().
    using SettingLookup = std::function<std::optional<std::string>(const std::string&)>;
    bool applySettingValues(const SettingLookup& lookup);

protected:
    explicit ConfigSeriesModel(SeriesLayout layout);
    ConfigSeriesModel(const ConfigSeriesModel&) = default;
    ConfigSeriesModel& operator=(const ConfigSeriesModel&) = default;

    // The row with this settings key (a programming fault when missing).
    size_t rowOfKey(std::string_view key) const;
    // field = the option index the row shows; unchanged when it shows none.
    void storeIndex(std::string_view key, uint32_t& field) const;

private:
    bool applyOption(size_t row, size_t option);
    uint32_t wordMask() const {
        return layout_.wordBits >= 32 ? 0xFFFFFFFFu : (1u << layout_.wordBits) - 1;
    }

    SeriesLayout layout_;
    std::vector<uint32_t> words_;
    bool editable_ = true;
};

}  // namespace bw
