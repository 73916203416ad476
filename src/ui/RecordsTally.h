#pragma once
// The window's counters read from the production records: a page's runs of
// this window session as the records count them. The page's worker writes
// each run's record and then counts the page's runs of the session from the
// records (app/RunRecording); it hands the count over here before the window
// hears that the run ended. A run that never reached the records (refused
// before it began, or whose record could not be written) is counted here, so
// the counters still show every run of the session. With the records
// switched off every run is counted here, as SessionTally counts.
//
// Threads: Counted and Since come from the pages' workers, the rest from the
// GUI thread; a mutex guards the counts.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "records/RecordStore.h"
#include "ui/RunTally.h"

namespace bw::ui {

class RecordsTally final : public IRunTally {
public:
    // The page's runs in the records, counted after its latest run's record.
    void Counted(const std::string& page, const records::RunCounts& counts);
    // Where the page's count starts (milliseconds since 1970 UTC): its last
    // reset, or the beginning of time.
    int64_t Since(const std::string& page) const;

    void Count(const std::string& page, bool passed) override;
    RunCounts Counts(const std::string& page) const override;
    void Reset(const std::string& page) override;

private:
    struct PageCounts {
        RunCounts recorded;    // from the records
        RunCounts unrecorded;  // runs the records do not hold
        bool fresh = false;    // `recorded` holds the run Count will be told of
        int64_t since = records::TimeRange{}.fromMs;
    };
    mutable std::mutex mutex_;
    std::map<std::string, PageCounts> pages_;
};

}  // namespace bw::ui
