/*
 * Sums runs into groups of one hour by job, station, writer port, failing step and result, and
 * counts serial numbers per series and state. Add interns each text as a small id so a key is five
 * integers. When a run's hour differs from the current one, the sums collected so far are flushed
 * into groups_ stamped with that hour. Runs should therefore arrive in time order; a returning
 * hour starts new groups. Groups flushes the last hour and hands the list over.
 */
#include "records/RunGrouper.h"

#include <algorithm>

#include "records/StoreWords.h"

namespace bw::records {
namespace {

int64_t HourOf(int64_t ms) {
    // Rounds down to a multiple of kHourMs even for times before the epoch. For example, ms = -1
    // gives q = 0 with a negative remainder, so the result is -kHourMs rather than 0.
    const int64_t q = ms / kHourMs;
    return (ms % kHourMs != 0 && ms < 0 ? q - 1 : q) * kHourMs;
}

}  // namespace

size_t RunGrouper::KeyHash::operator()(const Key& k) const {
    // Each of the five key fields is mixed in by xor and then a multiply. The final xor with a
    // right shift folds high bits into the low bits that buckets use.
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint64_t part : {uint64_t{k.job}, uint64_t{k.host}, uint64_t{k.port}, uint64_t{k.step},
                          static_cast<uint64_t>(k.result)})
        h = (h ^ part) * 0x100000001B3ull;
    return static_cast<size_t>(h ^ (h >> 29));
}

uint32_t RunGrouper::Name(std::string_view text) {
    if (auto found = ids_.find(text); found != ids_.end())
        return found->second;
    // An id is the name's position in names_, which is how Flush turns it back into text.
    const auto id = static_cast<uint32_t>(names_.size());
    names_.emplace_back(text);
    ids_.emplace(names_.back(), id);
    return id;
}

void RunGrouper::Add(int64_t startUtcMs, std::string_view job, std::string_view host,
                     std::string_view writerPort, RunResult result, std::string_view failingStep,
                     int64_t durationMs) {
    const int64_t hour = HourOf(startUtcMs);
    if (hour != hour_) {
        Flush();
        hour_ = hour;
    }
    Sum& sum = sums_[{Name(job), Name(host), Name(writerPort), Name(failingStep),
                      static_cast<int>(result)}];
    ++sum.runs;
    sum.durationMs += durationMs;
}

void RunGrouper::Flush() {
    for (const auto& [key, sum] : sums_)
        groups_.push_back({hour_, names_[key.job], names_[key.host], names_[key.port],
                           static_cast<RunResult>(key.result), names_[key.step], sum.runs,
                           sum.durationMs});
    sums_.clear();
}

std::vector<RunGroup> RunGrouper::Groups() {
    // Flushes first so that the current hour's sums are included before groups_ is moved out.
    Flush();
    return std::move(groups_);
}

void SerialGrouper::Add(std::string_view series, SerialState state, uint32_t number) {
    auto found = series_.find(series);
    if (found == series_.end())
        found = series_.emplace(std::string(series), std::array<SerialGroup, 3>{}).first;
    // Each series keeps one group per state, indexed by the state's value. The first number seen
    // starts a group's range, and later numbers widen it in any order.
    SerialGroup& group = found->second[static_cast<size_t>(state)];
    if (group.count == 0) {
        group.series = found->first;
        group.state = state;
        group.first = group.last = number;
    }
    ++group.count;
    group.first = std::min(group.first, number);
    group.last = std::max(group.last, number);
}

std::vector<SerialGroup> SerialGrouper::Groups() const {
    std::vector<SerialGroup> groups;
    // Only states that saw a number are returned, in state order within each series.
    for (const auto& [name, states] : series_)
        for (const SerialGroup& group : states)
            if (group.count > 0)
                groups.push_back(group);
    return groups;
}

}  // namespace bw::records
