#pragma once
// A child process started from an argument vector (never through a shell),
// with its standard output and error in one pipe and its standard input in
// another, read line by line (OutputLines: linear, a line is cut at 64 KiB).
//
// The whole tree, not only the child: every child runs under a keeper, a
// small process forked from this one that starts the program and stays with
// it. The keeper is the reaper of the program's orphans (ProcessTree), so
// nothing the program starts, in whatever group or session, escapes it. The
// program runs in a process group of its own (a terminal's Ctrl-C reaches
// only this process) and dies with its keeper (PR_SET_PDEATHSIG). The keeper
// ends the program's whole tree
//  - when the program has ended (what it left running ends with it),
//  - on a stop: SIGTERM to the program's group, so a program can let go of
//    its writer, and after kStopGraceMs SIGKILL to every member of the tree,
//  - at once on a time-out, on Kill and in the destructor,
//  - at once when this process ends in any way, a SIGKILL included (the
//    keeper sees its channel to this process close).
//
// The run ends when the program has ended and its output is drained, not
// when every holder of the pipe is gone. A program that closes its output and
// runs on is still waited for, and a stop or the deadline still ends it.
//
// Error contract: Start returns false with a one-line reason in *error; the
// read functions never throw. Every wait has a limit; the destructor ends a
// child that still runs and reaps the keeper, so no descriptor and no zombie
// is left behind on any path. One object serves one child; not thread-safe.
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/OutputLines.h"

namespace bw::platform {

// Splits a command line at blanks (spaces and tabs) outside double quotes;
// the quotes themselves are removed, so "/ObjBinFile:\"a b.obj\"" stays one
// argument /ObjBinFile:a b.obj. An empty quoted pair gives an empty argument.
std::vector<std::string> SplitCommandLine(const std::string& line);

class ChildProcess {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // How long a stopped program may take to end by itself after SIGTERM.
    static constexpr int kStopGraceMs = 500;

    enum class ReadResult {
        Line,      // a line was delivered
        End,       // the program ended and its output is drained (no line)
        TimedOut,  // the deadline passed; the program's tree has been ended
        Stopped,   // the stop test said so; the program's tree has been ended
    };
    // Asked about every 100 ms while a read waits: true ends the program.
    using StopTest = std::function<bool()>;

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] (a path; not looked up in PATH) with the given
    // arguments. Extra environment entries ("NAME=value") replace the
    // current environment's entries of that name or are added. False when the
    // program cannot be started.
    bool Start(const std::vector<std::string>& argv, std::string* error,
               const std::vector<std::string>& extraEnv = {});

    // The next line of the program's output, waiting at most until
    // `deadline`. After a stop the lines the program still prints while it
    // ends are delivered, then Stopped.
    ReadResult ReadLine(std::string& line, TimePoint deadline, const StopTest& stop = {});

    // Waits for the program's end (its output is read and dropped) until
    // `deadline`, ending its tree then. Returns its exit status (0..255), 128
    // + signal number when a signal ended it, or -1 when no program was
    // started or its end could not be learnt.
    int Wait(TimePoint deadline, const StopTest& stop = {});

    // Ends the program's tree at once and reaps the keeper (idempotent).
    void Kill();

    // The keeper still runs (the program or what it left is being ended).
    bool running() const { return keeperPid_ > 0; }
    // The program's process id (also its process group), -1 before Start.
    int pid() const { return pid_; }
    // The program was ended because a deadline passed.
    bool timedOut() const { return timedOut_; }

private:
    void Pump(int waitMs);
    void ReadOutput();
    void ReadReport();
    void DrainOutput();
    void Send(char command);
    void EndNow();
    void ReapKeeper(bool kill);
    void CloseAll();
    int ExitStatus() const;

    int keeperPid_ = -1;
    int pid_ = -1;
    int outFd_ = -1;
    int controlFd_ = -1;
    int reportFd_ = -1;
    int rawStatus_ = -1;
    bool haveStatus_ = false;
    bool finished_ = false;
    bool timedOut_ = false;
    bool stopped_ = false;
    bool stopping_ = false;
    TimePoint stopLimit_{};
    std::string report_;
    OutputLines lines_;
};

}  // namespace bw::platform
