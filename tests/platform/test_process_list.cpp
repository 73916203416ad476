// The process list read from /proc.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/Paths.h"
#include "platform/ProcessList.h"

namespace bw::platform {
namespace {

// Returns a pointer into the vector itself, so it stays valid only until that vector is refilled
// or destroyed; it is null when no entry has the pid.
const ProcessInfo* FindPid(const std::vector<ProcessInfo>& list, int pid) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.pid == pid; });
    return it == list.end() ? nullptr : &*it;
}

TEST(ProcessList, ListsThisProcessWithItsExecutableName) {
    std::vector<ProcessInfo> list;
    int error = -1;
    ASSERT_TRUE(ListProcesses(list, &error));
    EXPECT_EQ(error, 0);
    const ProcessInfo* self = FindPid(list, static_cast<int>(::getpid()));
    ASSERT_NE(self, nullptr);
    // The listed name is the bare file name of the running test binary, and the next check ties it
    // to the path the platform layer reports for this process.
    EXPECT_EQ(self->name, "platform_test_process_list");
    EXPECT_EQ(self->name, FileNameOf(ExecutablePath()));
}

TEST(ProcessList, ListsEachProcessOnceAndNoThreads) {
    std::vector<ProcessInfo> list;
    ASSERT_TRUE(ListProcesses(list));
    std::vector<int> pids;
    for (const auto& p : list)
        pids.push_back(p.pid);
    // Sorting first puts a pid listed twice next to itself, which adjacent_find then finds.
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(std::adjacent_find(pids.begin(), pids.end()), pids.end());
    EXPECT_TRUE(std::all_of(pids.begin(), pids.end(), [](int pid) { return pid > 0; }));
}

TEST(ProcessList, SeesAChildWhileItRunsAndNotAfterItEnded) {
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child closes its copy of the write end so that its read sees end of file once the parent
    // closes the last one; until then it blocks and stays listed.
    if (child == 0) {
        ::close(gate[1]);
        char c;
        (void)!::read(gate[0], &c, 1);  // waits until the parent closes its end
        ::_exit(0);
    }
    ::close(gate[0]);
    std::vector<ProcessInfo> list;
    ASSERT_TRUE(ListProcesses(list));
    const ProcessInfo* seen = FindPid(list, child);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->name, FileNameOf(ExecutablePath()));  // a fork runs the same executable

    ::close(gate[1]);
    int status = 0;
    // Reaping the child removes its zombie entry from /proc, so the second listing can no longer
    // show it.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(ListProcesses(list));
    EXPECT_EQ(FindPid(list, child), nullptr);
}

TEST(ProcessList, ExecutableNameOfAMissingProcessIsEmpty) {
    // Above the largest possible pid on Linux (4194304).
    EXPECT_EQ(ProcessExecutableName(5000000), "");
}

}  // namespace
}  // namespace bw::platform
