/*
 * Store-independent helpers used by both stores: the mapping of serial states and run results to
 * names, stored values and counters, the wording of common error details, the wall-clock time in
 * milliseconds, and the choice between the PostgreSQL and the SQLite store. The detail texts show
 * serial numbers as eight upper-case hex digits.
 */
#include "records/RecordStore.h"

#include <chrono>
#include <cstdio>

#include "records/PostgresStore.h"
#include "records/Schema.h"
#include "records/SqliteStore.h"
#include "records/StoreWords.h"

namespace bw::records {

const char* SerialStateName(SerialState state) {
    switch (state) {
        case SerialState::Taken:
            return "taken";
        case SerialState::Used:
            return "used";
        case SerialState::Spoiled:
            return "spoiled";
    }
    // Reached only when state holds a value outside the three enumerators.
    return "unknown";
}

SerialState SettledState(RunResult result) {
    // Only a pass settles a number as Used; a Failed, a Stopped or any other result spoils it.
    return result == RunResult::Passed ? SerialState::Used : SerialState::Spoiled;
}

SerialState SerialStateFromValue(int64_t value) {
    // Any stored value other than 1 or 2, including 0 and unexpected ones, reads back as Taken.
    if (value == 1)
        return SerialState::Used;
    if (value == 2)
        return SerialState::Spoiled;
    return SerialState::Taken;
}

void AddCount(RunResult result, int64_t count, RunCounts* counts) {
    switch (result) {
        case RunResult::Passed:
            counts->passed += count;
            break;
        case RunResult::Stopped:
            counts->stopped += count;
            break;
        // Every result besides Passed and Stopped is counted as failed.
        default:
            counts->failed += count;
            break;
    }
}

// Wall-clock time, so it follows changes to the system clock and is not monotonic.
int64_t UtcNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string SerialName(const std::string& series, uint32_t number) {
    char text[16];
    // 0x and eight upper-case hex digits, e.g. 255 becomes 0x000000FF; those ten characters and
    // the terminator fit the 16-byte buffer.
    std::snprintf(text, sizeof text, "0x%08X", number);
    return std::string("serial number ") + text + " of the series \"" + series + "\"";
}

std::string UnknownSerialDetail(const std::string& series, uint32_t number) {
    return SerialName(series, number) + " was not given out by this store or is already used";
}

std::string ExhaustedDetail(const std::string& series) {
    return "the series \"" + series + "\" has no numbers left after 0xFFFFFFFF";
}

std::string NewerDetail(int64_t version) {
    return "its tables are of version " + std::to_string(version) +
           "; this program knows them up to version " + std::to_string(kSchemaVersion);
}

std::string OlderDetail(int64_t version) {
    return "its tables are of version " + std::to_string(version) + " and need version " +
           std::to_string(kSchemaVersion) + ": open it once for writing to upgrade them";
}

std::unique_ptr<IRecordStore> OpenRecordStore(const StoreLocation& where,
                                              const StoreOptions& options, std::string* error) {
    // Every other kind of location opens a SQLite file.
    if (where.kind == StoreLocation::Kind::Postgres)
        return PostgresStore::Open(where, options, error);
    return SqliteStore::Open(where, options, error);
}

std::unique_ptr<IRecordStore> OpenStationRecords(const std::string& setting,
                                                 const std::string& stationFolder,
                                                 const StoreOptions& options, std::string* error) {
    StoreLocation where;
    // When no location can be chosen, nothing is opened and null is returned with the error from
    // ChooseStoreLocation.
    if (!ChooseStoreLocation(setting, stationFolder, &where, error))
        return nullptr;
    return OpenRecordStore(where, options, error);
}

}  // namespace bw::records
