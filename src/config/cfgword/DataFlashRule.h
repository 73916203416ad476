#pragma once
// The Data Flash base/size rule of the series whose CONFIG1 is the Data Flash
// base address: the Data Flash runs from the base up to a fixed top of the
// flash area, so base and size determine each other. Sizes are offered from 0
// up to the whole area in fixed steps. A pure value type; thread-safe.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bw {

class DataFlashRule {
public:
    enum class SizeStyle {
        kTenths,  // "%.1f KByte" (half-KiB steps)
        kWhole,   // "%d KByte" (whole-KiB steps)
    };

    // `top` must be a multiple of `step` (both in bytes, step > 0).
    DataFlashRule(uint32_t top, uint32_t step, SizeStyle style);

    uint32_t top() const { return top_; }
    uint32_t step() const { return step_; }

    // Number of size options: 0, one step, ... up to the whole area.
    size_t SizeOptionCount() const { return top_ / step_ + 1; }
    // Text of size option `index` (its byte count divided by 1024), or empty
    // when the index is out of range.
    std::string SizeOptionText(size_t index) const;

    // A typed base brought into the area: anything above the top becomes the top.
    uint32_t ClipBase(uint64_t base) const { return base > top_ ? top_ : uint32_t(base); }
    // Size option of a base: the whole steps between the base and the top
    // (0 for a base at or above the top). A base between two steps rounds the
    // size down, so the size shown never claims bytes below the base.
    size_t SizeIndexForBase(uint32_t base) const;
    uint32_t SizeBytesForBase(uint32_t base) const {
        return uint32_t(SizeIndexForBase(base)) * step_;
    }
    // Base for size option `index`: top minus the size; none when out of range.
    std::optional<uint32_t> BaseForSizeIndex(size_t index) const;

    // The base as the editor shows it: "0x%.5X".
    static std::string BaseText(uint32_t base);
    // Hexadecimal text (blanks around it and a leading "0x"/"0X" allowed) as a
    // number; values beyond 32 bits saturate at 0xFFFFFFFFF so that clipping
    // still applies. None for empty text or any character that is not a hex digit.
    static std::optional<uint64_t> ParseHex(std::string_view text);

private:
    uint32_t top_;
    uint32_t step_;
    SizeStyle style_;
};

}  // namespace bw
