// The chip database (ChipProperty.cfg) as every writer mode reads it, and the
// typed value forms of C_ItemProperty (numbers, flags, lists) on every value
// of the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "config/ChipDatabase.h"
#include "config/ItemProperty.h"

namespace {

using namespace bw;
using bw::fuzz::Require;

bool IsListSeparator(char c) {
    return c == ',' || c == ' ' || c == '\t';
}

// The value forms of one value, read directly and through a view.
void CheckValue(const C_ItemProperty& view, const std::string& key, const std::string& value) {
    const int64_t number = C_ItemProperty::ToNumber(value);
    Require(number >= -1 && number <= 0xFFFFFFFFll);
    C_ItemProperty::ToBool(value);
    std::vector<std::string> items = C_ItemProperty::SplitList(value);
    for (const std::string& item : items) {
        Require(!item.empty());
        for (char c : item)
            Require(!IsListSeparator(c));
    }
    // The view finds the first pair of a key whatever its letter case, so
    // its value may differ from `value`; its own forms must agree.
    const std::string stored = view.GetString(key);
    Require(view.GetInt(key) == C_ItemProperty::ToNumber(stored));
    Require(view.GetNumberList(key).size() == view.GetStringList(key).size());
    view.GetBool(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::ScratchFolder& folder = fuzz::ScratchFolder::Get();
    if (folder.Write(ParseChipConfigInfo::kFileName, data, size).empty())
        return 0;

    for (int mode = 0; mode <= 3; ++mode) {
        ChipConfigList chips;
        RecordingPrompt prompt;
        ParseChipConfigInfo parser(mode, folder.path(), chips, prompt);
        const int result = parser.Parse();
        Require(result == 0 || result == 1);
        if (result == 0)
            Require(chips.empty());
        for (const ChipConfigInfo& chip : chips) {
            // Names come from list items.
            Require(!chip.ChipName.empty());
            for (char c : chip.ChipName)
                Require(!IsListSeparator(c));
        }
    }

    C_ItemProperty file(folder.path() + "/" + ParseChipConfigInfo::kFileName, "");
    size_t pairs = 0;
    for (const std::string& section : file.file().SectionNames()) {
        C_ItemProperty view(file, section);
        Require(view.HasSection());
        for (const auto& [key, value] : file.file().Pairs(section)) {
            if (++pairs > 512)
                return 0;
            Require(view.HasKey(key));
            CheckValue(view, key, value);
        }
    }
    return 0;
}
