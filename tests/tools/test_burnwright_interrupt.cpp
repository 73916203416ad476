// burnwright-interrupt, the line controller's tool, run as a program against
// a watcher in this process and against the interrupt file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"
#include "platform/SharedMemorySection.h"
#include "support/TestSupport.h"
#include "workflows/InterruptWatchers.h"
#include "workflows/ShareMemory.h"

namespace bw {
namespace {

using test::RunProgram;
using test::RunResult;

// Polls every 5 ms for up to 20 s, then asks once more after the deadline, so a condition that
// turns true during the last sleep still counts.
bool Eventually(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

class BurnwrightInterruptTest : public ::testing::Test {
protected:
    // The previous clock scale is saved here and restored in the destructor, so the scale these
    // tests set does not carry over into later suites in the same process.
    BurnwrightInterruptTest() {
        previousScale_ = platform::Clock::Scale();
        platform::Clock::SetScale(0.0);
        static std::atomic<int> counter{0};
        // The process id and a static counter make each test's section name unique, even when test
        // programs run in parallel or one fixture follows another.
        name_ =
            "Global\\bw-test-tool-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // Removing first clears a section left behind by an earlier process that ended without
        // cleanup and had the same id.
        platform::SharedMemorySection::Remove(name_);
    }
    ~BurnwrightInterruptTest() override {
        platform::SharedMemorySection::Remove(name_);
        platform::Clock::SetScale(previousScale_);
    }

    RunResult Run(const std::vector<std::string>& args) {
        return RunProgram(test::BinPath("burnwright-interrupt"), args, {}, "", 30000);
    }
    // Every section command carries --name so the tool reaches only this test's section.
    RunResult RunOnSection(const std::string& verb) { return Run({verb, "--name", name_}); }

    double previousScale_ = 1.0;
    std::string name_;
    // The watchers write what they see into flags_, and the tests read it back.
    InterruptFlags flags_;
    test::TempDir dir_;
};

// A run in this process watching the test's section.
class WatchedSectionTest : public BurnwrightInterruptTest {
protected:
    // The base fixture is constructed first, so name_ already holds the unique name when watched_
    // is built from it.
    WatchedSectionTest() : watched_(flags_, name_) {}
    void StartWatcher() {
        ASSERT_TRUE(watched_.Start());
        // Waiting for Watching() keeps the tool from running before the watcher is ready; with no
        // watcher, the tool reports a failure.
        ASSERT_TRUE(Eventually([&] { return watched_.Watching(); }));
    }
    SharedMemoryWatcher watched_;
};

TEST_F(WatchedSectionTest, SetIsSeenByTheWatcherAndClearTakesItBack) {
    StartWatcher();
    RunResult set = RunOnSection("set");
    ASSERT_EQ(set.status, 0) << set.err;
    // The watcher notices the change on its own schedule, so the flag is polled instead of read
    // once.
    EXPECT_TRUE(Eventually([&] { return flags_.SharedMemoryInterrupt(); }));

    RunResult status = RunOnSection("status");
    EXPECT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out, "interrupt: 1\n");

    RunResult clear = RunOnSection("clear");
    ASSERT_EQ(clear.status, 0) << clear.err;
    EXPECT_TRUE(Eventually([&] { return !flags_.SharedMemoryInterrupt(); }));
    EXPECT_EQ(RunOnSection("status").out, "interrupt: 0\n");
}

TEST_F(BurnwrightInterruptTest, NoRunWatchingIsAClearFailure) {
    struct Row {
        const char* label;
        bool leaveSection;
    } rows[] = {
        {"no section at all", false},
        {"a section left by an ended run", true},
    };
    // The rows must run in this order: the section created in the second row stays until the
    // destructor removes it, so a "no section" row placed after it would find one.
    for (const auto& row : rows) {
        if (row.leaveSection) {
            // A section outlives its creator: existing is not the same as watched.
            CShareMemory left;
            std::string error;
            ASSERT_EQ(left.Create(name_, error), CShareMemory::kOk);
        }
        // Each verb must fail with status 1, with the message on standard error and nothing on
        // standard output.
        for (const char* verb : {"set", "clear", "status"}) {
            RunResult r = RunOnSection(verb);
            EXPECT_EQ(r.status, 1) << row.label << ", " << verb;
            EXPECT_NE(r.err.find("no run is watching"), std::string::npos)
                << row.label << ", " << verb << ": " << r.err;
            EXPECT_EQ(r.out, "") << row.label << ", " << verb;
        }
    }
}

TEST_F(BurnwrightInterruptTest, AForeignSectionIsLeftAlone) {
    std::string posix = platform::SharedMemorySection::PosixName(name_);
    // The object is made directly with shm_open, outside the section library, so it holds none of
    // the content that library writes; O_EXCL makes the test fail if the name is already taken.
    int fd = ::shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 273), 0);
    ::close(fd);
    RunResult r = RunOnSection("set");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("signature"), std::string::npos) << r.err;
    platform::SharedMemorySection raw;
    ASSERT_TRUE(raw.Open(name_, 273));
    // ftruncate fills a new object with zeros, so a zero here shows that the refused set left this
    // byte untouched.
    EXPECT_EQ(raw.data()[17], 0);
}

