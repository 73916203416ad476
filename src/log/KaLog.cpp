/*
 * Builds one text record per log call and hands it to a sink chosen by level. Log and LogAt filter
 * on the threshold and the Muted flag. VLog formats the record under a lock that it waits for only
 * a bounded time, and passes it to the virtual Write: the file sink appends it to its file, the
 * console sink writes it to standard error, and the multi logger fans it out by the record's
 * level. Each sink keeps its first failure, which the multi logger takes once under the lock and
 * reports to the handler after releasing it.
 */
#include "log/KaLog.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "log/StrFormat.h"
#include "platform/Console.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"
#include "platform/SystemError.h"

namespace bw {
namespace {

// The default GetInt returns for a missing key, so Init can tell "not configured" from a real
// value; a configured value equal to it also reads as absent.
constexpr long long kAbsent = 0x7FFFFFFF;
constexpr auto kLockWait = std::chrono::milliseconds(500);

// Indexed by LogLevel, so the order must match kLogFetal..kLogTrace.
const char* const kLevelNames[] = {"FETAL", "ERROR", "WARNING", "INFO", "DEBUG", "TRACE"};

// Uses localtime_r rather than localtime because records may be stamped from several threads.
std::string TimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[64];
    std::strftime(buf, sizeof buf, "[%Y/%m/%d %H:%M:%S] ", &local);
    return buf;
}

}  // namespace

LogSetup LogSetup::ForExecutablePath(const std::string& exePath) {
    LogSetup s;
    s.folder = platform::FolderOf(exePath);
    s.iniPath = platform::JoinPath(s.folder, "KaLog.ini");
    s.section = platform::StemOf(exePath);
    return s;
}

LogSetup LogSetup::ForExecutable() {
    return ForExecutablePath(platform::ExecutablePath());
}

// ---- C_KaLogger ----

C_KaLogger::C_KaLogger(LogSetup setup) : Setup(std::move(setup)), Section(Setup.section) {}

bool C_KaLogger::IniExists() const {
    return platform::FileExists(Setup.iniPath);
}

int C_KaLogger::Init() {
    if (!IniExists())
        return 0;
    // When the ini file or its Level key is missing, Level keeps its default of 1 and ShowPID
    // stays 0.
    long long level = platform::PrivateProfile::GetInt(Section, "Level", kAbsent, Setup.iniPath);
    if (level == kAbsent)
        return 0;
    Level = static_cast<int>(level);
    ShowPID =
        static_cast<int>(platform::PrivateProfile::GetInt(Section, "ShowPID", 0, Setup.iniPath));
    return 1;
}

std::string C_KaLogger::FormatRecord(const std::string& stamp, int level, int pid, bool showPid,
                                     const std::string& message, const char* file, int line) {
    std::string out = stamp;
    char buf[64];
    // For example, level 2 with showPid and pid 42 gives "WARNING:[PID_00042]", and level 9 gives
    // "Lv9:".
    if (level >= 0 && level <= 5) {
        std::snprintf(buf, sizeof buf, "%s:", kLevelNames[level]);
    } else {
        std::snprintf(buf, sizeof buf, "Lv%d:", level);
    }
    out += buf;
    if (showPid) {
        std::snprintf(buf, sizeof buf, "[PID_%.5d]", pid);
        out += buf;
    }
    // The record ends the line: a line end the message brings is not doubled.
    size_t length = message.size();
    // For "done\r\n" the length goes 6, 5, 4, leaving "done". A lone "\r" stays, and so does a
    // "\n" that is not last.
    if (length > 0 && message[length - 1] == '\n') {
        --length;
        if (length > 0 && message[length - 1] == '\r')
            --length;
    }
    out.append(message, 0, length);
    if (file) {
        std::snprintf(buf, sizeof buf, ":%d)\n", line);
        out += "(";
        out += file;
        out += buf;
    } else {
        out += "\n";
    }
    return out;
}

