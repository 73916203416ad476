#pragma once
// One chip of the chip database and the ordered process-wide list of them.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace bw {

// A chip record. Every field starts at its documented default; the chip
// database loader fills what its family reads. Copying copies every field.
struct ChipConfigInfo {
    std::string ChipName;
    std::string MapTo;
    std::string GeneralMainBodyName;
    uint32_t ChipPID = 0;
    uint32_t ChipIDMask = 0xFFFFFFFF;
    uint32_t SPIFlashID = 0;
    uint32_t ApRomSize = 0;
    uint32_t LdRomSize = 0;
    uint32_t EmbeddedSPIFSize = 0;
    uint32_t ConfigSize = 0;
    std::array<uint32_t, 4> UCID{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    uint32_t HasDataFlash = 0;
    uint32_t DefaultConfig0 = 0;
    uint32_t DefaultConfig1 = 0;
    uint32_t ErasePageSize = 0;
    uint32_t HasExtSPIFlash = 0;
    uint32_t SeriesEnum = 0x00FFFFFF;
    uint8_t Bypass = 0xFF;
    uint8_t CfgType = 0;
    uint32_t IceId = 0;

    bool operator==(const ChipConfigInfo&) const = default;
};

// The loaded chips in file order. Look-ups are linear; the first match wins.
class ChipConfigList {
public:
    void Clear() { items_.clear(); }
    void Append(const ChipConfigInfo& chip) { items_.push_back(chip); }
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const ChipConfigInfo& operator[](size_t i) const { return items_[i]; }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    // The first chip whose name equals `name` exactly, or null.
    const ChipConfigInfo* FindByName(const std::string& name) const {
        for (const auto& c : items_)
            if (c.ChipName == name)
                return &c;
        return nullptr;
    }
    // The first chip whose name occurs somewhere inside `text` (so "Chip=U812H313"
    // finds U812H313, and a shorter name listed earlier wins), or null.
    const ChipConfigInfo* FindNameIn(const std::string& text) const {
        for (const auto& c : items_)
            if (!c.ChipName.empty() && text.find(c.ChipName) != std::string::npos)
                return &c;
        return nullptr;
    }
    // The first chip of a series, or null.
    const ChipConfigInfo* FindBySeries(uint32_t series) const {
        for (const auto& c : items_)
            if (c.SeriesEnum == series)
                return &c;
        return nullptr;
    }

private:
    std::vector<ChipConfigInfo> items_;
};

}  // namespace bw
