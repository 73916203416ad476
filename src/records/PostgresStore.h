#pragma once
// The records on a PostgreSQL server: the store a line of stations shares.
//
// Serial numbers: taking one updates the series row (UPDATE ... RETURNING),
// which holds that row's lock until the transaction ends; a second station
// taking a number of the same series waits for the first one's commit and
// then reads what it left. The number is kept in bw_serials, whose key
// (series, number) refuses a second copy whatever happens. A series is
// created with an insert that does nothing when another station created it
// first.
//
// Durability: taking a number commits to the server's disk before it is
// given out; a run's record does not wait for that (synchronous_commit off):
// a crash of the server may lose the records of its last moments, never half
// a record and never a number given out.
//
// Time limits: connecting and every statement are bounded by
// StoreOptions::serverLimitMs (connect_timeout, statement_timeout); the
// server ends a session that stays inside a transaction for twice as long
// (so a station frozen mid-transaction cannot hold a series for ever); TCP
// keepalives and a user timeout end a connection to a server that vanished
// from the network. A connection that broke is made again at the next call.
// Error contract and threads: as IRecordStore.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/RecordStore.h"
#include "records/StoreFault.h"

struct pg_conn;
struct pg_result;

namespace bw::records {

class PostgresStore final : public IRecordStore {
public:
    static std::unique_ptr<PostgresStore> Open(const StoreLocation& where,
                                               const StoreOptions& options, std::string* error);
    ~PostgresStore() override;
    PostgresStore(const PostgresStore&) = delete;
    PostgresStore& operator=(const PostgresStore&) = delete;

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

    using Param = std::optional<std::string>;
    class Result;
    class Transaction;

private:
    PostgresStore(const StoreLocation& where, const StoreOptions& options);
    // Connects (or connects again after a break) and sets the session up.
    bool Connect(const char* doing, std::string* error);
    bool Upgrade(std::string* error);
    Result Run(const char* sql, const std::vector<Param>& params = {});
    // Runs `sql` and hands each row to `row` as it arrives.
    bool Stream(const char* sql, const std::vector<Param>& params,
                const std::function<void(const Result&)>& row, const char* doing,
                std::string* error);
    bool Fail(const char* doing, const Result& result, std::string* error) const;
    bool FailWith(const char* doing, Fault fault, const std::string& detail,
                  std::string* error) const;
    bool Connected() const;

    std::string url_;
    std::string shown_;
    std::vector<std::string> secrets_;
    StoreOptions options_;
    pg_conn* conn_ = nullptr;
    std::map<const char*, std::string> converted_;  // statements with "$N" parameters
};

}  // namespace bw::records
