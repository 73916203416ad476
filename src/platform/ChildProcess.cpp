#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/SystemError.h"

extern char** environ;

namespace bw::platform {
namespace {

constexpr size_t kReadPiece = 4096;
constexpr int kStopTestMs = 100;

int RemainingMs(ChildProcess::TimePoint deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return 0;
    return left.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left.count());
}

void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool IsBreak(char c) {
    return c == '\r' || c == '\n';
}

// A descriptor that becomes readable when the process ends (pidfd), or -1
// where the kernel has none; the caller then waits in short steps.
int OpenPidFd(int pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1;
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
    if (pid_ > 0 || outFd_ >= 0)
        return fail("a child process is already running");
    if (argv.empty() || argv[0].empty())
        return fail("no program given");
    timedOut_ = false;
    outputEnded_ = false;
    status_ = -1;
    buffer_.clear();

    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0)
        return fail("cannot create a pipe: " + SystemErrorText(errno));
    if (::pipe2(in, O_CLOEXEC) != 0) {
        int e = errno;
        CloseFd(out[0]);
        CloseFd(out[1]);
        return fail("cannot create a pipe: " + SystemErrorText(e));
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // dup2 clears close-on-exec on the targets; everything else is closed.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // Own process group (a time limit ends the tool's children too); default
    // signal actions and an empty mask, whatever this process ignores (SIGPIPE).
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGHUP, SIGQUIT})
        sigaddset(&defaults, sig);
    sigset_t mask;
    sigemptyset(&mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; e && *e; ++e)
        env.push_back(*e);
    for (const std::string& e : extraEnv)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    CloseFd(in[0]);
    CloseFd(in[1]);  // the child reads the end of its input at once
    CloseFd(out[1]);
    if (rc != 0) {
        CloseFd(out[0]);
        return fail("cannot start " + argv[0] + ": " + SystemErrorText(rc));
    }
    pid_ = pid;
    outFd_ = out[0];
    return true;
}

bool ChildProcess::TakeLine(std::string& line) {
    size_t start = 0;
    while (start < buffer_.size() && IsBreak(buffer_[start]))
        ++start;
    buffer_.erase(0, start);
    size_t end = 0;
    while (end < buffer_.size() && !IsBreak(buffer_[end]))
        ++end;
    if (end == buffer_.size())
        return false;
    line.assign(buffer_, 0, end);
    buffer_.erase(0, end);
    return true;
}

ChildProcess::ReadResult ChildProcess::ReadLine(std::string& line, TimePoint deadline,
                                                const StopTest& stop) {
    line.clear();
    for (;;) {
        if (TakeLine(line))
            return ReadResult::Line;
        if (outputEnded_ || outFd_ < 0) {
            // The breaks were removed by TakeLine: what is left is a last line.
            if (buffer_.empty())
                return ReadResult::End;
            line.swap(buffer_);
            buffer_.clear();
            return ReadResult::Line;
        }
        if (stop && stop()) {
            Kill();
            return ReadResult::Stopped;
        }
        pollfd p{outFd_, POLLIN, 0};
        const int left = RemainingMs(deadline);
        int ready = ::poll(&p, 1, stop && left > kStopTestMs ? kStopTestMs : left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0 && left > kStopTestMs && stop)
            continue;  // only the stop test's turn
        if (ready == 0) {
            timedOut_ = true;
            Kill();
            return ReadResult::TimedOut;
        }
        char piece[kReadPiece];
        ssize_t n = ready < 0 ? -1 : ::read(outFd_, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            outputEnded_ = true;
            CloseOutput();
            continue;
        }
        buffer_.append(piece, static_cast<size_t>(n));
    }
}

void ChildProcess::Reap(bool block) {
    if (pid_ <= 0)
        return;
    int st = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &st, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
        pid_ = -1;
    } else if (r < 0) {
        pid_ = -1;  // not our child any more (reaped elsewhere): nothing to wait for
    }
}

int ChildProcess::Wait(TimePoint deadline) {
    Reap(false);
    if (pid_ > 0) {
        int pidFd = OpenPidFd(pid_);
        while (pid_ > 0) {
            int left = RemainingMs(deadline);
            if (left == 0) {
                timedOut_ = true;
                break;
            }
            if (pidFd >= 0) {
                pollfd p{pidFd, POLLIN, 0};
                ::poll(&p, 1, left);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(left < 10 ? left : 10));
            }
            Reap(false);
        }
        CloseFd(pidFd);
    }
    Kill();
    return status_;
}

void ChildProcess::Kill() {
    if (pid_ > 0) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        Reap(true);
    }
    CloseOutput();
}

void ChildProcess::CloseOutput() {
    CloseFd(outFd_);
}

}  // namespace bw::platform
