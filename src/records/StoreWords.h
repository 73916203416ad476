#pragma once
// What both stores say and share besides the fault texts.
#include <cstdint>
#include <string>

#include "records/RecordStore.h"

namespace bw::records {

inline constexpr const char* kOpening = "Cannot open the production records";
inline constexpr const char* kRecording = "Cannot record the run";
inline constexpr const char* kTaking = "Cannot take a serial number";
inline constexpr const char* kSpoiling = "Cannot mark the serial number spoiled";
inline constexpr const char* kReading = "Cannot read the production records";

inline constexpr int64_t kHourMs = 3600000;

// The state a taken number gets with its run's record.
SerialState SettledState(RunResult result);
// The stored value as a state (an unknown value reads as Taken).
SerialState SerialStateFromValue(int64_t value);

// Adds `count` runs of `result` to *counts.
void AddCount(RunResult result, int64_t count, RunCounts* counts);

// Now, in milliseconds since 1970-01-01 UTC.
int64_t UtcNowMs();

std::string SerialName(const std::string& series, uint32_t number);
std::string UnknownSerialDetail(const std::string& series, uint32_t number);
std::string ExhaustedDetail(const std::string& series);
std::string NewerDetail(int64_t version);
std::string OlderDetail(int64_t version);

}  // namespace bw::records
