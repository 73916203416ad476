#include "writers/tools/ToolProgram.h"

#include <chrono>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/ChildProcess.h"

namespace bw {

ToolRunOutcome RunToolProgram(const std::vector<std::string>& argv, const std::string& commandLine,
                              uint32_t limitMs, const ToolLineFn& onLine, const char* programName,
                              const char* logName) {
    ToolRunOutcome outcome;
    platform::ChildProcess child;
    std::string why;
    if (!child.Start(argv, &why)) {
        outcome.error = StrFormat("Can't start the %s: %s", programName, why.c_str());
        GetLogger()->Log("%s, %s", kLogError, logName, outcome.error.c_str());
        return outcome;
    }
    outcome.started = true;
    GetLogger()->Log("%s, Command:%s", kLogInfo, logName, commandLine.c_str());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    std::string line;
    platform::ChildProcess::ReadResult read;
    while ((read = child.ReadLine(line, deadline)) == platform::ChildProcess::ReadResult::Line) {
        GetLogger()->Log("%s, %s", kLogDebug, logName, line.c_str());
        if (onLine)
            onLine(line);
    }
    outcome.exitStatus = child.Wait(deadline);
    outcome.timedOut = child.timedOut();
    if (outcome.timedOut)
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

}  // namespace bw