void C_KaLogger::VLog(const char* format, int level, const char* file, int line, va_list args) {
    // The callers have already checked this; the check is repeated because VLog is also an entry
    // point of its own.
    if (level > Threshold())
        return;  // below the threshold: one comparison, no formatting
    std::unique_lock<platform::TimedLock> lock(Lock, std::defer_lock);
    if (!lock.try_lock_for(kLockWait))
        return;  // a stuck writer must not block the caller
    // Line is a member and is shared by every thread, so it is filled and written only while the
    // lock is held.
    Line = FormatRecord(TimeStamp(), level, static_cast<int>(::getpid()), ShowPID == 1,
                        StrFormatV(format ? format : "", args), file, line);
    // Set before Write so that the multi logger can route the record by its level.
    RecordLevel = level;
    Write(Line);
    // The problem is taken under the lock and reported after it is released, so the handler may
    // itself log.
    const std::string problem = TakeProblem();
    lock.unlock();
    if (!problem.empty())
        ReportProblem(problem);
}

void C_KaLogger::Log(const char* format, int level, ...) {
    if (level > Threshold() || Muted)
        return;
    va_list args;
    va_start(args, level);
    VLog(format, level, nullptr, 0, args);
    va_end(args);
}

void C_KaLogger::LogAt(const char* format, int level, const char* file, int line, ...) {
    if (level > Threshold() || Muted)
        return;
    va_list args;
    va_start(args, line);
    VLog(format, level, file ? file : "", line, args);
    va_end(args);
}

// ---- C_KaFileLogger ----

C_KaFileLogger::C_KaFileLogger(LogSetup setup) : C_KaLogger(std::move(setup)) {
    Init();
}

C_KaFileLogger::C_KaFileLogger(LogSetup setup, const std::string& path)
    : C_KaLogger(std::move(setup)), FilePath(path) {
    // Calls the base Init on purpose: this sink ignores the File key and uses the path it was
    // given, which "w" empties.
    C_KaLogger::Init();
    FileOk = 0;
    if (std::FILE* f = std::fopen(FilePath.c_str(), "w")) {
        if (std::fclose(f) == 0)
            FileOk = 1;
        else
            Fail("cannot be written");
    } else {
        Fail("cannot be opened");
    }
}

void C_KaFileLogger::Fail(const std::string& what) {
    // Only the first failure is kept, so a disk that stays full yields one message. The path is
    // escaped so that it cannot break the line.
    if (Failure.empty())
        Failure = StrFormat("The log file \"%s\" %s: %s", EscapeControls(FilePath).c_str(),
                            what.c_str(), platform::LastSystemErrorText().c_str());
}

int C_KaFileLogger::Init() {
    int r = C_KaLogger::Init();
    if (IniExists()) {
        std::string file = platform::PrivateProfile::GetString(Section, "File", "", Setup.iniPath);
        // Example: with no File key, folder "/opt/x" and section "burn", the log is
        // "/opt/x/burn.log".
        if (file.size() > 260)
            file.resize(260);
        if (file.empty()) {
            FilePath = platform::JoinPath(Setup.folder, Section + ".log");
        } else if (file.front() == '/') {
            FilePath = file;
        } else {
            FilePath = platform::JoinPath(Setup.folder, file);
        }
    }
    FileOk = 0;
    if (!FilePath.empty()) {
        // "a" creates the file without emptying it; if the open fails, FileOk stays 0 and Write
        // drops every record.
        if (std::FILE* f = std::fopen(FilePath.c_str(), "a")) {
            std::fclose(f);
            FileOk = 1;
        } else {
            Fail("cannot be opened");
        }
    }
    return r;
}

void C_KaFileLogger::Write(const std::string& text) {
    if (FileOk != 1)
        return;
    // FileOk remains 1 after a failed open here, so every later record tries again.
    std::FILE* f = std::fopen(FilePath.c_str(), "a");
    if (!f) {
        Fail("cannot be opened");
        return;  // this record is lost; the next one tries again
    }
    // A full disk often shows only when the buffer is flushed at the close.
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (std::fclose(f) != 0 || !written)
        Fail("cannot be written");
}

// ---- C_KaConsoleLogger ----

C_KaConsoleLogger::C_KaConsoleLogger(LogSetup setup) : C_KaLogger(std::move(setup)) {
    Init();
}

int C_KaConsoleLogger::Init() {
    int r = C_KaLogger::Init();
    // Standard error is the console here; nothing to create or to title.
    ConsoleOwned = 0;
    return r;
}

void C_KaConsoleLogger::Write(const std::string& text) {
    platform::Console::WriteError(text.data(), text.size());
}

// ---- C_KaMultiLogger ----

C_KaMultiLogger::C_KaMultiLogger(LogSetup setup) : C_KaLogger(std::move(setup)) {
    Init();
}

