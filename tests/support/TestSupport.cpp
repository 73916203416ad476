/*
 * Before main starts, a static object gives the test program its own data folder by setting
 * XDG_DATA_HOME, and removes that folder after main ends. The rest are helpers: temporary folders,
 * whole-file reads and writes, a copy of the station folder with chosen settings, and checks on
 * output order. RunProgramWatching starts a program with a merged environment, reads its stdout
 * and stderr through pipes until they close or a deadline passes, and reports the exit status.
 * Small process checks close the file.
 */
#include "support/TestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/TempFolder.h"

extern char** environ;

namespace bw::test {
namespace fs = std::filesystem;

namespace {

// Every test program, and every program it starts, keeps its per-user data
// (the production records above all) in a folder of its own, never in the
// user's: XDG_DATA_HOME points there from the start to the end of the
// program. A test that wants another place sets it (or BURNWRIGHT_RECORDS)
// itself.
class PrivateDataHome {
public:
    // TMPDIR is used only when it is an absolute path; a value such as "tmp" falls back to /tmp.
    // If mkdtemp fails, XDG_DATA_HOME stays as inherited and the destructor removes nothing.
    PrivateDataHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/bwdata-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data()))
            return;
        path_ = buf.data();
        ::setenv("XDG_DATA_HOME", path_.c_str(), 1);
    }
    ~PrivateDataHome() {
        if (path_.empty())
            return;
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    PrivateDataHome(const PrivateDataHome&) = delete;
    PrivateDataHome& operator=(const PrivateDataHome&) = delete;

private:
    std::string path_;
};

// This is a namespace-scope object, so it is built during static initialization, before any test
// runs, and destroyed after main returns.
const PrivateDataHome kPrivateDataHome;

}  // namespace

// The base is joined with no separator, so it must end in '/', as the "/tmp/" fallback does.
// Failure throws instead of leaving an empty path.
TempDir::TempDir() {
    std::string base = platform::TempFolder::Path();
    if (base.empty())
        base = "/tmp/";
    std::string templ = base + "bwtest-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// This works only when running as root. lchown changes a symbolic link itself, not its target.
bool GiveToAnotherUser(const std::string& path) {
    return ::geteuid() == 0 && ::lchown(path.c_str(), kAnotherUser, kAnotherUser) == 0;
}

// A file that cannot be opened yields an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::string s = ReadFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& content) {
    WriteFile(path, std::string(content.begin(), content.end()));
}

StationCopy::StationCopy() {
    fs::copy(BURNWRIGHT_STATION_DIR, dir_.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The extra text goes right after the section header line; 18 is the length of
// "[DEFAULT_UI_SHOW]\n". For example, extra "A=1" becomes "[DEFAULT_UI_SHOW]\nA=1\n" followed by
// the rest of the section.
void StationCopy::UsePlainSettings(int mode, const std::string& extra) {
    std::string text = ReadFile(std::string(BURNWRIGHT_SOURCE_DIR) + "/data/settings/mode" +
                                std::to_string(mode) + ".ini");
    if (!extra.empty()) {
        auto pos = text.find("[DEFAULT_UI_SHOW]\n");
        text.insert(pos + 18, extra + (extra.back() == '\n' ? "" : "\n"));
    }
    WriteFile(dir_ / "burnwright.ini", text);
}

// Each string is searched from the end of the previous match, so matches are substrings that must
// not overlap. Only the first missing one is reported, with the whole output.
void ExpectInOrder(const std::string& out, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const auto& line : lines) {
        size_t found = out.find(line, at);
        if (found == std::string::npos) {
            ADD_FAILURE() << "missing or out of order: " << line << "\n" << out;
            return;
        }
        at = found + line.size();
    }
}

// An empty vector counts as erased.
bool AllErased(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

std::string BinPath(const std::string& name) {
    return std::string(BURNWRIGHT_BIN_DIR) + "/" + name;
}

RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, const std::string& cwd,
                     int limitMs) {
    return RunProgramWatching(exe, args, {}, env, cwd, limitMs);
}

// Variables named in `env` replace the inherited ones; every other inherited variable passes
// through. After each stdout chunk, `watch` gets the pid and all of stdout so far.
RunResult RunProgramWatching(const std::string& exe, const std::vector<std::string>& args,
                             const OutputWatch& watch,
                             const std::map<std::string, std::string>& env, const std::string& cwd,
                             int limitMs) {
    RunResult r;
    int outPipe[2], errPipe[2];
    // O_CLOEXEC keeps these descriptors out of the child; only the dup2 copies on 1 and 2 survive,
    // and the parent closes its write ends, so end of file arrives when the program exits.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos && env.count(kv.substr(0, eq)))
            continue;
        envStrings.push_back(kv);
    }
    for (const auto& [k, v] : env)
        envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    std::vector<std::string> argStrings{exe};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = -1;
    int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (rc != 0) {
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        throw std::runtime_error("spawn failed: " + exe);
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            r.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        // An interrupted poll is retried with the time that is left.
        int n = ::poll(fds, 2, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
                if (i == 0 && watch)
                    watch(pid, r.out);
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            ::close(f.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program killed by a signal gets 128 plus the signal number, as a shell reports it: 137
    // after the SIGKILL on timeout.
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.status = 128 + WTERMSIG(status);
    return r;
}

// The count includes "." and "..", and the descriptor opendir itself holds, so only counts taken
// this same way compare.
size_t OpenDescriptorCount() {
    size_t n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (d && ::readdir(d))
        ++n;
    if (d)
        ::closedir(d);
    return n;
}

// The condition is checked every 5 ms for up to 20 seconds, then once more, so a slow final check
// still counts.
bool Eventually(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// Signal 0 only tests whether the process exists. A child that has exited but not been reaped
// still counts as alive.
bool ProcessAlive(int pid) {
    return pid > 0 && ::kill(pid, 0) == 0;
}

// ECHILD means the process has no children at all. A finished child that was not yet reaped gets
// reaped by this call, which then returns false.
bool NoChildProcessLeft() {
    int status = 0;
    return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

}  // namespace bw::test
