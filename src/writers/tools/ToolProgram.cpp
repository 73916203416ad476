/*
 * Runs an external writer program as a child process, turns the way it ended into an outcome with
 * an operator text, and implements the driver steps both writer drivers share. A driver operation
 * calls Begin to clear texts and results, sets commandLine_, then calls Execute. Execute records
 * the command, presets results, runs the program with HandleLine as the line callback and fails
 * the results on a bad end. HandleLine sends each line either to the raw pass-through (kept,
 * checked for fail lines, echoed) or to the derived parser, depending on whether the current
 * operation is the raw one.
 */
#include "writers/tools/ToolProgram.h"

#include <unistd.h>

#include <chrono>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/ChildProcess.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"

namespace bw {

ToolRunOutcome RunToolProgram(const std::vector<std::string>& argv, const std::string& commandLine,
                              uint32_t limitMs, const ToolLineFn& onLine, const char* programName,
                              const char* logName) {
    ToolRunOutcome outcome;
    platform::ChildProcess child;
    std::string why;
    // When the start fails the outcome keeps started false and exitStatus -1, so endedWell() is
    // false and the reason reaches the operator through error.
    if (!child.Start(argv, &why)) {
        outcome.error = StrFormat("Can't start the %s: %s", programName, why.c_str());
        GetLogger()->Log("%s, %s", kLogError, logName, outcome.error.c_str());
        return outcome;
    }
    outcome.started = true;
    GetLogger()->Log("%s, Command:%s", kLogInfo, logName, commandLine.c_str());
    // One deadline, computed once, is shared by reading and by waiting, so a slow exit after the
    // output has ended counts against the same limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::string line;
    platform::ChildProcess::ReadResult read;
    // A stop signal (Ctrl-C) ends the program too: it runs in its own process
    // group, so the terminal's signal reaches only this process.
    auto stop = [] { return platform::StopSignals::Received() != 0; };
    while ((read = child.ReadLine(line, deadline, stop)) ==
           platform::ChildProcess::ReadResult::Line) {
        GetLogger()->Log("%s, %s", kLogDebug, logName, line.c_str());
        if (onLine)
            onLine(line);
    }
    outcome.exitStatus = child.Wait(deadline);
    outcome.timedOut = child.timedOut();
    // A stop signal sets the status to -1 whatever Wait returned, so endedWell() is false even if
    // the program exited with 0.
    if (read == platform::ChildProcess::ReadResult::Stopped)
        outcome.exitStatus = -1;
    // The first matching case names the cause: stop, then time limit, then a status above 128 (128
    // + signal), then any other non-zero status. The limit is rounded up to whole seconds: 1500 ms
    // shows as 2 s.
    if (read == platform::ChildProcess::ReadResult::Stopped)
        outcome.error = StrFormat("The %s was stopped by a stop signal.", programName);
    else if (outcome.timedOut)
        outcome.error = StrFormat("The %s did not end within %u s and was stopped.", programName,
                                  (limitMs + 999) / 1000);
    else if (outcome.exitStatus > 128)
        outcome.error =
            StrFormat("The %s was ended by signal %d.", programName, outcome.exitStatus - 128);
    else if (outcome.exitStatus != 0)
        outcome.error =
            StrFormat("The %s ended with exit status %d.", programName, outcome.exitStatus);
    GetLogger()->Log("%s, output ended%s%s", kLogInfo, logName, outcome.error.empty() ? "" : ": ",
                     outcome.error.c_str());
    return outcome;
}

CWriterProgramDriver::CWriterProgramDriver(std::string toolPath, const char* programName,
                                           const char* logName, uint32_t rawOperation)
    : toolPath_(std::move(toolPath)),
      programName_(programName),
      logName_(logName),
      rawOperation_(rawOperation),
      toolExists_(platform::FileExists(toolPath_) && ::access(toolPath_.c_str(), X_OK) == 0) {}

void CWriterProgramDriver::Begin(uint32_t operation) {
    ClearResults();
    rawOutput_.clear();
    lastError_.clear();
    history_.clear();
    failLineSeen_ = false;
    operation_ = operation;
}

void CWriterProgramDriver::HandleLine(const std::string& line) {
    if (operation_ == rawOperation_) {
        rawOutput_ += line;
        rawOutput_ += '\n';
        // In raw mode every line is kept, empty ones included. One fail line anywhere marks the
        // whole run, even if later lines look fine.
        failLineSeen_ = failLineSeen_ || IsFailLine(line);
        if (echo_)
            echo_(line);
        return;
    }
    // The results never depend on whether somebody watches: the parsers run
    // with or without a handler.
    if (!line.empty())
        ParseLine(line);
}

int CWriterProgramDriver::Execute(const std::vector<std::string>& argv) {
    // The command is recorded before the run, so commandHistory() lists it even when the start
    // fails. PresetResults runs before the first line so that fail lines can clear what it set.
    history_.push_back(commandLine_);
    PresetResults();
    ToolRunOutcome outcome = RunToolProgram(
        argv, commandLine_, limitMs_, [this](const std::string& line) { HandleLine(line); },
        programName_, logName_);
    lastError_ = outcome.error;
    // After a bad end, FailResults overrides whatever the parsed lines set, so a run cut off after
    // printing pass lines still fails.
    if (!outcome.endedWell()) {
        FailResults();
        return 0;
    }
    if (operation_ == rawOperation_ && failLineSeen_)
        return 0;
    return 1;
}

int CWriterProgramDriver::RunCommand(const std::string& args) {
    // toolExists_ was fixed in the constructor, so a program installed later is not seen. When the
    // program is missing nothing is cleared, the results of the previous operation included.
    if (!toolExists_)
        return 0;
    Begin(rawOperation_);
    commandLine_ = StrFormat("%s %s", toolPath_.c_str(), args.c_str());
    // Only the arguments are a text to split: the program's path is one
    // argument whatever it holds (a station folder may have blanks in it).
    std::vector<std::string> argv{toolPath_};
    for (std::string& a : platform::SplitCommandLine(args))
        argv.push_back(std::move(a));
    return Execute(argv);
}

int CWriterProgramDriver::RunCommand(const std::vector<std::string>& args) {
    if (!toolExists_)
        return 0;
    Begin(rawOperation_);
    std::vector<std::string> argv{toolPath_};
    argv.insert(argv.end(), args.begin(), args.end());
    // The logged text joins the arguments with single blanks and no quoting; the program still
    // gets each argument whole from argv.
    commandLine_ = toolPath_;
    for (const std::string& a : args)
        commandLine_ += " " + a;
    return Execute(argv);
}

}  // namespace bw
