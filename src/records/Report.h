#pragma once
// The production report: yield per job, per day and per writer, the failing
// steps ranked, chips per hour, serial numbers issued and spoiled, and the
// series the plots are drawn from. Built from the store's summaries by pure
// functions; written as text or as one self-contained HTML page.
//
// Yield is the share of runs that passed. Chips per hour counts the chips
// that passed per hour in which the writer (or, for the line, any writer)
// started a run, so nights and breaks do not dilute it. Times are UTC.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/RecordStore.h"

namespace bw::records {

struct YieldLine {
    std::string key;
    int64_t runs = 0;
    int64_t passed = 0;
    int64_t failed = 0;
    int64_t stopped = 0;
    int64_t durationMs = 0;
    double Yield() const { return runs ? 100.0 * static_cast<double>(passed) / runs : 0.0; }
    void Add(RunResult result, int64_t count, int64_t duration);
};

struct WriterLine : YieldLine {
    std::string host;
    std::string port;
    int64_t activeHours = 0;
    double ChipsPerHour() const {
        return activeHours ? static_cast<double>(passed) / activeHours : 0.0;
    }
};

struct StepLine {
    std::string step;  // the failing step's text, its addresses written "0x#"
    int64_t failures = 0;
};

struct SeriesLine {
    std::string series;  // empty: numbers given on the command line
    int64_t taken = 0;   // given out, no run recorded for them
    int64_t used = 0;
    int64_t spoiled = 0;
    uint32_t first = 0;
    uint32_t last = 0;
    int64_t Issued() const { return taken + used + spoiled; }
};

// One point of the plots: an hour, or a day when the runs span more than
// three days.
struct TimeBucket {
    int64_t startMs = 0;
    int64_t runs = 0;
    int64_t passed = 0;
};

struct Report {
    std::string store;  // as shown (no password)
    TimeRange range;
    YieldLine total;
    int64_t activeHours = 0;
    std::vector<YieldLine> jobs;       // most runs first
    std::vector<YieldLine> days;       // in time order, key "YYYY-MM-DD"
    std::vector<WriterLine> writers;   // by station and port
    std::vector<StepLine> steps;       // most failures first
    std::vector<SeriesLine> series;    // by name, given numbers last
    int64_t bucketMs = 0;              // 3600000 or 86400000
    std::vector<TimeBucket> timeline;  // every bucket from the first run to the last
    std::vector<SerialEntry> serials;  // each number, when listed

    double ChipsPerHour() const {
        return activeHours ? static_cast<double>(total.passed) / activeHours : 0.0;
    }
};

Report BuildReport(const std::string& store, const TimeRange& range,
                   const std::vector<RunGroup>& runs, const std::vector<SerialGroup>& serials);

// Reads what the report needs from `store` (and every serial number when
// `listSerials`). False with *error (one line).
bool ReadReport(IRecordStore& store, const TimeRange& range, bool listSerials, Report* report,
                std::string* error);

// A failing step's text with its hexadecimal numbers written "0x#", so that
// one step failing at many addresses is counted as one.
std::string StepKind(const std::string& text);

// "YYYY-MM-DD" or "YYYY-MM-DD HH:MM" of a UTC time in milliseconds.
std::string UtcDay(int64_t ms);
std::string UtcMinute(int64_t ms);

// "0x%08X"
std::string SerialText(uint32_t number);

// A UTC time written "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" or with "T" in
// place of the blank, in milliseconds. A date alone is the start of that day,
// or with `dateMeansItsEnd` the start of the next one (so that "to" a day
// takes the whole day in). Years from 1970. False for anything else.
bool ParseUtcTime(const std::string& text, bool dateMeansItsEnd, int64_t* ms);

std::string ReportText(const Report& report);
std::string ReportHtml(const Report& report);

}  // namespace bw::records
