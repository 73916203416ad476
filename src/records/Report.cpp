/*
 * Turns the grouped rows a store summarizes into a Report. ReadReport asks the store for run
 * groups and serial groups. BuildReport folds them into totals, per-job, per-day, per-writer,
 * per-failing-step and per-series lines, and a timeline of hourly or daily buckets. ReadReport can
 * then append the full serial list. The helpers format and parse UTC times and fold failing-step
 * texts so that steps differing only in hex numbers are counted together.
 */
#include "records/Report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <tuple>
#include <unordered_map>

#include "records/StoreWords.h"

namespace bw::records {
namespace {

// A day is simply 24 times kHourMs; no calendar or time zone is involved.
constexpr int64_t kDayMs = 24 * kHourMs;
// Up to three days the plots show hours, beyond that days.
constexpr int64_t kHourlyUpToMs = 3 * kDayMs;

// Rounds down to a multiple of step even below zero, where / truncates toward zero: FloorTo(-1,
// 1000) has q=0 and a negative remainder, so it gives -1000; FloorTo(1500, 1000) gives 1000.
// Callers pass positive steps.
int64_t FloorTo(int64_t value, int64_t step) {
    const int64_t q = value / step;
    return (value % step != 0 && value < 0 ? q - 1 : q) * step;
}

// "YYYY-MM-DD" and, with `minute`, " HH:MM".
std::string FormatUtc(int64_t ms, bool minute) {
    // Flooring first makes -1 ms show as the second before the epoch, not as the epoch itself.
    const time_t seconds = static_cast<time_t>(FloorTo(ms, 1000) / 1000);
    tm parts{};
    if (!::gmtime_r(&seconds, &parts))
        return "?";
    char text[48];
    if (minute)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", parts.tm_year + 1900,
                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                      parts.tm_mday);
    return text;
}

}  // namespace

// Every call adds to runs and the duration; only the counter matching the result moves.
void YieldLine::Add(RunResult result, int64_t count, int64_t duration) {
    runs += count;
    durationMs += duration;
    switch (result) {
        case RunResult::Passed:
            passed += count;
            break;
        case RunResult::Failed:
            failed += count;
            break;
        case RunResult::Stopped:
            stopped += count;
            break;
    }
}

// Replaces each 0x or 0X that is followed by at least one hex digit, together with all its digits,
// by 0x#: "read at 0x1F00" becomes "read at 0x#". A 0x with no digit after it stays as it is.
std::string StepKind(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const bool hex = text[i] == '0' && i + 2 < text.size() &&
                         (text[i + 1] == 'x' || text[i + 1] == 'X') &&
                         std::isxdigit(static_cast<unsigned char>(text[i + 2]));
        if (!hex) {
            out += text[i++];
            continue;
        }
        out += "0x#";
        i += 2;
        while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])))
            ++i;
    }
    return out;
}

std::string UtcDay(int64_t ms) {
    return FormatUtc(ms, false);
}

std::string UtcMinute(int64_t ms) {
    return FormatUtc(ms, true);
}

std::string SerialText(uint32_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", number);
    return text;
}

// Accepts YYYY-MM-DD, optionally followed by a space or T and HH:MM, then optionally :SS; any
// other length fails. With dateMeansItsEnd a date alone stands for the next midnight, so as the
// end of a half-open range it includes that whole day.
bool ParseUtcTime(const std::string& text, bool dateMeansItsEnd, int64_t* ms) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    char separator = 0;
    int used = 0;
    const auto number = [&](size_t at, size_t digits, int* value) {
        if (text.size() < at + digits)
            return false;
        *value = 0;
        for (size_t i = at; i < at + digits; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
            *value = *value * 10 + (text[i] - '0');
        }
        return true;
    };
    if (!number(0, 4, &year) || text.size() < 10 || text[4] != '-' || !number(5, 2, &month) ||
        text[7] != '-' || !number(8, 2, &day))
        return false;
    // used counts the characters matched so far; below it must equal the whole length, which
    // rejects trailing text.
    used = 10;
    const bool dateOnly = text.size() == 10;
    if (!dateOnly) {
        separator = text[10];
        if ((separator != ' ' && separator != 'T') || !number(11, 2, &hour) || text.size() < 16 ||
            text[13] != ':' || !number(14, 2, &minute))
            return false;
        used = 16;
        if (text.size() > 16) {
            if (text[16] != ':' || !number(17, 2, &second))
                return false;
            used = 19;
        }
    }
    // No record is older than the clock's start.
    if (static_cast<size_t>(used) != text.size() || year < 1970 || month < 1 || month > 12 ||
        day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59)
        return false;
    tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    const time_t seconds = ::timegm(&parts);
    // timegm moves 31 April to 1 May: such a day does not exist.
    if (parts.tm_mday != day || parts.tm_mon != month - 1)
        return false;
    *ms = static_cast<int64_t>(seconds) * 1000 + (dateOnly && dateMeansItsEnd ? kDayMs : 0);
    return true;
}

