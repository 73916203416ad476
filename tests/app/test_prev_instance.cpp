// Finding earlier instances of the same executable.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "app/PrevInstance.h"
#include "platform/Paths.h"

namespace bw {
namespace {

// True when pid occurs anywhere in pids, found by a linear search; an empty list gives false.
bool Contains(const std::vector<int>& pids, int pid) {
    return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// A second process of this executable that lives until the object dies.
class Twin {
public:
    // The pipe is a gate. The child blocks on its read end until every write end is closed, which
    // makes read return end-of-file. If pipe or fork fails, pid_ stays negative, and the tests
    // stop on their pid() > 0 check.
    Twin() {
        if (::pipe(gate_) != 0)
            return;
        // The child is a fork of this test executable, so it carries the same executable name that
        // FindPrevInstances looks for.
        pid_ = ::fork();
        // The child closes its own inherited copy of the write end first; otherwise it would hold
        // the gate open itself and its read would never end.
        if (pid_ == 0) {
            ::close(gate_[1]);
            char c;
            (void)!::read(gate_[0], &c, 1);
            ::_exit(0);
        }
        ::close(gate_[0]);
    }
    // The write end must be closed before waitpid. That close lets the child's read return so it
    // exits; waiting first would block forever. waitpid also reaps the child.
    ~Twin() {
        ::close(gate_[1]);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }
    int pid() const { return pid_; }

private:
    int gate_[2] = {-1, -1};
    int pid_ = -1;
};

std::string Upper(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// error starts at -1, so the 0 expected afterwards shows that FindPrevInstances wrote it.
TEST(PrevInstance, NeverReportsThisProcess) {
    std::string self = platform::FileNameOf(platform::ExecutablePath());
    int error = -1;
    std::vector<int> pids = FindPrevInstances(self, &error);
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(Contains(pids, static_cast<int>(::getpid())));
}

TEST(PrevInstance, FindsAnotherProcessOfTheSameNameIgnoringCase) {
    Twin twin;
    ASSERT_GT(twin.pid(), 0);
    std::string self = platform::FileNameOf(platform::ExecutablePath());
    struct {
        const char* label;
        std::string given;
    } rows[] = {
        {"exact name", self},
        {"upper case", Upper(self)},
        {"full path", platform::ExecutablePath()},
    };
    // Each form of the name must find the twin but never the calling process: the bare file name,
    // its upper-case copy, and the full executable path.
    for (const auto& row : rows) {
        std::vector<int> pids = FindPrevInstances(row.given);
        EXPECT_TRUE(Contains(pids, twin.pid())) << row.label;
        EXPECT_FALSE(Contains(pids, static_cast<int>(::getpid()))) << row.label;
    }
}

TEST(PrevInstance, IgnoresProcessesOfOtherNames) {
    Twin twin;
    ASSERT_GT(twin.pid(), 0);
    std::string self = platform::FileNameOf(platform::ExecutablePath());
    // Names close to the real one must not match the twin: one character appended, the first
    // character dropped, and the empty string.
    for (const std::string& other : {self + "x", self.substr(1), std::string()}) {
        EXPECT_FALSE(Contains(FindPrevInstances(other), twin.pid())) << "'" << other << "'";
    }
}

}  // namespace
}  // namespace bw
