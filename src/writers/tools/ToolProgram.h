#pragma once
// One run of an external writer program: the program is started from an
// argument vector (never through a shell, never from a text split at its
// blanks, so a path with blanks or quotes stays one argument), its output is read
// line by line and handed to a callback, and the run is bounded by a time
// limit after which the program (and what it started) is ended.
//
// Error contract: the outcome says whether the program started, whether its
// output ended by itself, and its exit status; `error` holds a one-line text
// for the operator when the run did not end normally. Each line and the
// command line are logged. Thread-safe (no shared state); the callback runs on
// the calling thread.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "writers/tools/ToolMsgHandler.h"

namespace bw {

struct ToolRunOutcome {
    bool started = false;
    bool timedOut = false;
    int exitStatus = -1;  // 0..255, 128 + signal, -1 when not started
    std::string error;    // empty when the program ran and ended with status 0

    bool endedWell() const { return started && !timedOut && exitStatus == 0; }
};

using ToolLineFn = std::function<void(const std::string& line)>;

// `programName` names the program in texts ("OTP writer program");
// `logName` is the caller's "Class::Method" for the log.
ToolRunOutcome RunToolProgram(const std::vector<std::string>& argv, const std::string& commandLine,
                              uint32_t limitMs, const ToolLineFn& onLine, const char* programName,
                              const char* logName);

// The default limit of one run of an external writer program.
inline constexpr uint32_t kToolRunLimitMs = 30 * 60 * 1000;

// What both writer program drivers share: the program's path and presence,
// the handler, the time limit, the run with its line dispatch, the raw
// pass-through and the texts of the last run. A derived driver says what an
// operation clears, how a line is parsed and what a fail line is.
class CWriterProgramDriver {
public:
    virtual ~CWriterProgramDriver() = default;
    CWriterProgramDriver(const CWriterProgramDriver&) = delete;
    CWriterProgramDriver& operator=(const CWriterProgramDriver&) = delete;

    void SetHandler(I_ConsoleOTPWriterMsgHandler* handler) { handler_ = handler; }
    void SetTimeLimitMs(uint32_t ms) { limitMs_ = ms; }
    // Called with every output line of a raw pass-through run.
    void SetLineEcho(ToolLineFn echo) { echo_ = std::move(echo); }

    bool ToolExists() const { return toolExists_; }
    const std::string& ToolPath() const { return toolPath_; }

    // Raw pass-through of `args`, split at blanks outside double quotes (the
    // program path is never split). 1 when the program ran, ended with
    // status 0 and printed no fail line.
    int RunCommand(const std::string& args);
    // The same with the arguments as they are (none is split or unquoted).
    int RunCommand(const std::vector<std::string>& args);

    const std::string& commandLine() const { return commandLine_; }
    const std::string& rawOutput() const { return rawOutput_; }
    const std::string& lastError() const { return lastError_; }
    uint32_t operation() const { return operation_; }
    // The command lines run by the last operation (a device query may run two).
    const std::vector<std::string>& commandHistory() const { return history_; }

protected:
    // `toolPath`: the program; `programName` names it in texts; `logName`
    // is the "Class::Execute" of the log.
    CWriterProgramDriver(std::string toolPath, const char* programName, const char* logName,
                         uint32_t rawOperation);

    // Starts an operation: clears the texts and the derived driver's results.
    void Begin(uint32_t operation);
    // Runs `argv` (commandLine() is its text for the log and the operator);
    // 1 when the program ended well (and, raw, printed no fail line).
    int Execute(const std::vector<std::string>& argv);

    virtual void ClearResults() = 0;
    // Results the operation counts as passed until a fail line comes.
    virtual void PresetResults() {}
    // A program that did not end well has not done its work.
    virtual void FailResults() = 0;
    virtual void ParseLine(const std::string& line) = 0;
    virtual bool IsFailLine(const std::string& line) const = 0;

    I_ConsoleOTPWriterMsgHandler* handler_ = nullptr;
    std::string commandLine_;
    std::string lastError_;

private:
    void HandleLine(const std::string& line);

    std::string toolPath_;
    const char* programName_;
    const char* logName_;
    uint32_t rawOperation_;
    bool toolExists_ = false;
    uint32_t limitMs_ = kToolRunLimitMs;
    ToolLineFn echo_;
    uint32_t operation_ = 0;
    std::string rawOutput_;
    std::vector<std::string> history_;
    bool failLineSeen_ = false;
};

}  // namespace bw
