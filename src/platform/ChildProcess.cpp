#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/ProcessTree.h"
#include "platform/SystemError.h"

extern char** environ;

namespace bw::platform {
namespace {

constexpr size_t kReadPiece = 16 * 1024;
constexpr int kStopTestMs = 100;
// The keeper reports the program's start within this limit, and ends a tree
// and reports within kKeeperEndMs; this process waits a little longer.
constexpr int kStartLimitMs = 10000;
constexpr int kKeeperEndMs = 4000;
constexpr int kEndLimitMs = 5000;
// After the program's end, at most this much of what it left in the pipe is read.
constexpr size_t kDrainLimit = 4 * 1024 * 1024;

// Commands to the keeper, one byte each.
constexpr char kEndGently = 'T';
constexpr char kEndAtOnce = 'K';

// Records of the keeper: kind, value, program id as three 32-bit values (a
// pipe between two copies of this program, so in this machine's order).
constexpr int32_t kRecordStarted = 1;  // value: 0, or the errno of a failed start
constexpr int32_t kRecordEnded = 2;    // value: the program's wait status, -1 unknown
constexpr size_t kRecordSize = 3 * sizeof(int32_t);

int RemainingMs(ChildProcess::TimePoint limit) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        limit - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return 0;
    return left.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left.count());
}

ChildProcess::TimePoint After(int ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// ---------------------------------------------------------------------------
// The keeper. It runs in a forked copy of this process, where another thread
// may have held a lock at the fork: it makes system calls only, on fixed
// buffers, and never returns.

struct KeeperSetup {
    const char* path;
    char* const* argv;
    char* const* envp;
    int inFd;       // the program's standard input (read end)
    int outFd;      // its standard output and error (write end)
    int controlFd;  // commands from this process; its end: this process is gone
    int reportFd;   // records to this process
    int graceMs;
};

int64_t MonotonicMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void WriteRecord(int fd, int32_t kind, int32_t value, int32_t pid) {
    const int32_t record[3] = {kind, value, pid};
    ssize_t n;
    do {
        n = ::write(fd, record, sizeof record);
    } while (n < 0 && errno == EINTR);
}

// Closes every descriptor from 3 up except the `count` ones in `keep`.
void CloseAllBut(const int* keep, int count) {
    int sorted[8];
    for (int i = 0; i < count; ++i) {
        int j = i;
        for (; j > 0 && sorted[j - 1] > keep[i]; --j)
            sorted[j] = sorted[j - 1];
        sorted[j] = keep[i];
    }
    unsigned from = 3;
    for (int i = 0; i <= count; ++i) {
        const unsigned to = i < count ? static_cast<unsigned>(sorted[i]) : ~0U;
        if (to > from && ::close_range(from, to - 1, 0) != 0) {
            // A kernel without close_range: one by one, as far as the limit goes.
            rlimit limit{};
            unsigned last = to - 1;
            if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
                limit.rlim_cur < last)
                last = static_cast<unsigned>(limit.rlim_cur);
            if (last > 65536)
                last = 65536;
            for (unsigned fd = from; fd <= last; ++fd)
                ::close(static_cast<int>(fd));
        }
        if (i < count)
            from = static_cast<unsigned>(sorted[i]) + 1;
    }
}

// Reaps the keeper's children that have ended, leaving the program (ended or
// not) unreaped so that its id, and with it its process group, stays ours.
// True when the program has ended.
bool ReapOrphans(pid_t program) {
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0)
            break;
        if (info.si_pid == program)
            return true;
        int status = 0;
        ::waitpid(info.si_pid, &status, WNOHANG);
    }
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(program), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == program;
}

// Ends whatever is left of the tree and reaps it all, within kKeeperEndMs.
// The program's wait status goes to *status when it was reaped.
void EndAndReap(pid_t program, int sigFd, int* status) {
    const int64_t limit = MonotonicMs() + kKeeperEndMs;
    bool programReaped = program <= 0;
    for (;;) {
        // While the program is unreaped its id still names its group.
        ProcessTree::EndDescendants(::getpid(), programReaped ? 0 : program);
        bool left = false;
        for (;;) {
            int st = 0;
            const pid_t r = ::waitpid(-1, &st, WNOHANG);
            if (r > 0) {
                if (r == program) {
                    *status = st;
                    programReaped = true;
                }
                continue;
            }
            left = r == 0;
            break;
        }
        const int64_t now = MonotonicMs();
        if (!left || now >= limit)
            return;
        pollfd p{sigFd, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(limit - now < 50 ? limit - now : 50));
        signalfd_siginfo info;
        while (::read(sigFd, &info, sizeof info) > 0) {
        }
    }
}

