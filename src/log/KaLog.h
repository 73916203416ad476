#pragma once
// The logger family. One process logger (GetLogger) receives records from
// every part of the system; KaLog.ini beside the executable decides whether
// anything is written, up to which level, with or without the process id, and
// to a file, to the console (standard error) or both. Without KaLog.ini, or
// without its Level or Type key, every call is accepted and nothing is written.
//
// Record: "[%Y/%m/%d %H:%M:%S] " LEVEL ":" ["[PID_%.5d]"] message, then "\n"
// (Log) or "(%s:%d)\n" (LogAt). Levels: 0 FETAL, 1 ERROR, 2 WARNING, 3 INFO,
// 4 DEBUG, 5 TRACE; any other prints as "Lv%d:". A message that ends with its
// own line end (a console line copied into the log ends with "\r\n") loses
// that one line end, so no record is followed by an empty line; line breaks
// inside it, and one it starts with, stay.
//
// Beyond KaLog.ini, a run may ask for a log of its own (/Log:FILE): the
// records up to its level go to that file too, whatever KaLog.ini says.
// When a log file cannot be opened or written (a folder that is not there or
// not writable, a full disk), the problem handler hears of it once per file;
// the records of that file are lost, nothing else changes.
//
// Thread-safe: Log/LogAt serialise on the logger's mutex, waiting at most
// 500 ms; a record that cannot get the lock in time is dropped. The file is
// opened and closed for every record, so a record is on disk when Log returns
// and other processes may append between records.
#include <atomic>
#include <cstdarg>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/TimedLock.h"

namespace bw {

enum LogLevel : int {
    kLogFetal = 0,
    kLogError = 1,
    kLogWarning = 2,
    kLogInfo = 3,
    kLogDebug = 4,
    kLogTrace = 5,
};

// Where a logger finds its configuration: KaLog.ini, its section (the
// executable's name without extension) and the folder relative paths start in.
struct LogSetup {
    std::string iniPath;
    std::string section;
    std::string folder;
    // The setup of the running executable.
    static LogSetup ForExecutable();
    // The setup of an executable at `exePath` (tests use a copied station folder).
    static LogSetup ForExecutablePath(const std::string& exePath);
};

class I_KaLog {
public:
    virtual ~I_KaLog() = default;
    virtual void Log(const char* format, int level, ...) __attribute__((format(printf, 2, 4))) = 0;
    virtual void LogAt(const char* format, int level, const char* file, int line, ...)
        __attribute__((format(printf, 2, 6))) = 0;
    virtual void Write(const std::string& text) = 0;
    virtual int Init() = 0;
};

// Filters by level and formats the record; writes nowhere.
class C_KaLogger : public I_KaLog {
public:
    explicit C_KaLogger(LogSetup setup);
    void Log(const char* format, int level, ...) override __attribute__((format(printf, 2, 4)));
    void LogAt(const char* format, int level, const char* file, int line, ...) override
        __attribute__((format(printf, 2, 6)));
    void Write(const std::string&) override {}
    int Init() override;

    // A record is kept when its level is at most this.
    int level() const { return Level; }
    int showPid() const { return ShowPID; }
    // Formats one record (without the time-stamp lock); exposed for tests.
    static std::string FormatRecord(const std::string& stamp, int level, int pid, bool showPid,
                                    const std::string& message, const char* file, int line);

protected:
    bool IniExists() const;
    void VLog(const char* format, int level, const char* file, int line, va_list args);
    // The highest level any sink keeps (records above it cost one comparison).
    virtual int Threshold() const { return Level; }
    // Under the lock, after a record was written: a problem of a sink that is
    // to be reported (once), taken out; reported after the lock is released.
    virtual std::string TakeProblem() { return {}; }
    virtual void ReportProblem(const std::string&) {}
    // The level of the record being written (valid inside Write).
    int RecordLevel = 0;

    LogSetup Setup;
    int Level = 1;
    int ShowPID = 0;
    std::string Line;
    platform::TimedLock Lock;
    std::string Section;
    // Set by a logger that has nowhere to write: calls return before formatting.
    // (Atomic: a run's own log unmutes the logger while other threads may log.)
    std::atomic<bool> Muted{false};
};

class C_KaFileLogger : public C_KaLogger {
public:
    explicit C_KaFileLogger(LogSetup setup);
    // A sink on `path` as given (not KaLog.ini's File), emptied first.
    C_KaFileLogger(LogSetup setup, const std::string& path);
    void Write(const std::string& text) override;
    int Init() override;
    const std::string& filePath() const { return FilePath; }
    bool fileOk() const { return FileOk == 1; }
    // Why the file could not be opened or written (the first time); empty
    // while all went well.
    const std::string& failure() const { return Failure; }

private:
    void Fail(const std::string& what);
    std::string FilePath;
    int FileOk = 0;
    std::string Failure;
};

// Console sink: standard error (there is no console window to open here).
class C_KaConsoleLogger : public C_KaLogger {
public:
    explicit C_KaConsoleLogger(LogSetup setup);
    void Write(const std::string& text) override;
    int Init() override;

private:
    int ConsoleOwned = 0;
};

// The fan-out logger the process uses: owns the sinks KaLog.ini's Type asks for.
class C_KaMultiLogger : public C_KaLogger {
public:
    using ProblemHandler = std::function<void(const std::string& text)>;

    explicit C_KaMultiLogger(LogSetup setup);
    void Write(const std::string& text) override;
    int Init() override;
    const C_KaFileLogger* fileSink() const { return FileSink.get(); }
    const C_KaConsoleLogger* consoleSink() const { return ConsoleSink.get(); }
    const C_KaFileLogger* runSink() const { return RunSink.get(); }

    // The run's own log: records up to `level` also go to `path` (emptied
    // first), beside what KaLog.ini configures. Replaces an earlier one.
    void UseRunLog(const std::string& path, int level);
    // Hears, once per log file, that it cannot be written ("The log file
    // \"PATH\" cannot be written: REASON"); called without the logger's
    // lock, so it may log. A problem found before the handler was set is
    // told when it is set. Null: nobody is told.
    void SetProblemHandler(ProblemHandler handler);

protected:
    int Threshold() const override;
    std::string TakeProblem() override;
    void ReportProblem(const std::string& text) override;

private:
    std::unique_ptr<C_KaConsoleLogger> ConsoleSink;
    std::unique_ptr<C_KaFileLogger> FileSink;
    std::unique_ptr<C_KaFileLogger> RunSink;
    // The run log's level, -1 while there is none (read without the lock).
    std::atomic<int> RunLevel{-1};
    ProblemHandler Handler;
    std::mutex HandlerMutex;
    // Sinks whose problem was taken already (told, or to be told).
    bool FileProblemTaken = false;
    bool RunProblemTaken = false;
};

// The process logger, created (and configured) on first use.
std::shared_ptr<C_KaMultiLogger> GetLogger();

}  // namespace bw
