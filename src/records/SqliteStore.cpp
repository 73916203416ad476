/*
 * Keeps a station's records in one SQLite file, calling SQLite only through the function table
 * that Sqlite() returns. Open checks that the library loaded and, for the default location, that
 * the folder is private. Connect then opens and tunes the connection, and Upgrade brings the
 * tables to kSchemaVersion; only after both does the caller get the store. Each write method runs
 * inside one Transaction, using statements cached by Prepare and wrapped in Use so they are reset
 * on every return path. Reads stream rows from such statements straight into groupers or
 * callbacks. Every failure goes through Fail or FailWith, which fill *error with one FaultLine and
 * return false.
 */
#include "records/SqliteStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "platform/Paths.h"
#include "platform/PrivateFolder.h"
#include "records/RunGrouper.h"
#include "records/Schema.h"
#include "records/SqliteLibrary.h"
#include "records/StoreWords.h"

namespace bw::records {
namespace {

// Maps a result code to the fault shown to the user. Masking with 0xFF drops the extended part:
// for example, SQLITE_BUSY_SNAPSHOT (517, low byte 5) counts as SQLITE_BUSY and becomes Locked.
// Any code not listed becomes Other.
Fault FaultOf(int code) {
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Fault::Locked;
        case SQLITE_READONLY:
            return Fault::ReadOnly;
        case SQLITE_FULL:
            return Fault::Full;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return Fault::Damaged;
        case SQLITE_CANTOPEN:
            return Fault::CannotOpen;
        case SQLITE_IOERR:
            return Fault::IoError;
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_CONSTRAINT:
            return Fault::Refused;
        default:
            return Fault::Other;
    }
}

}  // namespace

// Waits for another writer's lock in short steps until the limit. SQLite's
// own waits grow to 100 ms, which on a busy line lets one station wait out
// its whole limit while the others take turns.
struct SqliteStore::BusyWait {
    // Set by OnBusy at the first attempt of each lock wait, so every separate wait gets the full
    // limit again.
    std::chrono::steady_clock::time_point deadline;
    // Seeded once per store, so stations polling the same file do not sleep in step with each
    // other.
    std::minstd_rand jitter{std::random_device{}()};
    // Copied from the options in Connect. Zero puts the first call already at the deadline, so
    // SQLite reports busy at once.
    uint32_t limitMs = 0;

    // Busy handler given to SQLite. Returning 1 makes SQLite try the lock again; returning 0 makes
    // it give up with SQLITE_BUSY. attempt counts the calls within one wait and starts at 0.
    static int OnBusy(void* context, int attempt) {
        auto* wait = static_cast<BusyWait*>(context);
        const auto now = std::chrono::steady_clock::now();
        if (attempt == 0)
            wait->deadline = now + std::chrono::milliseconds(wait->limitMs);
        if (now >= wait->deadline)
            return 0;
        // A poll inside a bounded wait, not a pause of a workflow: not scaled.
        const std::chrono::steady_clock::duration step =
            std::chrono::microseconds(200 + wait->jitter() % 800);
        // Sleeps between 200 and 999 microseconds, cut to what is left of the limit. For example,
        // 300 microseconds left and a 700 microsecond step gives a 300 microsecond sleep, so the
        // last try falls on the deadline.
        std::this_thread::sleep_for(std::min(step, wait->deadline - now));
        return 1;
    }
};

// ---- one prepared statement, reset after each use ----