[[noreturn]] void RunKeeper(const KeeperSetup& s) {
    // Every signal is blocked (the mask of the fork): a Ctrl-C or a stop of
    // this process's group must not end the keeper before its program.
    int fds[4] = {::fcntl(s.inFd, F_DUPFD_CLOEXEC, 3), ::fcntl(s.outFd, F_DUPFD_CLOEXEC, 3),
                  ::fcntl(s.controlFd, F_DUPFD_CLOEXEC, 3),
                  ::fcntl(s.reportFd, F_DUPFD_CLOEXEC, 3)};
    for (int fd : fds)
        if (fd < 0)
            ::_exit(127);
    CloseAllBut(fds, 4);
    // Nothing of this process's: not its terminal, not its output.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        for (int std = 0; std <= 2; ++std)
            if (null != std)
                ::dup2(null, std);
        if (null > 2)
            ::close(null);
    }
    const int in = fds[0], out = fds[1], control = fds[2], report = fds[3];

    ProcessTree::BecomeSubreaper();
    // Ended children must stay until reaped (an ignored SIGCHLD of this
    // process would have the kernel reap them unseen).
    struct sigaction childAction {};
    childAction.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &childAction, nullptr);
    sigset_t childEnds;
    sigemptyset(&childEnds);
    sigaddset(&childEnds, SIGCHLD);
    const int sigFd = ::signalfd(-1, &childEnds, SFD_CLOEXEC | SFD_NONBLOCK);
    int execError[2] = {-1, -1};
    if (sigFd < 0 || ::pipe2(execError, O_CLOEXEC) != 0) {
        WriteRecord(report, kRecordStarted, errno != 0 ? errno : EIO, -1);
        ::_exit(0);
    }

    const pid_t keeper = ::getpid();
    const pid_t program = ::fork();
    if (program == 0) {
        // The program: a group of its own, ended with its keeper, default
        // signal actions and an empty mask whatever this process had.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0L, 0L, 0L);
        if (::getppid() != keeper)
            ::_exit(127);
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            ::sigaction(sig, &action, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execve(s.path, s.argv, s.envp);
        const int e = errno;
        ssize_t n;
        do {
            n = ::write(execError[1], &e, sizeof e);
        } while (n < 0 && errno == EINTR);
        ::_exit(127);
    }
    int startError = program < 0 ? errno : 0;
    if (program > 0)
        ::setpgid(program, program);  // whichever side comes first
    ::close(execError[1]);
    ::close(in);
    ::close(out);
    if (program > 0) {
        int e = 0;
        ssize_t n;
        do {
            n = ::read(execError[0], &e, sizeof e);
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof e))
            startError = e != 0 ? e : EIO;
    }
    ::close(execError[0]);
    WriteRecord(report, kRecordStarted, startError, program);
    int status = -1;
    if (startError != 0) {
        EndAndReap(program, sigFd, &status);
        ::_exit(0);
    }

    bool gentle = false;
    int64_t graceEnd = 0;
    for (;;) {
        pollfd p[2] = {{control, POLLIN, 0}, {sigFd, POLLIN, 0}};
        int timeout = -1;
        if (gentle) {
            const int64_t left = graceEnd - MonotonicMs();
            timeout = left > 0 ? static_cast<int>(left) : 0;
        }
        const int ready = ::poll(p, 2, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;  // the grace of a stop is over (or poll failed): end it now
        if (p[1].revents != 0) {
            signalfd_siginfo info;
            while (::read(sigFd, &info, sizeof info) > 0) {
            }
            if (ReapOrphans(program))
                break;  // the program ended: what it left ends with it
        }
        if (p[0].revents != 0) {
            char command = 0;
            const ssize_t n = ::read(control, &command, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || command == kEndAtOnce)
                break;  // this process is gone, or asks for the end now
            if (command == kEndGently && !gentle) {
                ::kill(-program, SIGTERM);
                gentle = true;
                graceEnd = MonotonicMs() + s.graceMs;
            }
        }
    }
    EndAndReap(program, sigFd, &status);
    WriteRecord(report, kRecordEnded, status, program);
    ::_exit(0);
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> out;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument)
                out.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        out.push_back(current);
    return out;
}

ChildProcess::~ChildProcess() {
    Kill();
}

