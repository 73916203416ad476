#pragma once
// Helpers shared by the tests: private temporary folders, file contents,
// copies of the staged station folder and running a program with a time limit.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bw::test {

// A fresh folder under the per-user temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFile(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& content);

// A copy of build/station in a temporary folder.
class StationCopy {
public:
    StationCopy();
    const std::string& folder() const { return dir_.path(); }
    std::string exe() const { return dir_.path() + "/burnwright"; }
    std::string operator/(const std::string& name) const { return dir_ / name; }
    // Replace burnwright.ini with a plain settings file of the given writer mode
    // (the data/settings file of that mode, with `extra` lines appended to
    // [DEFAULT_UI_SHOW]).
    void UsePlainSettings(int mode, const std::string& extra = "");

private:
    TempDir dir_;
};

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    bool timedOut = false;
    std::string out;  // standard output, byte for byte
    std::string err;  // standard error
};

// Runs `exe` with `args` (no shell), extra environment variables added to the
// current ones, in `cwd` when given. Killed after `limitMs`.
RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env = {},
                     const std::string& cwd = "", int limitMs = 120000);

// Called with the child's process id and its standard output so far, each
// time more output arrived (to signal the child at a chosen moment).
using OutputWatch = std::function<void(int pid, const std::string& out)>;
RunResult RunProgramWatching(const std::string& exe, const std::vector<std::string>& args,
                             const OutputWatch& watch,
                             const std::map<std::string, std::string>& env = {},
                             const std::string& cwd = "", int limitMs = 120000);

// The path of a program built into build/bin.
std::string BinPath(const std::string& name);

// Plays another user for the tests of foreign files and folders: hands
// `path` (a link itself, not what it points to) to the user and group 65534
// ("nobody"). Needs root, as CI has; false otherwise (skip the test then).
bool GiveToAnotherUser(const std::string& path);
inline constexpr unsigned kAnotherUser = 65534;

// Every line occurs in `out`, in this order (others may stand between them).
// Reports the first one missing or out of order as a test failure.
void ExpectInOrder(const std::string& out, const std::vector<std::string>& lines);
// Every byte is the erased value 0xFF.
bool AllErased(const std::vector<uint8_t>& bytes);

// Polls `condition` until it holds, for at most 20 s (a wait for an event,
// not a measure of time): its last answer.
bool Eventually(const std::function<bool()>& condition);
// The process `pid` exists (running, stopped or not yet reaped).
bool ProcessAlive(int pid);

// How many descriptors this process has open now.
size_t OpenDescriptorCount();
// This process has no child, running or ended and not reaped.
bool NoChildProcessLeft();

}  // namespace bw::test
