/*
 * Keeps production run records and serial-number series in a PostgreSQL database through the Pq()
 * client wrapper. Open connects, sets the session limits and brings the tables up to
 * kSchemaVersion; each later call first reconnects if the connection has dropped. Statements go
 * through Run or Stream, which cache each statement's converted text and send every value as a
 * text parameter. Result and Transaction free libpq results and roll back an unfinished
 * transaction on any early return, and Fail and FailWith turn each failure into a Fault and a
 * scrubbed text and always return false.
 */
#include "records/PostgresStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "records/PqLibrary.h"
#include "records/Schema.h"
#include "records/StoreWords.h"

namespace bw::records {
namespace {

// Taken by the transaction that creates or upgrades the tables, so that two
// stations starting on a new database create them once.
constexpr const char* kUpgradeLock = "SELECT pg_advisory_xact_lock(8373140012391570245)";

std::string Text(int64_t value) {
    return std::to_string(value);
}

PostgresStore::Param Value(int64_t value) {
    return std::to_string(value);
}

PostgresStore::Param Value(const std::string& value) {
    return value;
}

// An absent value becomes std::nullopt, which Run passes as a null pointer, that is SQL NULL.
PostgresStore::Param Value(const std::optional<uint32_t>& value) {
    if (!value)
        return std::nullopt;
    return std::to_string(*value);
}

// The fault a SQLSTATE stands for.
Fault FaultOfState(const std::string& state) {
    // Exact codes are tested before the class prefixes: "28" is the authorization class and "08"
    // the connection class, so a rejected password counts as Unreachable and a broken link as
    // WentAway. "XX00" covers internal errors and data or index corruption, and "23" covers every
    // integrity-constraint violation. Anything not listed, including an empty state, is Other.
    if (state == "53100")
        return Fault::Full;
    if (state == "25006")
        return Fault::ReadOnly;
    if (state == "57014" || state == "55P03" || state == "40P01" || state == "40001")
        return Fault::Busy;
    if (state == "53300" || state == "57P03" || state.rfind("28", 0) == 0)
        return Fault::Unreachable;
    if (state == "57P01" || state == "57P02" || state.rfind("08", 0) == 0)
        return Fault::WentAway;
    if (state.rfind("XX00", 0) == 0 || state == "42P01" || state == "42703")
        return Fault::Damaged;
    if (state == "42501" || state.rfind("23", 0) == 0)
        return Fault::Refused;
    return Fault::Other;
}

}  // namespace

// ---- a result, cleared when it goes ----

class PostgresStore::Result {
public:
    Result() = default;
    // Takes ownership of the libpq result; a null pointer gives an empty Result whose status reads
    // as a fatal error.
    explicit Result(pg_result* result) : result_(result) {}
    ~Result() {
        if (result_)
            Pq().clear(result_);
    }
    Result(Result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
    // Clears the result it holds before taking the other's, so the reassignment in Stream's loop
    // frees each result exactly once.
    Result& operator=(Result&& other) noexcept {
        if (this != &other) {
            if (result_)
                Pq().clear(result_);
            result_ = std::exchange(other.result_, nullptr);
        }
        return *this;
    }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;

    pg_result* get() const { return result_; }
    ExecStatusType status() const {
        return result_ ? Pq().resultStatus(result_) : PGRES_FATAL_ERROR;
    }
    bool Done() const { return status() == PGRES_COMMAND_OK || status() == PGRES_TUPLES_OK; }
    int Rows() const { return result_ ? Pq().ntuples(result_) : 0; }
    // Rows the command changed.
    int64_t Changed() const {
        // cmdTuples gives an empty string for commands that report no row count, and strtoll reads
        // that as 0.
        return result_ ? std::strtoll(Pq().cmdTuples(result_), nullptr, 10) : 0;
    }
    bool IsNull(int row, int column) const { return Pq().getisnull(result_, row, column) != 0; }
    // Row and column must lie inside the result; unlike Rows and State, these readers do not check
    // for a null result.
    std::string Text(int row, int column) const {
        return std::string(Pq().getvalue(result_, row, column),
                           static_cast<size_t>(Pq().getlength(result_, row, column)));
    }
    int64_t Int(int row, int column) const {
        return std::strtoll(Pq().getvalue(result_, row, column), nullptr, 10);
    }
    std::optional<uint32_t> OptionalNumber(int row, int column) const {
        if (IsNull(row, column))
            return std::nullopt;
        // Narrows to 32 bits; a value outside the uint32_t range keeps only its low bits.
        return static_cast<uint32_t>(Int(row, column));
    }
    std::string State() const {
        const char* state = result_ ? Pq().resultErrorField(result_, PG_DIAG_SQLSTATE) : nullptr;
        // Empty when there is no result or the server gave no SQLSTATE, which FaultOfState maps to
        // Other.
        return state ? state : "";
    }

private:
    pg_result* result_ = nullptr;
};

// ---- one transaction, rolled back unless committed ----

class PostgresStore::Transaction {
public:
    // BEGIN's result is kept so that a failed start can be reported through Fail with the server's
    // own state and message.
    explicit Transaction(PostgresStore& store) : store_(store) {
        begin_ = store_.Run("BEGIN");
        open_ = begin_.Done();
    }
    ~Transaction() {
        // Rolls back only while COMMIT has not succeeded and the server still reports a
        // transaction in progress or failed; no ROLLBACK is sent over a lost connection. The
        // temporary Result clears the reply at once.
        if (open_ && store_.Connected() && Pq().transactionStatus(store_.conn_) != PQTRANS_IDLE)
            Result(Pq().exec(store_.conn_, "ROLLBACK"));
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool open() const { return open_; }
    const Result& begin() const { return begin_; }
    // open_ is cleared only on success, so after a failed COMMIT the destructor can still roll
    // back whatever the server left open.
    Result Commit() {
        Result result = store_.Run("COMMIT");
        if (result.Done())
            open_ = false;
        return result;
    }

private:
    PostgresStore& store_;
    Result begin_;
    bool open_ = false;
};

// ---- the store ----

PostgresStore::PostgresStore(const StoreLocation& where, const StoreOptions& options)
    : url_(where.target), shown_(where.Shown()), secrets_(where.Secrets()), options_(options) {}

// finish closes the connection and frees conn_ whether or not it ever connected.
PostgresStore::~PostgresStore() {
    if (conn_)
        Pq().finish(conn_);
}

// Gives null, with *error set, when Pq() reports a problem, when the server cannot be reached, or
// when the tables cannot be read or brought up to date; a read-only store also fails when its
// tables are older than kSchemaVersion.
std::unique_ptr<PostgresStore> PostgresStore::Open(const StoreLocation& where,
                                                   const StoreOptions& options,
                                                   std::string* error) {
    std::unique_ptr<PostgresStore> store(new PostgresStore(where, options));
    if (!Pq().problem.empty()) {
        store->FailWith(kOpening, Fault::Unreachable, Pq().problem, error);
        return nullptr;
    }
    if (!store->Connect(kOpening, error) || !store->Upgrade(error))
        return nullptr;
    return store;
}

bool PostgresStore::Connected() const {
    return conn_ && Pq().status(conn_) == CONNECTION_OK;
}

// A connection that exists but has dropped is reset with its first parameters; otherwise a new one
// is made. For serverLimitMs 2500 the connect timeout is (2500 + 999) / 1000 = 3 seconds, and for
// 500 it is raised to the minimum of 2; tcp_user_timeout takes the limit in milliseconds as it is.
bool PostgresStore::Connect(const char* doing, std::string* error) {
    if (Connected())
        return true;
    if (conn_) {
        Pq().reset(conn_);
    } else {
        // Ours come first: what the URL says overrides them.
        const std::string seconds =
            Text(std::max<uint32_t>(2, (options_.serverLimitMs + 999) / 1000));
        const std::string userTimeout = Text(options_.serverLimitMs);
        const char* keys[] = {"connect_timeout",
                              "tcp_user_timeout",
                              "keepalives",
                              "keepalives_idle",
                              "keepalives_interval",
                              "keepalives_count",
                              "application_name",
                              "dbname",
                              nullptr};
        const char* values[] = {seconds.c_str(), userTimeout.c_str(), "1",    "5", "2", "3",
                                "burnwright",    url_.c_str(),        nullptr};
        // The last argument, expand_dbname, makes libpq read the dbname value as a connection
        // string or URL, which is how url_ supplies the host, user and database.
        conn_ = Pq().connectdbParams(keys, values, 1);
        if (!conn_)
            return FailWith(doing, Fault::Unreachable, "out of memory", error);
        // Notices ("already exists, skipping") are no business of a console.
        Pq().setNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
    }
    // A failed new connection or reset leaves conn_ in place, so the next call tries a reset
    // again.
    if (Pq().status(conn_) != CONNECTION_OK)
        return FailWith(doing, Fault::Unreachable, Pq().errorMessage(conn_), error);
    // A run's record is committed without waiting for the server's disk (a
    // crash of the server may lose the last moments, never half a record);
    // taking a number waits for it (TakeSerial).
    const std::string session =
        "SET synchronous_commit = off; SET statement_timeout = " + Text(options_.serverLimitMs) +
        "; SET idle_in_transaction_session_timeout = " + Text(2 * int64_t{options_.serverLimitMs});
    // Runs after each new connection or reset, because a new server session starts with default
    // settings. With serverLimitMs 2500 a statement may run for 2500 ms, and a transaction may sit
    // idle for 5000 ms, before the server ends it.
    Result set(Pq().exec(conn_, session.c_str()));
    return set.Done() || Fail(doing, set, error);
}

// All the work runs in one transaction that holds the advisory lock. A second station therefore
// waits and then finds the tables already current, and a failed step rolls back every earlier step
// through the Transaction destructor. A read-only store takes neither the transaction nor the lock
// and only checks the version.
bool PostgresStore::Upgrade(std::string* error) {
    std::unique_ptr<Transaction> transaction;
    if (!options_.readOnly) {
        transaction = std::make_unique<Transaction>(*this);
        if (!transaction->open())
            return Fail(kOpening, transaction->begin(), error);
        Result locked = Run(kUpgradeLock);
        if (!locked.Done())
            return Fail(kOpening, locked, error);
    }
    Result exists = Run("SELECT to_regclass('bw_schema') IS NOT NULL");
    if (!exists.Done() || exists.Rows() != 1)
        return Fail(kOpening, exists, error);
    int64_t version = 0;
    // to_regclass gives NULL for a missing table, so "f" means a new database, which is treated as
    // version 0.
    if (exists.Text(0, 0) == "t") {
        Result read = Run(sql::kReadVersion);
        if (!read.Done())
            return Fail(kOpening, read, error);
        if (read.Rows() != 1)
            return FailWith(kOpening, Fault::Damaged, "its version table is empty", error);
        version = read.Int(0, 0);
    }
    if (version > kSchemaVersion)
        return FailWith(kOpening, Fault::Newer, NewerDetail(version), error);
    if (version < kSchemaVersion && options_.readOnly)
        return FailWith(kOpening, Fault::Other, OlderDetail(version), error);
    const UpgradeSteps& steps = PostgresUpgrades();
    // Each step raises the schema by one. From version 2 with kSchemaVersion 4, the statements of
    // steps[2] run and the version is set to 3, then steps[3] runs and the version is set to 4.
    for (int64_t step = version; step < kSchemaVersion; ++step) {
        for (const char* statement : steps[static_cast<size_t>(step)]) {
            Result done = Run(statement);
            if (!done.Done())
                return Fail(kOpening, done, error);
        }
        Result set = Run(sql::kSetVersion, {Value(step + 1)});
        if (!set.Done())
            return Fail(kOpening, set, error);
    }
    // Getting here without a transaction means a read-only store already at the current version,
    // where nothing was changed.
    if (!transaction)
        return true;
    Result committed = transaction->Commit();
    return committed.Done() || Fail(kOpening, committed, error);
}

// The converted text is computed once per statement and then reused from converted_. Every
// parameter is sent as text with its type left to the server, and the reply comes in text format,
// which is what Result's readers parse.
PostgresStore::Result PostgresStore::Run(const char* sql, const std::vector<Param>& params) {
    auto found = converted_.find(sql);
    if (found == converted_.end())
        found = converted_.emplace(sql, ServerParameters(sql)).first;
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const Param& param : params)
        values.push_back(param ? param->c_str() : nullptr);
    return Result(Pq().execParams(conn_, found->second.c_str(), static_cast<int>(values.size()),
                                  nullptr, values.data(), nullptr, nullptr, 0));
}

// Passes rows one at a time to row instead of holding the whole reply. Single-row mode must be set
// right after sending and before the first getResult, and because each row arrives as its own
// result, the callback always reads row 0.
bool PostgresStore::Stream(const char* sql, const std::vector<Param>& params,
                           const std::function<void(const Result&)>& row, const char* doing,
                           std::string* error) {
    auto found = converted_.find(sql);
    if (found == converted_.end())
        found = converted_.emplace(sql, ServerParameters(sql)).first;
    std::vector<const char*> values;
    for (const Param& param : params)
        values.push_back(param ? param->c_str() : nullptr);
    if (!Pq().sendQueryParams(conn_, found->second.c_str(), static_cast<int>(values.size()),
                              nullptr, values.data(), nullptr, nullptr, 0))
        return Fail(doing, Result(), error);
    Pq().setSingleRowMode(conn_);
    // Every result is taken, to the last, whatever happens: the connection
    // serves the next call only then.
    Result failed;
    bool ok = true;
    for (Result result(Pq().getResult(conn_)); result.get();
         result = Result(Pq().getResult(conn_))) {
        if (result.status() == PGRES_SINGLE_TUPLE) {
            if (ok)
                row(result);
        } else if (!result.Done() && ok) {
            ok = false;
            failed = std::move(result);
        }
    }
    return ok || Fail(doing, failed, error);
}

// While connected, the fault comes from the SQLSTATE and the text from the result, falling back to
// the connection's message when the result has none.
bool PostgresStore::Fail(const char* doing, const Result& result, std::string* error) const {
    // A lost connection outranks the SQLSTATE: it is WentAway when a connection object exists and
    // Unreachable when none was ever made.
    if (!Connected())
        return FailWith(doing, conn_ ? Fault::WentAway : Fault::Unreachable,
                        conn_ ? Pq().errorMessage(conn_) : "", error);
    const std::string state = result.State();
    const char* message = result.get() ? Pq().resultErrorMessage(result.get()) : "";
    if (!message || !*message)
        message = Pq().errorMessage(conn_);
    return FailWith(doing, FaultOfState(state), message, error);
}

// Always returns false, so callers can return its result directly; any of the location's secrets
// found in the detail are scrubbed before it goes into the line.
bool PostgresStore::FailWith(const char* doing, Fault fault, const std::string& detail,
                             std::string* error) const {
    if (error)
        *error = FaultLine({doing, StoreNoun::Server, shown_, fault, ScrubSecrets(detail, secrets_),
                            options_.serverLimitMs});
    return false;
}

// The run row, its images and the settling of its serial form one transaction, so any early return
// rolls all of them back; *id is set only after COMMIT succeeds.
bool PostgresStore::Record(const RunRecord& given, int64_t* id, std::string* error) {
    if (options_.readOnly)
        return FailWith(kRecording, Fault::ReadOnly, "opened for reading", error);
    if (!Connect(kRecording, error))
        return false;
    const RunRecord record = StorableRecord(given);
    Transaction transaction(*this);
    if (!transaction.open())
        return Fail(kRecording, transaction.begin(), error);
    Result run =
        Run(sql::kInsertRun, {Value(record.startUtcMs),  Value(record.endUtcMs),
                              Value(record.durationMs),  Value(record.host),
                              Value(record.station),     Value(record.kind),
                              Value(record.writerPort),  Value(record.writerFirmware),
                              Value(record.chip),        Value(record.cid),
                              Value(record.pdid),        Value(record.job),
                              Value(record.operations),  Value(record.serialSeries),
                              Value(record.serial),      Value(static_cast<int64_t>(record.result)),
                              Value(record.failingStep), Value(int64_t{record.exitStatus}),
                              Value(record.session),     Value(record.page)});
    // The insert must return exactly one row, whose first column is the new run's id.
    if (!run.Done() || run.Rows() != 1)
        return Fail(kRecording, run, error);
    const int64_t runId = run.Int(0, 0);
    // Each image is stored with its position i in the record.
    for (size_t i = 0; i < record.images.size(); ++i) {
        const ImageRecord& image = record.images[i];
        Result inserted =
            Run(sql::kInsertImage,
                {Value(runId), Value(static_cast<int64_t>(i)), Value(image.slot), Value(image.file),
                 Value(static_cast<int64_t>(image.size)), Value(int64_t{image.crc32})});
        if (!inserted.Done())
            return Fail(kRecording, inserted, error);
    }
    // A serial is settled only when both the number and its series are present. The update must
    // change exactly one row, so a number not known in that series refuses the whole record.
    if (record.serial && !record.serialSeries.empty()) {
        Result settled =
            Run(sql::kSettleSerial,
                {Value(record.serialSeries), Value(int64_t{*record.serial}),
                 Value(static_cast<int64_t>(SettledState(record.result))), Value(runId)});
        if (!settled.Done())
            return Fail(kRecording, settled, error);
        if (settled.Changed() != 1)
            return FailWith(kRecording, Fault::Refused,
                            UnknownSerialDetail(record.serialSeries, *record.serial), error);
    }
    Result committed = transaction.Commit();
    if (!committed.Done())
        return Fail(kRecording, committed, error);
    if (id)
        *id = runId;
    return true;
}

// Takes the next number of a series, creating the series at firstIfNew when needed, and records
// which host and station took it. All of this is one transaction whose commit waits for the
// server's disk, and *number is written only after that commit succeeds.
bool PostgresStore::TakeSerial(const std::string& givenSeries, uint32_t firstIfNew,
                               const std::string& host, const std::string& station,
                               uint32_t* number, std::string* error) {
    if (options_.readOnly)
        return FailWith(kTaking, Fault::ReadOnly, "opened for reading", error);
    const std::string series = StorableText(givenSeries);
    if (series.empty())
        return FailWith(kTaking, Fault::Refused, "a series needs a name", error);
    if (!Connect(kTaking, error))
        return false;
    Transaction transaction(*this);
    if (!transaction.open())
        return Fail(kTaking, transaction.begin(), error);
    // A number given out must outlive a crash of the server, or it could be
    // given again: this commit waits for the server's disk (and with it every
    // record before).
    Result durable = Run("SET LOCAL synchronous_commit = on");
    if (!durable.Done())
        return Fail(kTaking, durable, error);
    std::optional<int64_t> taken;
    // Makes at most two passes: the first asks for the next number, and only if that gives no row
    // is the series added and asked again. A second empty answer is reported as exhausted.
    for (int attempt = 0; attempt < 2 && !taken; ++attempt) {
        if (attempt == 1) {
            Result added = Run(sql::kAddSeries, {Value(series), Value(int64_t{firstIfNew})});
            if (!added.Done())
                return Fail(kTaking, added, error);
        }
        Result next = Run(sql::kNextSerial, {Value(series)});
        if (!next.Done())
            return Fail(kTaking, next, error);
        if (next.Rows() == 1)
            taken = next.Int(0, 0);
    }
    if (!taken)
        return FailWith(kTaking, Fault::Refused, ExhaustedDetail(series), error);
    Result kept = Run(sql::kKeepSerial, {Value(series), Value(*taken), Value(StorableText(host)),
                                         Value(StorableText(station)), Value(UtcNowMs())});
    if (!kept.Done())
        return Fail(kTaking, kept, error);
    Result committed = transaction.Commit();
    if (!committed.Done())
        return Fail(kTaking, committed, error);
    *number = static_cast<uint32_t>(*taken);
    return true;
}

// Uses no Transaction: the single statement commits on its own under the session's asynchronous
// commit. A result that changes anything other than exactly one row is refused with the
// unknown-serial text.
bool PostgresStore::MarkSpoiled(const std::string& givenSeries, uint32_t number,
                                std::string* error) {
    if (options_.readOnly)
        return FailWith(kSpoiling, Fault::ReadOnly, "opened for reading", error);
    if (!Connect(kSpoiling, error))
        return false;
    const std::string series = StorableText(givenSeries);
    // One statement: its own transaction.
    Result spoiled = Run(sql::kSpoilSerial, {Value(series), Value(int64_t{number})});
    if (!spoiled.Done())
        return Fail(kSpoiling, spoiled, error);
    if (spoiled.Changed() != 1)
        return FailWith(kSpoiling, Fault::Refused, UnknownSerialDetail(series, number), error);
    return true;
}

// Streams one group per row. The first column counts hours, so a value h becomes h * kHourMs
// milliseconds, and a result value that RunResultFromValue does not know is shown as Failed.
bool PostgresStore::SummarizeRuns(const TimeRange& range, std::vector<RunGroup>* groups,
                                  std::string* error) {
    if (!Connect(kReading, error))
        return false;
    return Stream(
        sql::kSummarizeRuns, {Value(range.fromMs), Value(range.toMs)},
        [&](const Result& row) {
            RunGroup group;
            group.hour = row.Int(0, 0) * kHourMs;
            group.job = row.Text(0, 1);
            group.host = row.Text(0, 2);
            group.writerPort = row.Text(0, 3);
            group.result = RunResultFromValue(row.Int(0, 4)).value_or(RunResult::Failed);
            group.failingStep = row.Text(0, 5);
            group.runs = row.Int(0, 6);
            group.durationMs = row.Int(0, 7);
            groups->push_back(std::move(group));
        },
        kReading, error);
}

// Not streamed: both replies are held whole. The per-series groups come first, followed by the
// groups of the second query, which are added with an empty series name.
bool PostgresStore::SummarizeSerials(const TimeRange& range, std::vector<SerialGroup>* groups,
                                     std::string* error) {
    if (!Connect(kReading, error))
        return false;
    Result taken = Run(sql::kSummarizeSerials, {Value(range.fromMs), Value(range.toMs)});
    if (!taken.Done())
        return Fail(kReading, taken, error);
    for (int row = 0; row < taken.Rows(); ++row)
        groups->push_back({taken.Text(row, 0), SerialStateFromValue(taken.Int(row, 1)),
                           taken.Int(row, 2), static_cast<uint32_t>(taken.Int(row, 3)),
                           static_cast<uint32_t>(taken.Int(row, 4))});
    Result given = Run(sql::kSummarizeGivenSerials, {Value(range.fromMs), Value(range.toMs)});
    if (!given.Done())
        return Fail(kReading, given, error);
    for (int row = 0; row < given.Rows(); ++row)
        groups->push_back({"", SerialStateFromValue(given.Int(row, 0)), given.Int(row, 1),
                           static_cast<uint32_t>(given.Int(row, 2)),
                           static_cast<uint32_t>(given.Int(row, 3))});
    return true;
}

// Hands each serial to visit as soon as its row arrives, rebuilding entry for every row.
bool PostgresStore::ForEachSerial(const TimeRange& range,
                                  const std::function<void(const SerialEntry&)>& visit,
                                  std::string* error) {
    if (!Connect(kReading, error))
        return false;
    return Stream(
        sql::kListSerials, {Value(range.fromMs), Value(range.toMs)},
        [&](const Result& row) {
            SerialEntry entry;
            entry.series = row.Text(0, 0);
            entry.number = static_cast<uint32_t>(row.Int(0, 1));
            entry.state = SerialStateFromValue(row.Int(0, 2));
            entry.takenUtcMs = row.Int(0, 3);
            entry.host = row.Text(0, 4);
            entry.station = row.Text(0, 5);
            entry.writerPort = row.Text(0, 6);
            entry.chip = row.Text(0, 7);
            visit(entry);
        },
        kReading, error);
}

bool PostgresStore::ForEachRun(const TimeRange& range,
                               const std::function<void(const RunRecord&)>& visit,
                               std::string* error) {
    if (!Connect(kReading, error))
        return false;
    // This relies on the rows of one run arriving one after another, each carrying one image, or
    // null image columns when the run has none. A new id hands the run gathered so far to visit,
    // and an id of 0 means none has been gathered yet, so the first row hands nothing on. A run
    // whose rows came apart would be visited twice.
    RunRecord run;
    const bool ok = Stream(
        sql::kListRuns, {Value(range.fromMs), Value(range.toMs)},
        [&](const Result& row) {
            const int64_t id = row.Int(0, 0);
            if (id != run.id) {
                if (run.id != 0)
                    visit(run);
                run = RunRecord{};
                run.id = id;
                run.startUtcMs = row.Int(0, 1);
                run.endUtcMs = row.Int(0, 2);
                run.durationMs = row.Int(0, 3);
                run.host = row.Text(0, 4);
                run.station = row.Text(0, 5);
                run.kind = row.Text(0, 6);
                run.writerPort = row.Text(0, 7);
                run.writerFirmware = row.Text(0, 8);
                run.chip = row.Text(0, 9);
                run.cid = row.OptionalNumber(0, 10);
                run.pdid = row.OptionalNumber(0, 11);
                run.job = row.Text(0, 12);
                run.operations = row.Text(0, 13);
                run.serialSeries = row.Text(0, 14);
                run.serial = row.OptionalNumber(0, 15);
                run.result = RunResultFromValue(row.Int(0, 16)).value_or(RunResult::Failed);
                run.failingStep = row.Text(0, 17);
                run.exitStatus = static_cast<int>(row.Int(0, 18));
                run.session = row.Text(0, 19);
                run.page = row.Text(0, 20);
            }
            constexpr int image = sql::kListRunImageColumn;
            if (!row.IsNull(0, image))
                run.images.push_back({row.Text(0, image), row.Text(0, image + 1),
                                      static_cast<uint64_t>(row.Int(0, image + 2)),
                                      static_cast<uint32_t>(row.Int(0, image + 3))});
        },
        kReading, error);
    // After a failed stream the last run gathered is not visited, although the runs before it
    // already were.
    if (!ok)
        return false;
    if (run.id != 0)
        visit(run);
    return true;
}

// counts is cleared only after the query succeeds, so a failure leaves it unchanged. Each row
// gives a result value and its count, and unknown values are counted as Failed.
bool PostgresStore::CountSessionRuns(const std::string& session, const std::string& page,
                                     const TimeRange& range, RunCounts* counts,
                                     std::string* error) {
    if (!Connect(kReading, error))
        return false;
    Result rows =
        Run(sql::kCountSessionRuns, {Value(StorableText(session)), Value(StorableText(page)),
                                     Value(range.fromMs), Value(range.toMs)});
    if (!rows.Done())
        return Fail(kReading, rows, error);
    *counts = RunCounts{};
    for (int row = 0; row < rows.Rows(); ++row)
        AddCount(RunResultFromValue(rows.Int(row, 0)).value_or(RunResult::Failed), rows.Int(row, 1),
                 counts);
    return true;
}

}  // namespace bw::records