bool ChildProcess::Start(const std::vector<std::string>& argv, std::string* error,
                         const std::vector<std::string>& extraEnv) {
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (keeperPid_ > 0 || outFd_ >= 0 || reportFd_ >= 0)
        return fail("a child process is already running");
    if (argv.empty() || argv[0].empty())
        return fail("no program given");
    pid_ = -1;
    rawStatus_ = -1;
    haveStatus_ = false;
    finished_ = false;
    timedOut_ = false;
    stopped_ = false;
    stopping_ = false;
    report_.clear();
    lines_.Clear();

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // An extra entry replaces an inherited one of its name: the program reads
    // the first entry of a name, so an added second one would be ignored.
    auto nameOf = [](const char* entry) {
        const char* eq = std::strchr(entry, '=');
        return std::string(entry, eq ? static_cast<size_t>(eq - entry) : std::strlen(entry));
    };
    std::vector<std::string> replaced;
    for (const std::string& e : extraEnv)
        replaced.push_back(nameOf(e.c_str()));
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e) {
        bool keep = true;
        for (const std::string& name : replaced)
            keep = keep && nameOf(*e) != name;
        if (keep)
            env.push_back(*e);
    }
    for (const std::string& e : extraEnv)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    int out[2] = {-1, -1}, in[2] = {-1, -1}, report[2] = {-1, -1}, control[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* pair : {out, in, report, control}) {
            CloseFd(pair[0]);
            CloseFd(pair[1]);
        }
    };
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0 ||
        ::pipe2(report, O_CLOEXEC) != 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, control) != 0) {
        const int e = errno;
        closeAll();
        return fail("cannot create a pipe: " + SystemErrorText(e));
    }
    const KeeperSetup setup{argv[0].c_str(), args.data(), env.data(), in[0],
                            out[1],          control[1],  report[1],  kStopGraceMs};
    // The keeper starts with every signal blocked; this thread's mask returns.
    sigset_t all, saved;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t keeper = ::fork();
    if (keeper == 0)
        RunKeeper(setup);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    CloseFd(in[0]);
    CloseFd(in[1]);  // the program reads the end of its input at once
    CloseFd(out[1]);
    CloseFd(control[1]);
    CloseFd(report[1]);
    if (keeper < 0) {
        closeAll();
        return fail("cannot start " + argv[0] + ": " + SystemErrorText(forkError));
    }
    keeperPid_ = keeper;
    outFd_ = out[0];
    controlFd_ = control[0];
    reportFd_ = report[0];

    // The start record.
    const TimePoint limit = After(kStartLimitMs);
    while (report_.size() < kRecordSize && reportFd_ >= 0) {
        pollfd p{reportFd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, RemainingMs(limit));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char bytes[kRecordSize];
        const ssize_t n = ::read(reportFd_, bytes, kRecordSize - report_.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        report_.append(bytes, static_cast<size_t>(n));
    }
    if (report_.size() < kRecordSize) {
        ReapKeeper(true);
        CloseAll();
        finished_ = true;
        return fail("cannot start " + argv[0] + ": the program did not start in time");
    }
    int32_t record[3];
    std::memcpy(record, report_.data(), kRecordSize);
    report_.erase(0, kRecordSize);
    if (record[0] != kRecordStarted || record[1] != 0) {
        const int why = record[0] == kRecordStarted ? record[1] : EIO;
        ReapKeeper(false);
        CloseAll();
        finished_ = true;
        return fail("cannot start " + argv[0] + ": " + SystemErrorText(why));
    }
    pid_ = record[2];
    return true;
}

