#pragma once
// An ordered table of named entries with a hashed look-up that ignores the
// letter case of ASCII names ("AvailableChips" and "availablechips" are the
// same entry). Entries keep the spelling and the position of their first
// appearance. Used by C_CUIniFile for its sections and for the keys of each
// section.
//
// Not thread-safe for writing; concurrent const look-ups are safe.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace bw {

// `name` with the ASCII letters A..Z turned into a..z; other bytes unchanged.
inline std::string FoldIniName(std::string_view name) {
    std::string folded(name);
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

template <typename T>
class C_IniSymbolTab {
public:
    // The entry named `name`, appended (with a value-initialised T) when missing.
    T& FindOrAdd(std::string_view name) {
        std::string key = FoldIniName(name);
        auto it = index_.find(key);
        if (it != index_.end())
            return entries_[it->second].value;
        index_.emplace(std::move(key), entries_.size());
        entries_.push_back(Entry{std::string(name), T{}});
        return entries_.back().value;
    }
    // The position of `name`, or npos.
    size_t IndexOf(std::string_view name) const {
        auto it = index_.find(FoldIniName(name));
        return it == index_.end() ? npos : it->second;
    }
    // The entry named `name`, or null. The pointer stays valid until the next FindOrAdd.
    const T* Find(std::string_view name) const {
        size_t i = IndexOf(name);
        return i == npos ? nullptr : &entries_[i].value;
    }
    T* Find(std::string_view name) {
        size_t i = IndexOf(name);
        return i == npos ? nullptr : &entries_[i].value;
    }

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    // Name and value of the entry at `i` (0 <= i < size()), in order of first appearance.
    const std::string& NameAt(size_t i) const { return entries_[i].name; }
    const T& ValueAt(size_t i) const { return entries_[i].value; }
    T& ValueAt(size_t i) { return entries_[i].value; }
    void Clear() {
        entries_.clear();
        index_.clear();
    }

    static constexpr size_t npos = static_cast<size_t>(-1);

private:
    struct Entry {
        std::string name;
        T value;
    };
    std::vector<Entry> entries_;
    std::unordered_map<std::string, size_t> index_;
};

}  // namespace bw