int C_KaMultiLogger::Init() {
    // A return of 0 leaves the logger muted, so unconfigured processes pay no formatting cost.
    Muted = true;  // until a sink exists, accept every call and write (and format) nothing
    if (C_KaLogger::Init() == 0)
        return 0;
    if (!IniExists())
        return 0;
    long long type = platform::PrivateProfile::GetInt(Section, "Type", kAbsent, Setup.iniPath);
    if (type == kAbsent)
        return 0;
    // Type is a bit set: 1 is the file, 2 the console and 3 both. With Type 0 the logger returns 1
    // but stays muted.
    if (type & 1)
        FileSink = std::make_unique<C_KaFileLogger>(Setup);
    if (type & 2)
        ConsoleSink = std::make_unique<C_KaConsoleLogger>(Setup);
    Muted = !FileSink && !ConsoleSink;
    return 1;
}

void C_KaMultiLogger::Write(const std::string& text) {
    // The sinks' Write is called directly, which bypasses their own level checks and locks.
    // Example: Level 1 and RunLevel 3 send a level-2 record only to the run log.
    if (RecordLevel <= Level) {
        if (FileSink)
            FileSink->Write(text);
        if (ConsoleSink)
            ConsoleSink->Write(text);
    }
    if (RunSink && RecordLevel <= RunLevel)
        RunSink->Write(text);
}

int C_KaMultiLogger::Threshold() const {
    // Threshold is read without the lock, hence the atomic. It is the larger of the two levels, so
    // a record that any sink keeps gets through.
    const int run = RunLevel.load(std::memory_order_relaxed);
    return run > Level ? run : Level;
}

void C_KaMultiLogger::UseRunLog(const std::string& path, int level) {
    std::unique_lock<platform::TimedLock> lock(Lock, std::defer_lock);
    // If the lock is not obtained within 500 ms, no run log is set.
    if (!lock.try_lock_for(kLockWait))
        return;
    // Replacing the sink destroys the previous run log. Resetting the flag lets the new file's
    // failure be reported, and unmuting lets records reach it even when KaLog.ini configures
    // nothing.
    RunSink = std::make_unique<C_KaFileLogger>(Setup, path);
    RunLevel.store(level, std::memory_order_relaxed);
    RunProblemTaken = false;
    Muted = false;
    const std::string problem = TakeProblem();
    lock.unlock();
    if (!problem.empty())
        ReportProblem(problem);
}

void C_KaMultiLogger::SetProblemHandler(ProblemHandler handler) {
    {
        std::lock_guard<std::mutex> guard(HandlerMutex);
        Handler = std::move(handler);
    }
    // After a handler is set, a problem that was held back until now is reported straight away.
    std::unique_lock<platform::TimedLock> lock(Lock, std::defer_lock);
    if (!lock.try_lock_for(kLockWait))
        return;
    const std::string problem = TakeProblem();
    lock.unlock();
    if (!problem.empty())
        ReportProblem(problem);
}

std::string C_KaMultiLogger::TakeProblem() {
    bool haveHandler;
    {
        std::lock_guard<std::mutex> guard(HandlerMutex);
        haveHandler = static_cast<bool>(Handler);
    }
    if (!haveHandler)
        return {};  // kept until somebody can be told
    // Returns at most one problem per call, the file sink's first. A run-log failure found in the
    // same record waits for the next call that takes problems.
    if (FileSink && !FileProblemTaken && !FileSink->failure().empty()) {
        FileProblemTaken = true;
        return FileSink->failure();
    }
    if (RunSink && !RunProblemTaken && !RunSink->failure().empty()) {
        RunProblemTaken = true;
        return RunSink->failure();
    }
    return {};
}

void C_KaMultiLogger::ReportProblem(const std::string& text) {
    // The handler is copied under HandlerMutex and called outside it, so the handler may log or
    // replace itself without deadlocking.
    ProblemHandler handler;
    {
        std::lock_guard<std::mutex> guard(HandlerMutex);
        handler = Handler;
    }
    if (handler)
        handler(text);
}

std::shared_ptr<C_KaMultiLogger> GetLogger() {
    // Created during single-threaded start-up; C++ makes the first call thread-safe anyway.
    static std::shared_ptr<C_KaMultiLogger> logger =
        std::make_shared<C_KaMultiLogger>(LogSetup::ForExecutable());
    // Each caller gets shared ownership of the same single instance.
    return logger;
}

}  // namespace bw