Report BuildReport(const std::string& store, const TimeRange& range,
                   const std::vector<RunGroup>& runs, const std::vector<SerialGroup>& serials) {
    Report report;
    report.store = store;
    report.range = range;
    std::map<std::string, YieldLine> jobs;
    std::map<int64_t, YieldLine> days;
    // Writers by "host\nport"; the hours each one ran in, made unique at the end.
    std::unordered_map<std::string, size_t> writerIndex;
    std::vector<WriterLine> writers;
    std::vector<std::vector<int64_t>> writerHours;
    std::unordered_map<std::string, int64_t> steps;
    std::map<int64_t, TimeBucket> hourly;
    for (const RunGroup& group : runs) {
        report.total.Add(group.result, group.runs, group.durationMs);
        jobs[group.job].Add(group.result, group.runs, group.durationMs);
        days[FloorTo(group.hour, kDayMs)].Add(group.result, group.runs, group.durationMs);
        // Writers are keyed by host and port joined with a newline; the first group of a pair
        // appends its line and an empty hour list at the same index.
        const auto [found, added] =
            writerIndex.try_emplace(group.host + '\n' + group.writerPort, writers.size());
        if (added) {
            writers.emplace_back();
            writers.back().host = group.host;
            writers.back().port = group.writerPort;
            writerHours.emplace_back();
        }
        writers[found->second].Add(group.result, group.runs, group.durationMs);
        // One push per group, so an hour repeats when a writer has several groups in it; the
        // duplicates are removed below.
        writerHours[found->second].push_back(group.hour);
        // Stopped runs are counted here too, under whatever failing step they carry.
        if (group.result != RunResult::Passed)
            steps[StepKind(group.failingStep)] += group.runs;
        TimeBucket& bucket = hourly[group.hour];
        bucket.runs += group.runs;
        if (group.result == RunResult::Passed)
            bucket.passed += group.runs;
    }
    report.activeHours = static_cast<int64_t>(hourly.size());

    for (auto& [key, line] : jobs) {
        line.key = key;
        report.jobs.push_back(line);
    }
    // The map gave jobs in name order; stable_sort keeps that order among jobs with equal run
    // counts.
    std::stable_sort(report.jobs.begin(), report.jobs.end(),
                     [](const YieldLine& a, const YieldLine& b) { return a.runs > b.runs; });
    for (auto& [day, line] : days) {
        line.key = UtcDay(day);
        report.days.push_back(line);
    }
    for (size_t i = 0; i < writers.size(); ++i) {
        std::vector<int64_t>& ran = writerHours[i];
        std::sort(ran.begin(), ran.end());
        // Once sorted and deduplicated, the list yields the number of distinct hours the writer
        // ran in.
        writers[i].activeHours = std::unique(ran.begin(), ran.end()) - ran.begin();
        writers[i].key = writers[i].host + " " + writers[i].port;
    }
    // The sort moves writers after writerIndex was last used, so its indexes no longer match past
    // this point.
    std::sort(writers.begin(), writers.end(), [](const WriterLine& a, const WriterLine& b) {
        return std::tie(a.host, a.port) < std::tie(b.host, b.port);
    });
    report.writers = std::move(writers);
    for (const auto& [step, failures] : steps)
        report.steps.push_back({step, failures});
    std::sort(report.steps.begin(), report.steps.end(), [](const StepLine& a, const StepLine& b) {
        return a.failures != b.failures ? a.failures > b.failures : a.step < b.step;
    });

    std::map<std::string, SeriesLine> series;
    for (const SerialGroup& group : serials) {
        SeriesLine& line = series[group.series];
        // A line whose Issued() is still 0 takes the group's first and last as they are instead of
        // comparing them with its initial values.
        const bool first = line.Issued() == 0;
        line.series = group.series;
        (group.state == SerialState::Used      ? line.used
         : group.state == SerialState::Spoiled ? line.spoiled
                                               : line.taken) += group.count;
        line.first = first ? group.first : std::min(line.first, group.first);
        line.last = first ? group.last : std::max(line.last, group.last);
    }
    // Named series go out in name order, and the numbers under the empty name come last.
    for (const auto& [name, line] : series)
        if (!name.empty())
            report.series.push_back(line);
    if (auto given = series.find(""); given != series.end())
        report.series.push_back(given->second);

    if (!hourly.empty()) {
        const int64_t firstHour = hourly.begin()->first;
        const int64_t lastHour = hourly.rbegin()->first;
        // Hourly buckets when the first and last active hours lie less than three days apart,
        // daily ones otherwise: 70 h apart gives hours, 72 h gives days.
        report.bucketMs = lastHour - firstHour < kHourlyUpToMs ? kHourMs : kDayMs;
        const int64_t first = FloorTo(firstHour, report.bucketMs);
        const int64_t last = FloorTo(lastHour, report.bucketMs);
        // Every bucket from first to last is made, so spans without runs appear as zero entries.
        for (int64_t at = first; at <= last; at += report.bucketMs)
            report.timeline.push_back({at, 0, 0});
        for (const auto& [hour, bucket] : hourly) {
            // Bucket index of the hour: with hourly buckets, an hour 5 h after first goes to entry
            // 5.
            TimeBucket& into = report.timeline[static_cast<size_t>(
                (FloorTo(hour, report.bucketMs) - first) / report.bucketMs)];
            into.runs += bucket.runs;
            into.passed += bucket.passed;
        }
    }
    return report;
}

bool ReadReport(IRecordStore& store, const TimeRange& range, bool listSerials, Report* report,
                std::string* error) {
    std::vector<RunGroup> runs;
    std::vector<SerialGroup> serials;
    // Either failure returns before *report is touched.
    if (!store.SummarizeRuns(range, &runs, error) ||
        !store.SummarizeSerials(range, &serials, error))
        return false;
    *report = BuildReport(store.Shown(), range, runs, serials);
    // If the listing fails, *report already holds the built report plus the serials appended so
    // far.
    if (listSerials &&
        !store.ForEachSerial(
            range, [&](const SerialEntry& entry) { report->serials.push_back(entry); }, error))
        return false;
    return true;
}

}  // namespace bw::records
