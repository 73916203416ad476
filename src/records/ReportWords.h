#pragma once
// Numbers and names as both forms of the report write them.
#include <cstdint>
#include <string>

#include "records/RecordStore.h"

namespace bw::records {

// 1234567 -> "1,234,567"
std::string Count(int64_t value);
// 95.04 -> "95.0 %"
std::string Percent(double value);
// 120.46 -> "120.5"
std::string Rate(double value);
// "all records", "from ... to ... (UTC)", "from ...", "until ..."
std::string RangeText(const TimeRange& range);
// "(given)" for numbers given on the command line, else the name.
std::string SeriesName(const std::string& series);

}  // namespace bw::records
