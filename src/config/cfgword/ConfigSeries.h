#pragma once
// The chip series that have a configuration editor, and which chips belong to
// which. Pure functions; thread-safe.
#include <cstdint>
#include <optional>
#include <string_view>

namespace bw {

enum class ConfigSeries { kP27333, kU803, kU805M398, kU805, kU808, kU812, kUzwOtp };

inline constexpr ConfigSeries kAllConfigSeries[] = {
    ConfigSeries::kP27333, ConfigSeries::kU803, ConfigSeries::kU805M398, ConfigSeries::kU805,
    ConfigSeries::kU808,   ConfigSeries::kU812, ConfigSeries::kUzwOtp};

// "P27333", "U803", "U805M398", "U805", "U808", "U812" or "UZWOTP".
std::string_view ConfigSeriesName(ConfigSeries series);
// The series of one of the names above (exact match); none for any other text.
std::optional<ConfigSeries> ConfigSeriesFromName(std::string_view name);

// The series whose editor keeps the words of a chip with this SeriesEnum:
// 0x00100001 and 0x00100006 P27333; 0x00400001-2, 0x00500001-3 and
// 0x00800001-2 U803; 0x00200001 U805M398; 0x00200002 U805; 0x00600001 U808;
// 0x00900001-4 U812; 0x00900006 UZW OTP. None for any other value.
std::optional<ConfigSeries> ConfigSeriesForChip(uint32_t seriesEnum);

}  // namespace bw
