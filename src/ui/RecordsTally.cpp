/*
 * Keeps two counts per page. recorded is replaced whole by Counted, from the worker, after each
 * run's record. unrecorded grows in Count for runs the records lack. The fresh flag links the two
 * calls for one run: Counted sets it, and the next Count only clears it. Counted must come before
 * that run's Count. Reset starts a page over and stamps since.
 */
#include "ui/RecordsTally.h"

#include <chrono>

namespace bw::ui {

void RecordsTally::Counted(const std::string& page, const records::RunCounts& counts) {
    std::lock_guard<std::mutex> hold(mutex_);
    PageCounts& p = pages_[page];
    // A stopped run did not pass: the counters show it as failed.
    p.recorded = {static_cast<uint64_t>(counts.passed),
                  static_cast<uint64_t>(counts.failed + counts.stopped)};
    p.fresh = true;
}

int64_t RecordsTally::Since(const std::string& page) const {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto it = pages_.find(page);
    return it == pages_.end() ? records::TimeRange{}.fromMs : it->second.since;
}

void RecordsTally::Count(const std::string& page, bool passed) {
    std::lock_guard<std::mutex> hold(mutex_);
    PageCounts& p = pages_[page];
    // Without a Counted before it, the run is missing from the records and goes to unrecorded.
    if (p.fresh) {
        p.fresh = false;  // the records hold this run already
        return;
    }
    if (passed)
        ++p.unrecorded.passed;
    else
        ++p.unrecorded.failed;
}

RunCounts RecordsTally::Counts(const std::string& page) const {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto it = pages_.find(page);
    if (it == pages_.end())
        return {};
    const PageCounts& p = it->second;
    // Example: recorded {7, 3} plus unrecorded {1, 0} reports {8, 3}.
    return {p.recorded.passed + p.unrecorded.passed, p.recorded.failed + p.unrecorded.failed};
}

void RecordsTally::Reset(const std::string& page) {
    // The clock is read before taking the lock, so the lock covers only the map write.
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    std::lock_guard<std::mutex> hold(mutex_);
    PageCounts fresh;
    fresh.since = now;
    // The whole entry is replaced: both counts become zero, fresh becomes false, and since becomes
    // now.
    pages_[page] = fresh;
}

}  // namespace bw::ui
