#pragma once
// The counters of a window session: how many runs of each page passed and
// failed, and the yield. The window reads and writes them through IRunTally,
// so a store of production records can take the place of the in-memory
// SessionTally without the window changing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace bw::ui {

struct RunCounts {
    uint64_t passed = 0;
    uint64_t failed = 0;
    uint64_t runs() const { return passed + failed; }
    // Passed runs in percent of all runs; none before the first run.
    std::optional<double> yieldPercent() const;
    bool operator==(const RunCounts&) const = default;
};

// "Yield: 97.5 %", or "Yield: -" before the first run.
std::string YieldText(const RunCounts& counts);

// Counts the runs of a window, per page (the page's name is the key).
// Error contract: nothing fails; called on the GUI thread.
class IRunTally {
public:
    virtual ~IRunTally() = default;
    // One run of `page` ended with this verdict.
    virtual void Count(const std::string& page, bool passed) = 0;
    virtual RunCounts Counts(const std::string& page) const = 0;
    // The page's counts start again from zero.
    virtual void Reset(const std::string& page) = 0;
};

// The counts of this window's session, kept in memory.
class SessionTally final : public IRunTally {
public:
    void Count(const std::string& page, bool passed) override;
    RunCounts Counts(const std::string& page) const override;
    void Reset(const std::string& page) override;

private:
    std::map<std::string, RunCounts> counts_;
};

}  // namespace bw::ui