class SqliteStore::Statement {
public:
    // Prepares from a NUL-terminated string (length -1). On failure stmt_ is set to null and ok()
    // is false; every other method assumes the caller checked ok() first.
    Statement(sqlite3* db, const char* sql) : api_(Sqlite()) {
        if (api_.prepareV2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            stmt_ = nullptr;
    }
    // SqliteStore's destructor clears its cache before closing the connection, so this finalize
    // always runs while the connection is still open.
    ~Statement() {
        if (stmt_)
            api_.finalize(stmt_);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    void Bind(int index, int64_t value) { api_.bindInt64(stmt_, index, value); }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be destroyed right after the
    // call. The explicit size means no terminating NUL is needed.
    void Bind(int index, const std::string& value) {
        api_.bindText(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    // An empty optional is stored as SQL NULL and a value as a 64-bit integer, so the column keeps
    // absent apart from zero.
    void Bind(int index, const std::optional<uint32_t>& value) {
        if (value)
            Bind(index, static_cast<int64_t>(*value));
        else
            api_.bindNull(stmt_, index);
    }
    // Range queries take their limits as parameters 1 and 2. CountSessionRuns binds its own
    // instead, because its range sits at 3 and 4.
    void BindRange(const TimeRange& range) {
        Bind(1, range.fromMs);
        Bind(2, range.toMs);
    }
    // SQLITE_ROW, SQLITE_DONE or the failure's code.
    int Step() { return api_.step(stmt_); }
    // Runs to its end; true when that went without failure.
    bool Run() {
        // Steps past every row the statement yields and keeps none of them. Any end other than
        // SQLITE_DONE counts as failure.
        int code;
        while ((code = Step()) == SQLITE_ROW) {
        }
        return code == SQLITE_DONE;
    }
    int64_t Int(int column) const { return api_.columnInt64(stmt_, column); }
    bool IsNull(int column) const { return api_.columnType(stmt_, column) == SQLITE_NULL; }
    // The column's text, valid until the next step.
    std::string_view View(int column) const {
        // The text is fetched before its byte count, so the count matches the text form of the
        // value. A NULL column gives an empty view.
        const auto* text = api_.columnText(stmt_, column);
        const int bytes = api_.columnBytes(stmt_, column);
        return text ? std::string_view(reinterpret_cast<const char*>(text), bytes)
                    : std::string_view();
    }
    // Copies the text, so the result outlives the next step. NULL becomes an empty string.
    std::string Text(int column) const {
        const auto* text = api_.columnText(stmt_, column);
        const int bytes = api_.columnBytes(stmt_, column);
        return text ? std::string(reinterpret_cast<const char*>(text), bytes) : std::string();
    }
    // NULL becomes nullopt; any other value is cut to its low 32 bits.
    std::optional<uint32_t> OptionalNumber(int column) const {
        if (IsNull(column))
            return std::nullopt;
        return static_cast<uint32_t>(Int(column));
    }
    // Ends the run and clears the values, so that it holds no read of the file.
    void Clear() {
        // reset ends the run and releases its read of the file. clearBindings sets every parameter
        // back to NULL, so a value from an earlier use cannot carry into the next one.
        api_.reset(stmt_);
        api_.clearBindings(stmt_);
    }

private:
    const SqliteLibrary& api_;
    sqlite3_stmt* stmt_ = nullptr;
};

namespace {

// Clears a statement when the scope ends, on every path.
class Use {
public:
    explicit Use(SqliteStore::Statement& statement) : statement_(statement) {}
    // Skipped for a statement that failed to prepare, because it has no handle to reset.
    ~Use() {
        if (statement_.ok())
            statement_.Clear();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    SqliteStore::Statement* operator->() { return &statement_; }

private:
    SqliteStore::Statement& statement_;
};

}  // namespace

// ---- one IMMEDIATE transaction, rolled back unless committed ----

class SqliteStore::Transaction {
public:
    // BEGIN IMMEDIATE takes the write lock right away, waiting through the busy handler. open_
    // stays false when the lock or the BEGIN fails.
    explicit Transaction(SqliteStore& store) : store_(store) {
        open_ = store_.Execute("BEGIN IMMEDIATE");
    }
    // Rolls back only while SQLite still holds a transaction. After some failures SQLite rolls
    // back by itself and autocommit is on again, and after a successful Commit open_ is false.
    ~Transaction() {
        if (open_ && !Sqlite().getAutocommit(store_.db_))
            store_.Execute("ROLLBACK");
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    bool open() const { return open_; }
    // A failed COMMIT, for example one still busy, leaves open_ true, so the destructor then rolls
    // back.
    bool Commit() {
        if (!store_.Execute("COMMIT"))
            return false;
        open_ = false;
        return true;
    }

private:
    SqliteStore& store_;
    bool open_ = false;
};

// ---- full synchronisation for the commits of one scope ----

class SqliteStore::FullSync {
public:
    // In WAL mode FULL syncs the log at each commit; the destructor returns to the NORMAL that
    // Connect set. TakeSerial declares this before its Transaction, so it is destroyed after it,
    // and the commit or rollback happens under FULL.
    explicit FullSync(SqliteStore& store) : store_(store) {
        store_.Execute("PRAGMA synchronous = FULL");
    }
    ~FullSync() { store_.Execute("PRAGMA synchronous = NORMAL"); }
    FullSync(const FullSync&) = delete;
    FullSync& operator=(const FullSync&) = delete;

private:
    SqliteStore& store_;
};

// ---- the store ----

SqliteStore::SqliteStore(std::string path, const StoreOptions& options)
    : path_(std::move(path)), shown_(path_), options_(options) {}

// Statements are finalized before the connection closes. busy_ is destroyed only after this body
// runs, so the busy handler's context outlives the connection.
SqliteStore::~SqliteStore() {
    statements_.clear();
    if (db_)
        Sqlite().closeV2(db_);
}

// The store is built before any check so that FailWith can name its path in the message; on every
// failure path it is destroyed on return.
std::unique_ptr<SqliteStore> SqliteStore::Open(const StoreLocation& where,
                                               const StoreOptions& options, std::string* error) {
    std::unique_ptr<SqliteStore> store(new SqliteStore(where.target, options));
    // A library that could not be loaded is reported as CannotOpen, with its recorded reason as
    // the detail.
    if (!Sqlite().problem.empty()) {
        store->FailWith(kOpening, Fault::CannotOpen, Sqlite().problem, error);
        return nullptr;
    }
    // Only the default location opened for writing gets these folder checks. A file named
    // elsewhere, or one opened for reading, is used as found.
    if (where.isDefault && !options.readOnly) {
        // The user's own folder is made closed to others, and refused when it
        // is not: someone else could swap the file under the program.
        const std::string folder = platform::FolderOf(where.target);
        const std::string parent = platform::FolderOf(folder);
        if (!platform::DirectoryExists(parent)) {
            // A umask of 077 makes any folders created here accessible to the owner only; the old
            // mask is restored right after.
            const mode_t old = ::umask(077);
            platform::MakeDirectories(parent);
            ::umask(old);
        }
        const platform::PrivateFolder checked(folder, true);
        if (!checked.ok()) {
            store->FailWith(kOpening, Fault::CannotOpen, checked.error(), error);
            return nullptr;
        }
    }
    // A read-only open never creates the file, so a missing file is reported with a plain reason
    // before SQLite is asked.
    if (options.readOnly && !platform::FileExists(where.target)) {
        store->FailWith(kOpening, Fault::CannotOpen, "there is no such file", error);
        return nullptr;
    }
    // Connect and Upgrade fill *error themselves; the partly built store is destroyed on return.
    if (!store->Connect(where.isDefault, error) || !store->Upgrade(error))
        return nullptr;
    return store;
}

bool SqliteStore::Connect(bool ownFolder, std::string* error) {
    // In the user's own folder a link is none of the program's making and is
    // not followed; a file the station settings name may be a link (to a
    // share) the station's keeper made.
    const int flags =
        (options_.readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
        SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE | (ownFolder ? SQLITE_OPEN_NOFOLLOW : 0);
    // If the open fails, Fail reads the message from db_ when SQLite returned a handle, and falls
    // back to CANTOPEN when it did not.
    if (Sqlite().openV2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK)
        return Fail(kOpening, error);
    Sqlite().extendedResultCodes(db_, 1);
    // The handler's context is a heap object owned by the store, so its address stays fixed for
    // the whole life of the connection.
    busy_ = std::make_unique<BusyWait>();
    busy_->limitMs = options_.busyLimitMs;
    Sqlite().busyHandler(db_, &BusyWait::OnBusy, busy_.get());
    if (options_.readOnly)
        return true;
    // A file this user may not write is opened for reading without a word;
    // say so now rather than at the first record.
    if (Sqlite().dbReadonly(db_, "main") == 1)
        return FailWith(kOpening, Fault::ReadOnly, "", error);
    // SQLite applies foreign_keys per connection and leaves it off by default, so it is set at
    // every open. NORMAL here is also the level FullSync returns to.
    if (!ExecuteWhileBusy("PRAGMA journal_mode = WAL") || !Execute("PRAGMA synchronous = NORMAL") ||
        !Execute("PRAGMA foreign_keys = ON"))
        return Fail(kOpening, error);
    // A console run is one process per chip: the log stays when the process
    // ends and its records are folded into the file by a later writer once
    // the log has grown (SQLite's automatic checkpoint), not at every close.
    // Otherwise each run would pay for a fresh log (its header and folder
    // flushed) and a checkpoint with its flushes, ten times the record's own
    // cost. Nothing of durability changes: a record was in the log already.
    int keep = 1;
    // Turns persistence on; file control takes a pointer to an int that holds 1.
    Sqlite().fileControl(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &keep);
    Sqlite().dbConfig(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    return true;
}

bool SqliteStore::Upgrade(std::string* error) {
    // The version is read inside the transaction that upgrades, so that two
    // programs opening a new file at once create its tables once.
    std::unique_ptr<Transaction> transaction;
    // A read-only open takes no transaction and never writes. A writer's IMMEDIATE transaction
    // makes a second opener wait here until the first has created the tables.
    if (!options_.readOnly) {
        transaction = std::make_unique<Transaction>(*this);
        if (!transaction->open())
            return Fail(kOpening, error);
    }
    // Stays 0 when there is no bw_schema table, as in a newly created empty file.
    int64_t version = 0;
    {
        // This block finalizes exists and read before anything is written or committed.
        Statement exists(db_,
                         "SELECT 1 FROM sqlite_master WHERE type = 'table' AND "
                         "name = 'bw_schema'");
        if (!exists.ok())
            return Fail(kOpening, error);
        // SQLITE_ROW means the table exists and SQLITE_DONE means it does not; any other code is a
        // read failure.
        const int found = exists.Step();
        if (found != SQLITE_ROW && found != SQLITE_DONE)
            return Fail(kOpening, error);
        if (found == SQLITE_ROW) {
            Statement read(db_, sql::kReadVersion);
            // A version table that has no row counts as damage, not as version 0.
            if (!read.ok() || read.Step() != SQLITE_ROW)
                return FailWith(kOpening, Fault::Damaged, "its version table is empty", error);
            version = read.Int(0);
        }
    }
    // A file from a newer program is refused both for reading and for writing, so this code never
    // changes its tables.
    if (version > kSchemaVersion)
        return FailWith(kOpening, Fault::Newer, NewerDetail(version), error);
    // The file is already current. Fail returns false, so the result is true only when there was
    // no transaction or the read-only transaction committed.
    if (version == kSchemaVersion)
        return !transaction || transaction->Commit() || Fail(kOpening, error);
    // An older file is refused for reading, because upgrading it would be a write.
    if (options_.readOnly)
        return FailWith(kOpening, Fault::Other, OlderDetail(version), error);
    const UpgradeSteps& steps = SqliteUpgrades();
    // steps[n] holds the statements that take version n to n+1. For example, version 1 with
    // kSchemaVersion 3 runs steps[1], sets 2, runs steps[2] and sets 3. All of it happens in one
    // transaction, so a failure anywhere rolls back every step.
    for (int64_t step = version; step < kSchemaVersion; ++step) {
        for (const char* statement : steps[static_cast<size_t>(step)])
            if (!Execute(statement))
                return Fail(kOpening, error);
        // This statement is not cached; it is finalized at the end of each pass.
        Statement set(db_, sql::kSetVersion);
        set.Bind(1, step + 1);
        if (!set.ok() || !set.Run())
            return Fail(kOpening, error);
    }
    // transaction cannot be null here, because read-only opens returned above.
    return transaction->Commit() || Fail(kOpening, error);
}

// Runs the SQL without reading any result rows; true only for SQLITE_OK.
bool SqliteStore::Execute(const char* sql) {
    return Sqlite().exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool SqliteStore::ExecuteWhileBusy(const char* sql) {
    // Switching a file to the write-ahead log takes its exclusive lock, and
    // SQLite answers "busy" at once there, without asking the busy handler:
    // processes opening a new file together would fail at random. The
    // statement is tried again until the busy limit, counted here (the busy
    // handler's own count starts again inside each try).
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.busyLimitMs);
    for (;;) {
        const int result = Sqlite().exec(db_, sql, nullptr, nullptr, nullptr);
        // Only a busy code is retried. For example, SQLITE_BUSY_RECOVERY (low byte 5) tries again,
        // while SQLITE_OK, or any other failure, ends the loop.
        if ((result & 0xFF) != SQLITE_BUSY)
            return result == SQLITE_OK;
        // Each retry sleeps 1 ms, or whatever remains of the limit if that is less.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // A poll inside a bounded wait, not a pause of a workflow: not scaled.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(1), deadline - now));
    }
}

// Statements are cached by the address of the SQL, not by its text, so each sql:: constant gets
// exactly one statement. A cached statement that failed to prepare is replaced and prepared again
// on the next call.
SqliteStore::Statement& SqliteStore::Prepare(const char* sql) {
    auto found = statements_.find(sql);
    if (found != statements_.end() && found->second->ok())
        return *found->second;
    auto made = std::make_unique<Statement>(db_, sql);
    Statement& statement = *made;
    // Assigning over a failed entry destroys it. The returned reference stays valid until the
    // store is destroyed, because the map keeps the statement on the heap.
    statements_[sql] = std::move(made);
    return statement;
}

// Without a connection the code is CANTOPEN and the text comes from errstr. Otherwise the
// connection's last extended code and message are used.
bool SqliteStore::Fail(const char* doing, std::string* error) const {
    const int code = db_ ? Sqlite().extendedErrcode(db_) : SQLITE_CANTOPEN;
    return FailWith(doing, FaultOf(code), db_ ? Sqlite().errmsg(db_) : Sqlite().errstr(code),
                    error);
}

// Always returns false, so callers can write return FailWith(...). error may be null, in which
// case only false comes back.
bool SqliteStore::FailWith(const char* doing, Fault fault, const std::string& detail,
                           std::string* error) const {
    if (error)
        *error = FaultLine({doing, StoreNoun::File, shown_, fault, detail, options_.busyLimitMs});
    return false;
}

bool SqliteStore::Record(const RunRecord& given, int64_t* id, std::string* error) {
    if (options_.readOnly)
        return FailWith(kRecording, Fault::ReadOnly, "opened for reading", error);
    const RunRecord record = StorableRecord(given);
    // The run, its images and its serial share one transaction, so either all of them are kept or
    // none.
    Transaction transaction(*this);
    if (!transaction.open())
        return Fail(kRecording, error);
    int64_t runId = 0;
    {
        // This block makes Use reset the run insert before the image inserts start.
        Use run(Prepare(sql::kInsertRun));
        if (!run->ok())
            return Fail(kRecording, error);
        run->Bind(1, record.startUtcMs);
        run->Bind(2, record.endUtcMs);
        run->Bind(3, record.durationMs);
        run->Bind(4, record.host);
        run->Bind(5, record.station);
        run->Bind(6, record.kind);
        run->Bind(7, record.writerPort);
        run->Bind(8, record.writerFirmware);
        run->Bind(9, record.chip);
        run->Bind(10, record.cid);
        run->Bind(11, record.pdid);
        run->Bind(12, record.job);
        run->Bind(13, record.operations);
        run->Bind(14, record.serialSeries);
        run->Bind(15, record.serial);
        run->Bind(16, static_cast<int64_t>(record.result));
        run->Bind(17, record.failingStep);
        run->Bind(18, static_cast<int64_t>(record.exitStatus));
        run->Bind(19, record.session);
        run->Bind(20, record.page);
        // The insert yields one row whose first column is the new run's id; the statement is then
        // run to its end.
        if (run->Step() != SQLITE_ROW)
            return Fail(kRecording, error);
        runId = run->Int(0);
        if (!run->Run())
            return Fail(kRecording, error);
    }
    // Each image row carries its position i, so the order of record.images is stored with it.
    for (size_t i = 0; i < record.images.size(); ++i) {
        const ImageRecord& image = record.images[i];
        Use insert(Prepare(sql::kInsertImage));
        if (!insert->ok())
            return Fail(kRecording, error);
        insert->Bind(1, runId);
        insert->Bind(2, static_cast<int64_t>(i));
        insert->Bind(3, image.slot);
        insert->Bind(4, image.file);
        insert->Bind(5, static_cast<int64_t>(image.size));
        insert->Bind(6, static_cast<int64_t>(image.crc32));
        if (!insert->Run())
            return Fail(kRecording, error);
    }
    // Only a run that has both a serial number and a series settles that number, in the state
    // SettledState gives for its result.
    if (record.serial && !record.serialSeries.empty()) {
        Use settle(Prepare(sql::kSettleSerial));
        if (!settle->ok())
            return Fail(kRecording, error);
        settle->Bind(1, record.serialSeries);
        settle->Bind(2, static_cast<int64_t>(*record.serial));
        settle->Bind(3, static_cast<int64_t>(SettledState(record.result)));
        settle->Bind(4, runId);
        if (!settle->Run())
            return Fail(kRecording, error);
        // Exactly one row must change. Anything else is refused with UnknownSerialDetail, and
        // returning here rolls back the run and its images too.
        if (Sqlite().changes(db_) != 1)
            return FailWith(kRecording, Fault::Refused,
                            UnknownSerialDetail(record.serialSeries, *record.serial), error);
    }
    if (!transaction.Commit())
        return Fail(kRecording, error);
    // *id is set only after the commit, so a caller never gets the id of a record that was rolled
    // back.
    if (id)
        *id = runId;
    return true;
}

bool SqliteStore::TakeSerial(const std::string& givenSeries, uint32_t firstIfNew,
                             const std::string& host, const std::string& station, uint32_t* number,
                             std::string* error) {
    if (options_.readOnly)
        return FailWith(kTaking, Fault::ReadOnly, "opened for reading", error);
    const std::string series = StorableText(givenSeries);
    // Checked after StorableText, so a name that becomes empty there is refused as well.
    if (series.empty())
        return FailWith(kTaking, Fault::Refused, "a series needs a name", error);
    // A number given out must outlive a power cut, or it could be given
    // again: this commit goes to the disk (and with it every record before).
    const FullSync sync(*this);
    // The IMMEDIATE lock makes takers go one at a time: a second process waits for the lock before
    // it can read the next number.
    Transaction transaction(*this);
    if (!transaction.open())
        return Fail(kTaking, error);
    // Next number; a series seen for the first time is added, then asked again.
    std::optional<int64_t> taken;
    // Attempt 0 asks for the next number. Only if that yields no row does attempt 1 add the series
    // with firstIfNew and ask again, so an existing series never reaches kAddSeries.
    for (int attempt = 0; attempt < 2 && !taken; ++attempt) {
        if (attempt == 1) {
            Use add(Prepare(sql::kAddSeries));
            if (!add->ok())
                return Fail(kTaking, error);
            add->Bind(1, series);
            add->Bind(2, static_cast<int64_t>(firstIfNew));
            if (!add->Run())
                return Fail(kTaking, error);
        }
        Use next(Prepare(sql::kNextSerial));
        if (!next->ok())
            return Fail(kTaking, error);
        next->Bind(1, series);
        const int code = next->Step();
        if (code == SQLITE_ROW)
            taken = next->Int(0);
        else if (code != SQLITE_DONE)
            return Fail(kTaking, error);
        // After a row is read, the statement is run to its end before being used again.
        if (taken && !next->Run())
            return Fail(kTaking, error);
    }
    // Still no row after the series was added: the request is refused with ExhaustedDetail.
    if (!taken)
        return FailWith(kTaking, Fault::Refused, ExhaustedDetail(series), error);
    {
        // The number is stored with its host, station and time in the same transaction, so a
        // number is never handed out without its row.
        Use keep(Prepare(sql::kKeepSerial));
        if (!keep->ok())
            return Fail(kTaking, error);
        keep->Bind(1, series);
        keep->Bind(2, *taken);
        keep->Bind(3, StorableText(host));
        keep->Bind(4, StorableText(station));
        keep->Bind(5, UtcNowMs());
        if (!keep->Run())
            return Fail(kTaking, error);
    }
    // *number is written only after the transaction has committed under FULL synchronization.
    if (!transaction.Commit())
        return Fail(kTaking, error);
    *number = static_cast<uint32_t>(*taken);
    return true;
}

bool SqliteStore::MarkSpoiled(const std::string& givenSeries, uint32_t number, std::string* error) {
    if (options_.readOnly)
        return FailWith(kSpoiling, Fault::ReadOnly, "opened for reading", error);
    const std::string series = StorableText(givenSeries);
    Transaction transaction(*this);
    if (!transaction.open())
        return Fail(kSpoiling, error);
    {
        Use spoil(Prepare(sql::kSpoilSerial));
        if (!spoil->ok())
            return Fail(kSpoiling, error);
        spoil->Bind(1, series);
        spoil->Bind(2, static_cast<int64_t>(number));
        if (!spoil->Run())
            return Fail(kSpoiling, error);
        // Exactly one row must change. Anything else is refused, and the Transaction destructor
        // rolls back.
        if (Sqlite().changes(db_) != 1)
            return FailWith(kSpoiling, Fault::Refused, UnknownSerialDetail(series, number), error);
    }
    return transaction.Commit() || Fail(kSpoiling, error);
}

// No transaction is taken here; in WAL mode a single query reads one consistent snapshot of the
// file throughout its run.
bool SqliteStore::SummarizeRuns(const TimeRange& range, std::vector<RunGroup>* groups,
                                std::string* error) {
    Use query(Prepare(sql::kStreamRuns));
    if (!query->ok())
        return Fail(kReading, error);
    query->BindRange(range);
    RunGrouper grouper;
    int code;
    // The views passed to Add are valid only until the next Step, so Add must copy any text it
    // keeps. A result value that RunResultFromValue does not know counts as Failed.
    while ((code = query->Step()) == SQLITE_ROW)
        grouper.Add(query->Int(0), query->View(1), query->View(2), query->View(3),
                    RunResultFromValue(query->Int(4)).value_or(RunResult::Failed), query->View(5),
                    query->Int(6));
    if (code != SQLITE_DONE)
        return Fail(kReading, error);
    // Groups are appended to *groups rather than replacing its contents, and only after the whole
    // query has succeeded.
    for (RunGroup& group : grouper.Groups())
        groups->push_back(std::move(group));
    return true;
}

bool SqliteStore::SummarizeSerials(const TimeRange& range, std::vector<SerialGroup>* groups,
                                   std::string* error) {
    {
        // This block resets the first statement before the second query runs.
        Use query(Prepare(sql::kStreamSerials));
        if (!query->ok())
            return Fail(kReading, error);
        query->BindRange(range);
        SerialGrouper grouper;
        int code;
        while ((code = query->Step()) == SQLITE_ROW)
            grouper.Add(query->View(0), SerialStateFromValue(query->Int(1)),
                        static_cast<uint32_t>(query->Int(2)));
        if (code != SQLITE_DONE)
            return Fail(kReading, error);
        for (SerialGroup& group : grouper.Groups())
            groups->push_back(std::move(group));
    }
    // The second query's rows are appended after the first query's groups, each with an empty
    // first field. If this query fails, the first query's groups stay in *groups.
    Use given(Prepare(sql::kSummarizeGivenSerials));
    if (!given->ok())
        return Fail(kReading, error);
    given->BindRange(range);
    int code;
    while ((code = given->Step()) == SQLITE_ROW)
        groups->push_back({"", SerialStateFromValue(given->Int(0)), given->Int(1),
                           static_cast<uint32_t>(given->Int(2)),
                           static_cast<uint32_t>(given->Int(3))});
    return code == SQLITE_DONE || Fail(kReading, error);
}

bool SqliteStore::ForEachSerial(const TimeRange& range,
                                const std::function<void(const SerialEntry&)>& visit,
                                std::string* error) {
    Use query(Prepare(sql::kListSerials));
    if (!query->ok())
        return Fail(kReading, error);
    query->BindRange(range);
    int code;
    // visit runs while the statement is still mid-run. A call back into this store that prepares
    // the same SQL gets this same cached statement.
    while ((code = query->Step()) == SQLITE_ROW) {
        SerialEntry entry;
        entry.series = query->Text(0);
        entry.number = static_cast<uint32_t>(query->Int(1));
        entry.state = SerialStateFromValue(query->Int(2));
        entry.takenUtcMs = query->Int(3);
        entry.host = query->Text(4);
        entry.station = query->Text(5);
        entry.writerPort = query->Text(6);
        entry.chip = query->Text(7);
        visit(entry);
    }
    return code == SQLITE_DONE || Fail(kReading, error);
}

bool SqliteStore::ForEachRun(const TimeRange& range,
                             const std::function<void(const RunRecord&)>& visit,
                             std::string* error) {
    Use query(Prepare(sql::kListRuns));
    if (!query->ok())
        return Fail(kReading, error);
    query->BindRange(range);
    // run.id 0 means no run is held yet. The code relies on the query giving each run's rows one
    // after another, one row per image, with NULL image columns for a run that has no image.
    RunRecord run;
    int code;
    while ((code = query->Step()) == SQLITE_ROW) {
        const int64_t id = query->Int(0);
        // For example, rows (7, image A), (7, image B), (9, no image) visit run 7 with two images
        // when id 9 arrives, and run 9 after the loop.
        if (id != run.id) {
            if (run.id != 0)
                visit(run);
            run = RunRecord{};
            run.id = id;
            run.startUtcMs = query->Int(1);
            run.endUtcMs = query->Int(2);
            run.durationMs = query->Int(3);
            run.host = query->Text(4);
            run.station = query->Text(5);
            run.kind = query->Text(6);
            run.writerPort = query->Text(7);
            run.writerFirmware = query->Text(8);
            run.chip = query->Text(9);
            run.cid = query->OptionalNumber(10);
            run.pdid = query->OptionalNumber(11);
            run.job = query->Text(12);
            run.operations = query->Text(13);
            run.serialSeries = query->Text(14);
            run.serial = query->OptionalNumber(15);
            run.result = RunResultFromValue(query->Int(16)).value_or(RunResult::Failed);
            run.failingStep = query->Text(17);
            run.exitStatus = static_cast<int>(query->Int(18));
            run.session = query->Text(19);
            run.page = query->Text(20);
        }
        constexpr int image = sql::kListRunImageColumn;
        // The four image columns start at kListRunImageColumn; a NULL in the first one means this
        // row has no image.
        if (!query->IsNull(image))
            run.images.push_back({query->Text(image), query->Text(image + 1),
                                  static_cast<uint64_t>(query->Int(image + 2)),
                                  static_cast<uint32_t>(query->Int(image + 3))});
    }
    // On failure, runs already passed to visit stay visited, and the run still being built is
    // dropped.
    if (code != SQLITE_DONE)
        return Fail(kReading, error);
    // The last run is visited only here, once the rows have ended.
    if (run.id != 0)
        visit(run);
    return true;
}

bool SqliteStore::CountSessionRuns(const std::string& session, const std::string& page,
                                   const TimeRange& range, RunCounts* counts, std::string* error) {
    Use query(Prepare(sql::kCountSessionRuns));
    if (!query->ok())
        return Fail(kReading, error);
    query->Bind(1, StorableText(session));
    query->Bind(2, StorableText(page));
    query->Bind(3, range.fromMs);
    query->Bind(4, range.toMs);
    *counts = RunCounts{};
    int code;
    // Each row gives a result value and its count, added through AddCount; an unknown result
    // counts as Failed.
    while ((code = query->Step()) == SQLITE_ROW)
        AddCount(RunResultFromValue(query->Int(0)).value_or(RunResult::Failed), query->Int(1),
                 counts);
    return code == SQLITE_DONE || Fail(kReading, error);
}

}  // namespace bw::records
