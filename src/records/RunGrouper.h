#pragma once
// Groups runs one by one into the report's RunGroups (per hour, job,
// station, writer, result and failing step), for a store that hands out its
// runs faster than it groups them itself. Names are kept once each.
//
// Runs given in time order are grouped an hour at a time (a small table that
// stays in the cache); runs out of order are grouped as well, an hour then
// appearing in more than one group, which a sum over the groups does not
// notice.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/RecordStore.h"

namespace bw::records {

class RunGrouper {
public:
    void Add(int64_t startUtcMs, std::string_view job, std::string_view host,
             std::string_view writerPort, RunResult result, std::string_view failingStep,
             int64_t durationMs);
    // The groups so far, in no particular order.
    std::vector<RunGroup> Groups();

private:
    struct Key {
        uint32_t job, host, port, step;
        int result;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const;
    };
    struct Sum {
        int64_t runs = 0;
        int64_t durationMs = 0;
    };
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    uint32_t Name(std::string_view text);
    void Flush();

    std::unordered_map<std::string, uint32_t, NameHash, std::equal_to<>> ids_;
    std::vector<std::string> names_;
    int64_t hour_ = 0;
    std::unordered_map<Key, Sum, KeyHash> sums_;  // of hour_
    std::vector<RunGroup> groups_;                // of the hours before
};

// Serial numbers one by one into SerialGroups (per series and state).
class SerialGrouper {
public:
    void Add(std::string_view series, SerialState state, uint32_t number);
    std::vector<SerialGroup> Groups() const;

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    // Per series, one group for each state (count 0: none seen).
    std::unordered_map<std::string, std::array<SerialGroup, 3>, NameHash, std::equal_to<>> series_;
};

}  // namespace bw::records
