/*
 * Formats numbers, the time range and series names the same way for both the text and the HTML
 * report.
 */
#include "records/ReportWords.h"

#include <cstdio>
#include <limits>

#include "records/Report.h"
#include "records/StoreLocation.h"

namespace bw::records {

std::string Count(int64_t value) {
    const std::string digits = std::to_string(value < 0 ? -value : value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before every digit that leaves a multiple of three digits after it. For
        // 1234567, commas come before positions 1 and 4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

std::string Percent(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", value);
    return text;
}

std::string Rate(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string RangeText(const TimeRange& range) {
    // The extreme int64 values mark an open end of the range, so either bound is shown only when
    // it is set.
    const bool from = range.fromMs != std::numeric_limits<int64_t>::min();
    const bool to = range.toMs != std::numeric_limits<int64_t>::max();
    if (from && to)
        return "from " + UtcMinute(range.fromMs) + " to " + UtcMinute(range.toMs) + " (UTC)";
    if (from)
        return "from " + UtcMinute(range.fromMs) + " (UTC)";
    if (to)
        return "until " + UtcMinute(range.toMs) + " (UTC)";
    return "all records";
}

std::string SeriesName(const std::string& series) {
    return series.empty() ? "(given)" : Printable(series);
}

}  // namespace bw::records
