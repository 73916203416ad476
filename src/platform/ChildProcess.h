#pragma once
// A child process started from an argument vector (never through a shell),
// with its standard output and error in one pipe and its standard input in
// another, read line by line.
//
// Lines: the output is cut at every run of CR and LF characters; a run of
// breaks never yields an empty line, and a last line without a break still
// counts when the output ends.
//
// Hygiene: the pipes are created close-on-exec; the child gets only its three
// standard descriptors (every other descriptor is closed in the child), runs
// in its own process group so that a time limit ends what it started too, and
// is always reaped: the destructor ends a child that is still running
// (SIGKILL to its group) and waits for it, so no descriptor and no zombie is
// left behind on any path. The standard input pipe is closed on our side once
// the child runs, so a child that reads its input sees its end at once.
//
// Error contract: Start returns false with a one-line reason in *error; the
// read functions never throw. One object serves one child; not thread-safe.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace bw::platform {

// Splits a command line at blanks (spaces and tabs) outside double quotes;
// the quotes themselves are removed, so "/ObjBinFile:\"a b.obj\"" stays one
// argument /ObjBinFile:a b.obj. An empty quoted pair gives an empty argument.
std::vector<std::string> SplitCommandLine(const std::string& line);

class ChildProcess {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    enum class ReadResult {
        Line,      // a line was delivered
        End,       // the output ended (no line)
        TimedOut,  // the deadline passed; the child has been ended
        Stopped,   // the stop test said so; the child has been ended
    };
    // Asked about every 100 ms while a read waits: true ends the child.
    using StopTest = std::function<bool()>;

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (a path; not looked up in PATH) with the given
    // arguments. Extra environment entries ("NAME=value") are added to the
    // current environment. False when the program cannot be started.
    bool Start(const std::vector<std::string>& argv, std::string* error,
               const std::vector<std::string>& extraEnv = {});

    // The next line of the child's output, waiting at most until `deadline`.
    // On TimedOut and Stopped the child's process group is ended and reaped.
    ReadResult ReadLine(std::string& line, TimePoint deadline, const StopTest& stop = {});

    // After the output ended: waits for the child's end until `deadline`,
    // ending it when it is still running then. Returns its exit status
    // (0..255), 128 + signal number when a signal ended it, or -1 when no
    // child was started.
    int Wait(TimePoint deadline);

    // Ends the child's process group at once and reaps it (idempotent).
    void Kill();

    bool running() const { return pid_ > 0; }
    int pid() const { return pid_; }
    // The child was ended because a deadline passed.
    bool timedOut() const { return timedOut_; }

private:
    void CloseOutput();
    void Reap(bool block);
    bool TakeLine(std::string& line);

    int pid_ = -1;
    int outFd_ = -1;
    int status_ = -1;
    bool timedOut_ = false;
    bool outputEnded_ = false;
    std::string buffer_;
};

}  // namespace bw::platform
