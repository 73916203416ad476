#pragma once
// One run of an external writer program: the command line is split into an
// argument vector (blanks outside double quotes separate arguments; the
// program is never started through a shell), the program's output is read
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

}  // namespace bw
