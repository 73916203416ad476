// A records file that is locked, read-only, damaged or on a full disk: one
// line saying so, never a half-written record; and the user's own folder
// closed to others.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/Paths.h"
#include "records/RecordStore.h"
#include "support/TestSupport.h"

namespace bw::records {
namespace {

// Builds a passed run whose start time is a fixed base plus `n`, so every `n` gives a distinct
// start; the end is always 900 ms later. For example, n = 3 gives start 1735516800003 and end
// 1735516800903.
RunRecord SampleRun(int n) {
    RunRecord run;
    run.startUtcMs = 1735516800000 + n;
    run.endUtcMs = run.startUtcMs + 900;
    run.durationMs = 900;
    run.host = "line-a";
    run.station = "/opt/station1";
    run.kind = "Bank";
    run.writerPort = "usb 1-1";
    run.chip = "U812H313";
    run.images = {{"Package", "/jobs/pkg.bin", 8192, 0x1234}};
    run.result = RunResult::Passed;
    return run;
}

// A SQLite location naming `path` directly, with the last field false. The final test shows that a
// location like this follows a link at `path`, while the user's default location does not.
StoreLocation FileAt(const std::string& path) {
    return {StoreLocation::Kind::Sqlite, path, false};
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that return
// void. If the open fails it returns 0, which also makes the caller's count check fail.
size_t CountRuns(const std::string& path) {
    std::string error;
    auto store = OpenRecordStore(FileAt(path), {}, &error);
    EXPECT_TRUE(store) << error;
    size_t runs = 0;
    if (store) {
        EXPECT_TRUE(store->ForEachRun(
            {}, [&](const RunRecord&) { ++runs; }, &error))
            << error;
    }
    return runs;
}

// Records runs with n = 0 .. runs-1. An ASSERT failing here returns from this helper only, but
// gtest still marks the calling test as failed.
void MakeStoreWithRuns(const std::string& path, int runs) {
    std::string error;
    auto store = OpenRecordStore(FileAt(path), {}, &error);
    ASSERT_TRUE(store) << error;
    for (int i = 0; i < runs; ++i)
        ASSERT_TRUE(store->Record(SampleRun(i), nullptr, &error)) << error;
    // The store's own connection is closed before the checkpoint, so no connection of the store is
    // left open alongside the checkpoint below.
    store.reset();
    // The store leaves its latest records in the log beside the file (a
    // later writer folds them in); here they go into the file itself, so
    // that what happens to the file meets them.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // TRUNCATE copies every frame from the write-ahead log into the database file and then cuts
    // the log to zero bytes. Damage done to the file later therefore also hits the recorded runs.
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

// Runs `body` in a child process (as "nobody" when we are root, so that file
// modes bind it) and returns the text it produced.
std::string InChildProcess(bool asAnotherUser, const std::function<std::string()>& body) {
    // The child's exit code is 0 only when the whole text went into the pipe. It is 2 when
    // dropping to the other user fails and 3 on a short write.
    int pipe[2];
    if (::pipe(pipe) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        // setgid must come before setuid: once the user id is no longer root, changing the group
        // would be refused. When not root, the child simply runs as the same user.
        if (asAnotherUser && ::geteuid() == 0) {
            if (::setgid(test::kAnotherUser) != 0 || ::setuid(test::kAnotherUser) != 0)
                ::_exit(2);
        }
        // After fork, `body` works on the child's copy of everything it captures. Only the
        // returned text reaches the parent.
        const std::string text = body();
        const ssize_t written = ::write(pipe[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    ::close(pipe[1]);
    // The parent closed its write end just above; otherwise read would never see end-of-file and
    // this loop would block after the child exits.
    std::string text;
    char buffer[1024];
    // Reads until read returns 0 (the child exited and its end closed) or -1. The child's write
    // blocks until the parent drains the pipe, so the text may be of any length.
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that exits with 2 or 3, or dies by a signal, fails the test here. Whatever text had
    // arrived is still returned.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    return text;
}

TEST(SqliteFaults, AFileLockedPastTheLimitIsSaidToBeLockedAndRecordsNothing) {
    test::TempDir dir;
    const std::string path = dir / "records.db";
    MakeStoreWithRuns(path, 1);
    StoreOptions options;
    // The store gives up on a lock after 200 ms, and its messages name that limit, as `locked`
    // below spells out.
    options.busyLimitMs = 200;
    std::string error;
    auto store = OpenRecordStore(FileAt(path), options, &error);
    ASSERT_TRUE(store) << error;

    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once. Every other connection that wants to write
    // gets busy until the COMMIT further down, even though the holder lives in this same process.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string locked =
        "the records store " + path + " is locked by another program past the time limit of 200 ms";
    EXPECT_FALSE(store->Record(SampleRun(2), nullptr, &error));
    // rfind(prefix, 0) == 0 holds only when the error begins with that prefix.
    EXPECT_EQ(error.rfind("Cannot record the run: " + locked, 0), 0u) << error;
    uint32_t number = 0;
    EXPECT_FALSE(store->TakeSerial("remote", 1, "h", "s", &number, &error));
    EXPECT_EQ(error.rfind("Cannot take a serial number: " + locked, 0), 0u) << error;
    // Only `find` is used here, because opening puts its own words in front of the lock text.
    EXPECT_FALSE(OpenRecordStore(FileAt(path), options, &error)) << "opening waits too";
    EXPECT_NE(error.find(locked), std::string::npos) << error;

    ASSERT_EQ(sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(holder);
    // The same store object works again once the lock is gone, so the failed calls left it usable.
    EXPECT_TRUE(store->Record(SampleRun(3), nullptr, &error)) << error;
    EXPECT_TRUE(store->TakeSerial("remote", 1, "h", "s", &number, &error)) << error;
    // The failed TakeSerial used no number: the first serial for "remote" is still 1.
    EXPECT_EQ(number, 1u);
    store.reset();
    // Two runs: the one from MakeStoreWithRuns and SampleRun(3). SampleRun(2) never landed.
    EXPECT_EQ(CountRuns(path), 2u);
}

// A folder under /tmp that another user can reach, removed with its content.
class ReachableFolder {
public:
    // mkdtemp creates the folder with mode 0700; 0755 lets the other user reach files in it. If
    // mkdtemp fails, path_ stays empty, the chmod on "" fails, and the test's non-empty assertion
    // stops it.
    ReachableFolder() {
        char name[] = "/tmp/bw-records-XXXXXX";
        if (::mkdtemp(name))
            path_ = name;
        ::chmod(path_.c_str(), 0755);
    }
    // Mode 0755 is restored first because a test may leave the folder at 0555, and removing its
    // entries needs write permission on the folder. `ec` absorbs any removal error.
    ~ReachableFolder() {
        ::chmod(path_.c_str(), 0755);
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ReachableFolder(const ReachableFolder&) = delete;
    ReachableFolder& operator=(const ReachableFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(SqliteFaults, AFileThisUserMayNotWriteIsSaidToBeReadOnly) {
    ReachableFolder dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.path() + "/records.db";
    MakeStoreWithRuns(path, 1);
    // Without root the child stays this user, so the modes are taken away. With root the modes
    // stay as they are and the child runs as another user who owns neither file nor folder. The
    // folder counts too, since SQLite creates its side files beside the database.
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    }
    const std::string error = InChildProcess(true, [&] {
        std::string why;
        auto store = OpenRecordStore(FileAt(path), {}, &why);
        // An unexpected success comes back as a text of its own, so the expectation below shows
        // it.
        return store ? std::string("opened for writing") : why;
    });
    EXPECT_EQ(error,
              "Cannot open the production records: the records store " + path + " is read-only");
    // Still one run: the refused open wrote nothing.
    EXPECT_EQ(CountRuns(path), 1u);
}

struct DamageRow {
    const char* name;
    void (*damage)(const std::string& path);
};
// The case by its name in the test log.
void PrintTo(const DamageRow& row, std::ostream* os) {
    *os << row.name;
}


class DamagedFiles : public ::testing::TestWithParam<DamageRow> {};

TEST_P(DamagedFiles, AreSaidToBeDamagedOnOneLine) {
    test::TempDir dir;
    const std::string path = dir / "records.db";
    // 200 runs make the file reach well past its first 4096 bytes, so the overwrite in the second
    // row meets stored records.
    MakeStoreWithRuns(path, 200);
    GetParam().damage(path);
    std::string error;
    auto store = OpenRecordStore(FileAt(path), {}, &error);
    // Whichever use first meets the damage says so.
    if (store && store->Record(SampleRun(1000), nullptr, &error)) {
        // Reached only when both open and record succeeded. Then reading every run is the last use
        // that can meet the damage; `error` keeps the text of whichever call failed. If all three
        // pass, `error` stays empty and the expectation fails.
        size_t runs = 0;
        store->ForEachRun(
            {}, [&](const RunRecord&) { ++runs; }, &error);
    }
    EXPECT_NE(error.find("the records store " + path + " is damaged"), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// The name generator turns each row's name into the test's name, so names must be valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Table, DamagedFiles,
    ::testing::Values(DamageRow{"NotADatabaseAtAll",
                                [](const std::string& path) {
                                    // 8192 bytes of 'x': the file no longer starts as a SQLite
                                    // database.
                                    test::WriteFile(path, std::string(8192, 'x'));
                                }},
                      DamageRow{"PagesOverwritten",
                                [](const std::string& path) {
                                    // The first 4096 bytes are kept and every later byte becomes
                                    // the low byte of i * 131. For example, i = 4096 gives 0 (4096
                                    // is a multiple of 256) and i = 4097 gives 131.
                                    std::vector<uint8_t> bytes = test::ReadBytes(path);
                                    for (size_t i = 4096; i < bytes.size(); ++i)
                                        bytes[i] = static_cast<uint8_t>(i * 131);
                                    test::WriteBytes(path, bytes);
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SqliteFaults, AFullDiskIsSaidToBeFullAndLeavesNoHalfRecord) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a small disk of its own needs root (mount)";
    test::TempDir dir;
    // A child with a mount table of its own mounts a 256 KiB disk: the mount
    // goes with the child, whatever happens.
    const std::string report = InChildProcess(false, [&]() -> std::string {
        // unshare gives the child its own mount table. Remounting / as private and recursive keeps
        // the tmpfs from showing up in the parent's table. The tmpfs hides the temporary folder's
        // contents in the child only. On failure errno is returned, and the parent compares it
        // with EPERM to decide whether to skip.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
            return "cannot mount: " + std::to_string(errno);
        const std::string path = dir / "records.db";
        std::string error;
        size_t recorded = 0;
        {
            auto store = OpenRecordStore(FileAt(path), {}, &error);
            if (!store)
                return "open: " + error;
            RunRecord run = SampleRun(0);
            // A 2000-character failing step makes each record large, so 256 KiB fills well before
            // the cap of 10000 records.
            run.failingStep = std::string(2000, 'f');
            // The loop stops at the first refused record, and `error` keeps that refusal. The cap
            // ends a loop on a disk that never fills.
            while (recorded < 10000 && store->Record(run, nullptr, &error))
                ++recorded;
        }
        // 0 means even the first record failed, and 10000 means the disk never filled; both are
        // reported as text that fails the expectation. The writing store has already been closed
        // by the end of the scope above.
        if (recorded == 0 || recorded == 10000)
            return "recorded " + std::to_string(recorded);
        size_t kept = 0;
        std::string why;
        StoreOptions reader;
        // Reopened read-only, so counting adds nothing to the full disk.
        reader.readOnly = true;
        auto store = OpenRecordStore(FileAt(path), reader, &why);
        if (!store || !store->ForEachRun(
                          {}, [&](const RunRecord&) { ++kept; }, &why))
            return "reopen: " + why;
        // `kept` must equal `recorded`: every accepted run survived, and the refused one left
        // nothing that reads back as a run.
        if (kept != recorded)
            return "kept " + std::to_string(kept) + " of " + std::to_string(recorded);
        // On success the report is the refusal text of the record that did not fit.
        return error;
    });
    if (report.rfind("cannot mount: " + std::to_string(EPERM), 0) == 0)
        GTEST_SKIP() << "this machine lets no process mount a disk";
    // The parent builds the same path string the child used, only to compare it with the message.
    EXPECT_EQ(report.rfind("Cannot record the run: the records store " + (dir / "records.db") +
                               " is full: no space is left for it",
                           0),
              0u)
        << report;
}

// XDG_DATA_HOME for one scope.
class DataHome {
public:
    // saved_ stays empty when the variable was unset, and the destructor then unsets it instead of
    // setting an empty value.
    explicit DataHome(const std::string& path) {
        if (const char* old = std::getenv("XDG_DATA_HOME"))
            saved_ = old;
        ::setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~DataHome() {
        if (saved_)
            ::setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    DataHome(const DataHome&) = delete;
    DataHome& operator=(const DataHome&) = delete;

private:
    std::optional<std::string> saved_;
};

TEST(SqliteFaults, TheUsersOwnFolderIsClosedToOthersAndFollowsNoLink) {
    test::TempDir dir;
    const std::string data = dir / "data";
    const DataHome home(data);
    ::unsetenv(kRecordsVariable);
    // kRecordsVariable was unset just above, so the environment cannot pick the place. An empty
    // setting then leads to the user's own file under `data`.
    StoreLocation where;
    std::string error;
    ASSERT_TRUE(ChooseStoreLocation("", "/opt/station1", &where, &error)) << error;
    ASSERT_TRUE(where.isDefault);
    ASSERT_TRUE(OpenRecordStore(where, {}, &error)) << error;
    struct stat st {};
    // Opening the default location created the folder `Korvane` under the data home, closed to
    // everyone but the owner.
    ASSERT_EQ(::stat((data + "/Korvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A link planted in the folder is not followed; one the station's
    // settings name is.
    ASSERT_EQ(::rename(where.target.c_str(), (dir / "moved.db").c_str()), 0);
    // The real file is moved away and a link to it takes its place. Opening the default location
    // refuses the link, while the same path given as a plain file location follows it.
    ASSERT_EQ(::symlink((dir / "moved.db").c_str(), where.target.c_str()), 0);
    EXPECT_FALSE(OpenRecordStore(where, {}, &error));
    EXPECT_NE(error.find("cannot be opened"), std::string::npos) << error;
    EXPECT_TRUE(OpenRecordStore(FileAt(where.target), {}, &error)) << error;
    // The link is removed so that the next refusal can only come from the folder's mode.
    ASSERT_TRUE(platform::RemoveFile(where.target));

    // Mode 0777 makes the folder writable by group and others, which the store rejects before
    // using anything inside.
    ASSERT_EQ(::chmod((data + "/Korvane").c_str(), 0777), 0);
    EXPECT_FALSE(OpenRecordStore(where, {}, &error));
    EXPECT_NE(
        error.find("Cannot use the folder " + data + "/Korvane: it is writable by group or others"),
        std::string::npos)
        << error;
}

}  // namespace
}  // namespace bw::records