void ChildProcess::Send(char command) {
    if (controlFd_ >= 0)
        ::send(controlFd_, &command, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void ChildProcess::ReadOutput() {
    if (outFd_ < 0)
        return;
    char piece[kReadPiece];
    const ssize_t n = ::read(outFd_, piece, sizeof piece);
    if (n > 0) {
        lines_.Append(piece, static_cast<size_t>(n));
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    CloseFd(outFd_);  // the output ended; the program may still run
}

void ChildProcess::DrainOutput() {
    if (outFd_ < 0)
        return;
    ::fcntl(outFd_, F_SETFL, ::fcntl(outFd_, F_GETFL) | O_NONBLOCK);
    char piece[kReadPiece];
    for (size_t drained = 0; drained < kDrainLimit;) {
        const ssize_t n = ::read(outFd_, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        lines_.Append(piece, static_cast<size_t>(n));
        drained += static_cast<size_t>(n);
    }
    CloseFd(outFd_);
}

void ChildProcess::ReadReport() {
    if (reportFd_ < 0)
        return;
    char bytes[64];
    const ssize_t n = ::read(reportFd_, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n > 0) {
        report_.append(bytes, static_cast<size_t>(n));
        while (report_.size() >= kRecordSize) {
            int32_t record[3];
            std::memcpy(record, report_.data(), kRecordSize);
            report_.erase(0, kRecordSize);
            if (record[0] == kRecordEnded && record[1] != -1) {
                rawStatus_ = record[1];
                haveStatus_ = true;
            }
        }
        return;
    }
    // The keeper has gone: the program and its tree have ended. Its output is
    // what is in the pipe now; nobody is left to wait for.
    ReapKeeper(false);
    CloseFd(reportFd_);
    CloseFd(controlFd_);
    DrainOutput();
    finished_ = true;
}

void ChildProcess::Pump(int waitMs) {
    pollfd fds[2];
    int count = 0;
    int outAt = -1, reportAt = -1;
    if (outFd_ >= 0) {
        outAt = count;
        fds[count++] = {outFd_, POLLIN, 0};
    }
    if (reportFd_ >= 0) {
        reportAt = count;
        fds[count++] = {reportFd_, POLLIN, 0};
    }
    if (count == 0) {
        finished_ = true;
        return;
    }
    if (::poll(fds, static_cast<nfds_t>(count), waitMs) <= 0)
        return;
    if (outAt >= 0 && fds[outAt].revents != 0)
        ReadOutput();
    if (reportAt >= 0 && fds[reportAt].revents != 0)
        ReadReport();
}

ChildProcess::ReadResult ChildProcess::ReadLine(std::string& line, TimePoint deadline,
                                                const StopTest& stop) {
    line.clear();
    for (;;) {
        if (lines_.Take(line))
            return ReadResult::Line;
        if (finished_ || reportFd_ < 0) {
            finished_ = true;
            if (lines_.TakeRest(line))
                return ReadResult::Line;
            if (timedOut_)
                return ReadResult::TimedOut;
            return stopped_ ? ReadResult::Stopped : ReadResult::End;
        }
        if (!stopping_ && stop && stop()) {
            stopping_ = stopped_ = true;
            stopLimit_ = After(kStopGraceMs + kEndLimitMs);
            Send(kEndGently);
        }
        const auto now = std::chrono::steady_clock::now();
        if (!stopping_ && now >= deadline) {
            timedOut_ = true;
            EndNow();
            lines_.Clear();
            return ReadResult::TimedOut;
        }
        if (stopping_ && now >= stopLimit_) {
            EndNow();
            continue;
        }
        int waitMs = RemainingMs(stopping_ ? stopLimit_ : deadline);
        if (stop && !stopping_ && waitMs > kStopTestMs)
            waitMs = kStopTestMs;
        Pump(waitMs);
    }
}

int ChildProcess::Wait(TimePoint deadline, const StopTest& stop) {
    std::string dropped;
    while (ReadLine(dropped, deadline, stop) == ReadResult::Line) {
    }
    return ExitStatus();
}

void ChildProcess::EndNow() {
    if (keeperPid_ > 0 && reportFd_ >= 0) {
        Send(kEndAtOnce);
        const TimePoint limit = After(kEndLimitMs);
        while (!finished_ && reportFd_ >= 0 && std::chrono::steady_clock::now() < limit)
            Pump(RemainingMs(limit));
    }
    ReapKeeper(true);
    CloseAll();
    finished_ = true;
}

void ChildProcess::Kill() {
    EndNow();
    lines_.Clear();
}

void ChildProcess::ReapKeeper(bool kill) {
    if (keeperPid_ <= 0)
        return;
    const TimePoint limit = After(kill ? 0 : kEndLimitMs);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(keeperPid_, &status, WNOHANG);
        if (r == keeperPid_ || (r < 0 && errno != EINTR))
            break;
        if (r == 0 && std::chrono::steady_clock::now() >= limit) {
            // A keeper that does not end by itself: the program dies with it.
            ::kill(keeperPid_, SIGKILL);
            while (::waitpid(keeperPid_, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (r == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    keeperPid_ = -1;
}

void ChildProcess::CloseAll() {
    CloseFd(outFd_);
    CloseFd(controlFd_);
    CloseFd(reportFd_);
}

int ChildProcess::ExitStatus() const {
    if (!haveStatus_)
        return -1;
    if (WIFEXITED(rawStatus_))
        return WEXITSTATUS(rawStatus_);
    if (WIFSIGNALED(rawStatus_))
        return 128 + WTERMSIG(rawStatus_);
    return -1;
}

}  // namespace bw::platform
