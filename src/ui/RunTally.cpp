/*
 * Computes yield from run counts, and keeps SessionTally's per-page counts in a map.
 */
#include "ui/RunTally.h"

#include "log/StrFormat.h"

namespace bw::ui {

std::optional<double> RunCounts::yieldPercent() const {
    // With no runs there is no yield, and there is no division by zero.
    if (runs() == 0)
        return std::nullopt;
    return static_cast<double>(passed) * 100.0 / static_cast<double>(runs());
}

std::string YieldText(const RunCounts& counts) {
    const auto yield = counts.yieldPercent();
    // Example: 39 passed and 1 failed gives "Yield: 97.5 %"; %% prints one percent sign.
    return yield ? StrFormat("Yield: %.1f %%", *yield) : std::string("Yield: -");
}

void SessionTally::Count(const std::string& page, bool passed) {
    RunCounts& c = counts_[page];
    if (passed)
        ++c.passed;
    else
        ++c.failed;
}

RunCounts SessionTally::Counts(const std::string& page) const {
    // find is used rather than operator[], so an unknown page reads as zeros without being added.
    const auto it = counts_.find(page);
    return it == counts_.end() ? RunCounts{} : it->second;
}

void SessionTally::Reset(const std::string& page) {
    // Erasing the entry makes Counts return zeros until the next Count.
    counts_.erase(page);
}

}  // namespace bw::ui