// A controller under another account cannot reach a run's section (it is
// open to the run's account only) and is told how to reach the run instead.
TEST_F(WatchedSectionTest, AnotherAccountCannotSetItAndIsToldTheWays) {
    // Dropping to another user needs root and setpriv; without either, the test is skipped, not
    // failed.
    if (::geteuid() != 0 || !platform::FileExists("/usr/bin/setpriv"))
        GTEST_SKIP() << "playing another account needs root and setpriv";
    StartWatcher();
    const std::string other = std::to_string(test::kAnotherUser);
    // setpriv switches the real and effective user and group to kAnotherUser and clears the
    // supplementary groups before it runs the tool.
    RunResult r = RunProgram("/usr/bin/setpriv",
                             {"--reuid=" + other, "--regid=" + other, "--clear-groups",
                              test::BinPath("burnwright-interrupt"), "set", "--name", name_},
                             {}, "", 30000);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("belongs to another account"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("interrupt file"), std::string::npos) << r.err;
    // After the refused set, both the section as read by this account and the watcher's flag must
    // still show no interrupt.
    EXPECT_EQ(RunOnSection("status").out, "interrupt: 0\n");
    EXPECT_FALSE(flags_.SharedMemoryInterrupt());
}

TEST_F(BurnwrightInterruptTest, FileCommandsWriteAndReadTheInterruptFile) {
    std::string ini = dir_ / "KaInterrupt.ini";
    // The "missing" default tells an absent key apart from a written "0".
    auto value = [&] {
        return platform::PrivateProfile::GetString("Interrupt", "IsInterrupt", "missing", ini);
    };
    RunResult set = Run({"file", "set", ini});
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(value(), "1");
    EXPECT_EQ(Run({"file", "status", ini}).out, "interrupt: 1\n");
    RunResult clear = Run({"file", "clear", ini});
    ASSERT_EQ(clear.status, 0) << clear.err;
    EXPECT_EQ(value(), "0");
    EXPECT_EQ(Run({"file", "status", ini}).out, "interrupt: 0\n");
}

TEST_F(BurnwrightInterruptTest, FileSetIsSeenByTheFileWatcher) {
    std::string ini = dir_ / "KaInterrupt.ini";
    // The watcher follows the same Interrupt/IsInterrupt key that "file set" writes, so the flag
    // changes once the file does.
    InterruptFileWatcher watcher(flags_, ini);
    ASSERT_TRUE(watcher.Start());
    ASSERT_EQ(Run({"file", "set", ini}).status, 0);
    EXPECT_TRUE(Eventually([&] { return flags_.FileInterrupt(); }));
}

TEST_F(BurnwrightInterruptTest, UnwritableFileFails) {
    // The tool does not create the missing folder; it fails with status 1 and says it cannot
    // write.
    RunResult r = Run({"file", "set", dir_ / "no-such-folder/KaInterrupt.ini"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

struct UsageRow {
    const char* label;
    std::vector<std::string> args;
};
// The case by its name in the test log.
void PrintTo(const UsageRow& row, std::ostream* os) {
    *os << row.label;
}


class BurnwrightInterruptUsage : public ::testing::TestWithParam<UsageRow> {};

// No fixture is needed, since every case is refused before any section or file is touched: status
// 2, usage on standard error, nothing on standard output.
TEST_P(BurnwrightInterruptUsage, IsRefusedWithStatus2AndTheUsage) {
    RunResult r = RunProgram(test::BinPath("burnwright-interrupt"), GetParam().args, {}, "", 30000);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, BurnwrightInterruptUsage,
    ::testing::Values(UsageRow{"NoArguments", {}}, UsageRow{"UnknownCommand", {"stop"}},
                      UsageRow{"NameWithoutValue", {"set", "--name"}},
                      UsageRow{"UnknownOption", {"set", "--force"}},
                      UsageRow{"FileWithoutPath", {"file", "set"}},
                      UsageRow{"FileUnknownCommand", {"file", "toggle", "x.ini"}},
                      UsageRow{"FileExtraArgument", {"file", "set", "x.ini", "y.ini"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BurnwrightInterruptHelp, PrintsTheUsageAndSucceeds) {
    RunResult r = RunProgram(test::BinPath("burnwright-interrupt"), {"--help"}, {}, "", 30000);
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("burnwright-interrupt set|clear|status [--name NAME]"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace bw
