#pragma once
// The records in one SQLite file: the store of a single station.
//
// The file is kept in write-ahead-log mode (readers never wait for the
// writer). Taking a serial number commits to the disk: a number given out
// survives a power cut, so it cannot be given again afterwards. A run's
// record is committed to the system (it survives a crash of the program, and
// takes no disk flush of its own); a power cut may lose the records of the
// last moments, never a number given out, and never leaves half a record:
// the next number taken flushes every record before it. Every write
// is one IMMEDIATE transaction, which takes the file's write lock at its
// start: two processes taking serial numbers at once are served one after
// the other. A writer waits at most StoreOptions::busyLimitMs for the lock.
// Error contract and threads: as IRecordStore.
#include <map>
#include <memory>
#include <string>

#include "records/RecordStore.h"
#include "records/StoreFault.h"

struct sqlite3;
struct sqlite3_stmt;

namespace bw::records {

class SqliteStore final : public IRecordStore {
public:
    // Opens the file, creating it and its tables (or upgrading them) unless
    // options.readOnly. Null with *error when it cannot be used.
    static std::unique_ptr<SqliteStore> Open(const StoreLocation& where,
                                             const StoreOptions& options, std::string* error);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    const std::string& Shown() const override { return shown_; }
    bool Record(const RunRecord& record, int64_t* id, std::string* error) override;
    bool TakeSerial(const std::string& series, uint32_t firstIfNew, const std::string& host,
                    const std::string& station, uint32_t* number, std::string* error) override;
    bool MarkSpoiled(const std::string& series, uint32_t number, std::string* error) override;
    bool SummarizeRuns(const TimeRange& range, std::vector<RunGroup>* groups,
                       std::string* error) override;
    bool SummarizeSerials(const TimeRange& range, std::vector<SerialGroup>* groups,
                          std::string* error) override;
    bool ForEachSerial(const TimeRange& range, const std::function<void(const SerialEntry&)>& visit,
                       std::string* error) override;
    bool ForEachRun(const TimeRange& range, const std::function<void(const RunRecord&)>& visit,
                    std::string* error) override;
    bool CountSessionRuns(const std::string& session, const std::string& page,
                          const TimeRange& range, RunCounts* counts, std::string* error) override;

    class Statement;
    class Transaction;
    class FullSync;
    struct BusyWait;

private:
    SqliteStore(std::string path, const StoreOptions& options);
    bool Connect(bool ownFolder, std::string* error);
    bool Upgrade(std::string* error);
    bool Execute(const char* sql);
    // Execute, tried again while the file is busy (within the busy limit).
    bool ExecuteWhileBusy(const char* sql);
    Statement& Prepare(const char* sql);
    // Fills *error for the connection's last failure.
    bool Fail(const char* doing, std::string* error) const;
    bool FailWith(const char* doing, Fault fault, const std::string& detail,
                  std::string* error) const;

    std::string path_;
    std::string shown_;
    StoreOptions options_;
    sqlite3* db_ = nullptr;
    std::unique_ptr<BusyWait> busy_;
    std::map<const char*, std::unique_ptr<Statement>> statements_;
    bool prepareFailed_ = false;
};

}  // namespace bw::records
