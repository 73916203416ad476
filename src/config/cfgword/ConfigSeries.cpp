/*
 * Maps between the configuration series, their display names and the chip SeriesEnum values that
 * belong to each. The switches and the loop are stateless, so the three functions can be called in
 * any order.
 */
#include "config/cfgword/ConfigSeries.h"

namespace bw {

// The switch names every enumerator; the empty view after it is returned only for a value outside
// the enum, such as one cast from an integer.
std::string_view ConfigSeriesName(ConfigSeries series) {
    switch (series) {
        case ConfigSeries::kP27333:
            return "P27333";
        case ConfigSeries::kU803:
            return "U803";
        case ConfigSeries::kU805M398:
            return "U805M398";
        case ConfigSeries::kU805:
            return "U805";
        case ConfigSeries::kU808:
            return "U808";
        case ConfigSeries::kU812:
            return "U812";
        case ConfigSeries::kUzwOtp:
            return "UZWOTP";
    }
    return {};
}

// Searches kAllConfigSeries in a linear, case-sensitive scan, so a new series must be added to
// that array as well as to the name switch before it can be found by name.
std::optional<ConfigSeries> ConfigSeriesFromName(std::string_view name) {
    for (ConfigSeries s : kAllConfigSeries)
        if (ConfigSeriesName(s) == name)
            return s;
    return std::nullopt;
}

// Several SeriesEnum values share one editor; any value not listed falls to the default and yields
// none rather than a guessed series.
std::optional<ConfigSeries> ConfigSeriesForChip(uint32_t seriesEnum) {
    switch (seriesEnum) {
        case 0x00100001:
        case 0x00100006:
            return ConfigSeries::kP27333;
        case 0x00400001:
        case 0x00400002:
        case 0x00500001:
        case 0x00500002:
        case 0x00500003:
        case 0x00800001:
        case 0x00800002:
            return ConfigSeries::kU803;
        case 0x00200001:
            return ConfigSeries::kU805M398;
        case 0x00200002:
            return ConfigSeries::kU805;
        case 0x00600001:
            return ConfigSeries::kU808;
        case 0x00900001:
        case 0x00900002:
        case 0x00900003:
        case 0x00900004:
            return ConfigSeries::kU812;
        case 0x00900006:
            return ConfigSeries::kUzwOtp;
        default:
            return std::nullopt;
    }
}

}  // namespace bw
