#pragma once
// The production records: one small interface over two stores, a SQLite file
// for a single station and a PostgreSQL server shared by a line of stations.
//
// Error contract (every operation): true on success; on failure false with
// one line in *error (when given) that the caller prints as its Error line.
// The line names the store as StoreLocation::Shown() does (a password never
// appears) and says what is wrong: locked or busy past the time limit,
// read-only, full, damaged, a server that cannot be reached or went away.
// Every write is one transaction: a failed call leaves nothing of itself
// behind. Nothing throws.
//
// Threads: a store object is used by one thread at a time; two threads (or
// processes, or stations) use two objects over the same file or server.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "records/RunRecord.h"
#include "records/StoreLocation.h"

namespace bw::records {

// A time range [fromMs, toMs) in milliseconds since 1970-01-01 UTC; runs
// belong to it by their start, serial numbers by the time they were taken.
struct TimeRange {
    int64_t fromMs = std::numeric_limits<int64_t>::min();
    int64_t toMs = std::numeric_limits<int64_t>::max();
};

// What became of a serial number the store gave out. The values are stored.
enum class SerialState : int {
    Taken = 0,    // given out; its run has not been recorded (yet)
    Used = 1,     // its run passed: the number is in a good chip
    Spoiled = 2,  // its run did not pass, or it was marked spoiled: never given again
};
const char* SerialStateName(SerialState state);  // "taken", "used", "spoiled"

// Runs of one hour with the same job, station, writer, result and failing
// step: the rows the report is built from.
struct RunGroup {
    int64_t hour = 0;  // start of the hour, milliseconds since 1970-01-01 UTC
    std::string job;
    std::string host;
    std::string writerPort;
    RunResult result = RunResult::Failed;
    std::string failingStep;
    int64_t runs = 0;
    int64_t durationMs = 0;  // summed over the runs
};

// Serial numbers of one series in one state. Numbers given on the command
// line (not taken from a series) are counted under an empty series name:
// Used when their run passed, Spoiled otherwise.
struct SerialGroup {
    std::string series;
    SerialState state = SerialState::Taken;
    int64_t count = 0;
    uint32_t first = 0;
    uint32_t last = 0;
};

// One serial number with where it went.
struct SerialEntry {
    std::string series;  // empty: given, not taken from a series
    uint32_t number = 0;
    SerialState state = SerialState::Taken;
    int64_t takenUtcMs = 0;
    std::string host;
    std::string station;
    std::string writerPort;  // empty while no run is recorded for it
    std::string chip;
};

// The runs of one page of one window session, by how they ended.
struct RunCounts {
    int64_t passed = 0;
    int64_t failed = 0;
    int64_t stopped = 0;
    int64_t runs() const { return passed + failed + stopped; }
    bool operator==(const RunCounts&) const = default;
};

struct StoreOptions {
    // How long a write waits for another writer of the same SQLite file
    // before it gives up with a "locked" error.
    uint32_t busyLimitMs = 5000;
    // How long a PostgreSQL statement or connection attempt may take.
    uint32_t serverLimitMs = 10000;
    // Open for reading only: the store is neither created nor upgraded, and
    // the write operations fail.
    bool readOnly = false;
};

class IRecordStore {
public:
    virtual ~IRecordStore() = default;

    // Where the store is, as it may be shown (no password).
    virtual const std::string& Shown() const = 0;

    // Writes one run in one transaction: the run, its images and, when its
    // serial number was taken from a series, that number's new state (Used
    // when the run passed, else Spoiled). A number of a series that this
    // store did not give out, or that is already in another chip, fails the
    // whole record. Texts are stored as StorableRecord() makes them. The new
    // record's id goes to *id (when given).
    virtual bool Record(const RunRecord& record, int64_t* id, std::string* error) = 0;

    // Takes the next number of `series` in one transaction and keeps it as
    // Taken for `host`/`station`. A series seen for the first time starts at
    // `firstIfNew`. No number is ever given twice, by this store or any other
    // object, process or station using the same file or server; a number once
    // given is never given again, whatever becomes of it. After 0xFFFFFFFF
    // the series has no numbers left (an error).
    virtual bool TakeSerial(const std::string& series, uint32_t firstIfNew, const std::string& host,
                            const std::string& station, uint32_t* number, std::string* error) = 0;

    // Marks a Taken number of `series` Spoiled (a spoiled one stays so). A
    // number that was not given out, or is Used, is an error.
    virtual bool MarkSpoiled(const std::string& series, uint32_t number, std::string* error) = 0;

    // The runs of `range` grouped for the report.
    virtual bool SummarizeRuns(const TimeRange& range, std::vector<RunGroup>* groups,
                               std::string* error) = 0;
    // The serial numbers of `range`, per series and state.
    virtual bool SummarizeSerials(const TimeRange& range, std::vector<SerialGroup>* groups,
                                  std::string* error) = 0;
    // Every serial number of `range`, by series and number.
    virtual bool ForEachSerial(const TimeRange& range,
                               const std::function<void(const SerialEntry&)>& visit,
                               std::string* error) = 0;
    // Every run of `range` with its images, by start time.
    virtual bool ForEachRun(const TimeRange& range,
                            const std::function<void(const RunRecord&)>& visit,
                            std::string* error) = 0;
    // The runs of `page` in the window session `session` (not empty) that
    // started in `range`, counted by result into *counts.
    virtual bool CountSessionRuns(const std::string& session, const std::string& page,
                                  const TimeRange& range, RunCounts* counts,
                                  std::string* error) = 0;
};

// Opens (creating and upgrading unless read-only) the store at `where`.
// Null with *error when it cannot be used.
std::unique_ptr<IRecordStore> OpenRecordStore(const StoreLocation& where,
                                              const StoreOptions& options, std::string* error);

// The store of a station whose setting is `setting`: ChooseStoreLocation,
// then OpenRecordStore.
std::unique_ptr<IRecordStore> OpenStationRecords(const std::string& setting,
                                                 const std::string& stationFolder,
                                                 const StoreOptions& options, std::string* error);

}  // namespace bw::records
