// The interrupt flags and the two watchers that keep them current.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"
#include "platform/SharedMemorySection.h"
#include "support/TestSupport.h"
#include "workflows/InterruptWatchers.h"
#include "workflows/ShareMemory.h"

namespace bw {
namespace {

using platform::PrivateProfile;

// Polls `condition` until it holds or a generous limit passes; the limit only
// keeps a broken watcher from hanging the test, it measures nothing.
bool Eventually(const std::function<bool()>& condition) {
    // Checks every 5 ms until the deadline. The condition is tried once more after the loop, so a
    // condition that becomes true at the last moment still counts.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// ---- flags ----

struct FlagRow {
    const char* label;
    // The three inputs set on the flags, and the value IsInterrupted must return for them.
    bool enabled, sharedMemory, file, interrupted;
};
// The case by its name in the test log.
void PrintTo(const FlagRow& row, std::ostream* os) {
    *os << row.label;
}


class InterruptFlagsTest : public ::testing::TestWithParam<FlagRow> {};

// An interrupt needs the enable flag together with at least one of the two requests.
TEST_P(InterruptFlagsTest, InterruptOnlyWhenEnabledAndRequested) {
    const FlagRow& row = GetParam();
    InterruptFlags flags;
    flags.SetEnabled(row.enabled);
    flags.SetSharedMemoryInterrupt(row.sharedMemory);
    flags.SetFileInterrupt(row.file);
    EXPECT_EQ(flags.IsInterrupted(), row.interrupted);
}

// All eight combinations of enable, shared-memory request and file request are listed. Only the
// three enabled rows with a request give true.
INSTANTIATE_TEST_SUITE_P(
    Table, InterruptFlagsTest,
    ::testing::Values(FlagRow{"NothingRequested", true, false, false, false},
                      FlagRow{"SharedMemoryRequest", true, true, false, true},
                      FlagRow{"FileRequest", true, false, true, true},
                      FlagRow{"BothRequest", true, true, true, true},
                      FlagRow{"SharedMemoryRequestWithoutEnable", false, true, false, false},
                      FlagRow{"FileRequestWithoutEnable", false, false, true, false},
                      FlagRow{"BothWithoutEnable", false, true, true, false},
                      FlagRow{"DisabledAndIdle", false, false, false, false}),
    [](const auto& info) { return std::string(info.param.label); });

// A new flags object starts with enable and both requests off, so a new run is never interrupted.
TEST(InterruptFlags, StartIdleAndDisabled) {
    InterruptFlags flags;
    EXPECT_FALSE(flags.Enabled());
    EXPECT_FALSE(flags.SharedMemoryInterrupt());
    EXPECT_FALSE(flags.FileInterrupt());
    EXPECT_FALSE(flags.IsInterrupted());
}

// ---- the worker ----

TEST(StoppableWorker, StopWakesAPausedBodyAndTheWorkerCanStartAgain) {
    // The body counts one round, then blocks in a one-hour Pause. Stop must wake that pause, make
    // Pause return false, and join the thread. A second Start while the body runs is refused.
    // After Stop, Start is accepted again and a new round runs with the stop request cleared.
    StoppableWorker worker;
    std::atomic<int> rounds{0};
    std::atomic<bool> pauseResult{true};
    auto body = [&] {
        ++rounds;
        // Far longer than any test may wait: only Stop can end this pause.
        pauseResult = worker.Pause(std::chrono::hours(1));
    };
    ASSERT_TRUE(worker.Start(body));
    EXPECT_FALSE(worker.Start(body));  // one body at a time
    ASSERT_TRUE(Eventually([&] { return rounds == 1; }));
    worker.Stop();
    EXPECT_FALSE(worker.Running());
    EXPECT_TRUE(worker.Finished());
    EXPECT_FALSE(pauseResult);

    ASSERT_TRUE(worker.Start(body));
    EXPECT_FALSE(worker.StopRequested());
    ASSERT_TRUE(Eventually([&] { return rounds == 2; }));
    worker.Stop();
    EXPECT_FALSE(worker.Running());
}

// A body that returned on its own leaves the worker Finished. The next Start is accepted without
// calling Stop first.
TEST(StoppableWorker, ABodyThatEndedByItselfDoesNotBlockTheNextStart) {
    StoppableWorker worker;
    std::atomic<int> rounds{0};
    ASSERT_TRUE(worker.Start([&] { ++rounds; }));
    ASSERT_TRUE(Eventually([&] { return worker.Finished(); }));
    EXPECT_TRUE(worker.Start([&] { ++rounds; }));
    ASSERT_TRUE(Eventually([&] { return rounds == 2; }));
    worker.Stop();
}

// Stop on a worker that never started must return at once and leave it not running.
TEST(StoppableWorker, StopWithoutStartIsHarmless) {
    StoppableWorker worker;
    worker.Stop();
    EXPECT_FALSE(worker.Running());
}

// ---- watchers ----

// Quick cadence for the tests (the clock keeps its floor), restored after.
class WatcherTest : public ::testing::Test {
protected:
    // The clock scale is saved and set to 0, so watcher cadences drop to their floor and the tests
    // run quickly. The section name joins the process id with a counter, so fixtures in the same
    // or parallel test processes never share a section. Any section left under that name is
    // removed before the test.
    WatcherTest() {
        previousScale_ = platform::Clock::Scale();
        platform::Clock::SetScale(0.0);
        static std::atomic<int> counter{0};
        name_ =
            "Global\\bw-test-watch-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        platform::SharedMemorySection::Remove(name_);
        iniPath_ = dir_ / "KaInterrupt.ini";
    }
    // The section is removed and the saved scale restored, so later tests get neither a leftover
    // section nor the fast clock.
    ~WatcherTest() override {
        platform::SharedMemorySection::Remove(name_);
        platform::Clock::SetScale(previousScale_);
    }

    // What a controlling program does: open the section and write data byte 0.
    void Request(uint8_t value) {
        // Open does not create the section, so a watcher must already have made it. The byte is
        // stored through atomic_ref because the watcher thread reads the same byte at the same
        // time.
        CShareMemory controller;
        std::string error;
        ASSERT_EQ(controller.Open(name_, error), CShareMemory::kOk) << error;
        std::atomic_ref<uint8_t>(controller.GetData()[0]).store(value);
    }
    long long FileValue() {
        // -1 is returned when the file or key is missing, which tells "absent" apart from a stored
        // 0.
        return PrivateProfile::GetInt("Interrupt", "IsInterrupt", -1, iniPath_);
    }
    void WriteFileValue(const char* value) {
        ASSERT_TRUE(PrivateProfile::WriteString("Interrupt", "IsInterrupt", value, iniPath_));
    }

    double previousScale_ = 1.0;
    std::string name_;
    test::TempDir dir_;
    std::string iniPath_;
    InterruptFlags flags_;
};

// Data byte 0 at 1 sets the shared-memory request and 0 clears it. Each change is seen by polling,
// hence Eventually.
TEST_F(WatcherTest, SharedMemoryRequestIsSeenAndCleared) {
    SharedMemoryWatcher watcher(flags_, name_);
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(Eventually([&] { return watcher.Watching(); }));
    EXPECT_FALSE(flags_.SharedMemoryInterrupt());

    Request(1);
    EXPECT_TRUE(Eventually([&] { return flags_.SharedMemoryInterrupt(); }));
    Request(0);
    EXPECT_TRUE(Eventually([&] { return !flags_.SharedMemoryInterrupt(); }));

    watcher.Stop();
    EXPECT_FALSE(watcher.Running());
    EXPECT_FALSE(watcher.Watching());
}

TEST_F(WatcherTest, OnlyTheValueOneIsARequest) {
    SharedMemoryWatcher watcher(flags_, name_);
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(Eventually([&] { return watcher.Watching(); }));
    Request(1);
    ASSERT_TRUE(Eventually([&] { return flags_.SharedMemoryInterrupt(); }));
    Request(2);  // any other value withdraws the request
    EXPECT_TRUE(Eventually([&] { return !flags_.SharedMemoryInterrupt(); }));
}

// A section made earlier with all 256 data bytes set to 1 is taken over. The watcher zeroes every
// byte so the old request cannot stop this run, and it marks the section as watched. Stop removes
// that mark while `earlier` still holds the section.
TEST_F(WatcherTest, SharedMemoryWatcherClearsAStaleRequestAndMarksTheSectionWatched) {
    CShareMemory earlier;
    std::string error;
    ASSERT_EQ(earlier.Create(name_, error), CShareMemory::kOk);
    for (uint32_t i = 0; i < 256; ++i)
        earlier.GetData()[i] = 1;
    EXPECT_FALSE(earlier.IsWatchedElsewhere());

    SharedMemoryWatcher watcher(flags_, name_);
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(Eventually([&] { return watcher.Watching(); }));
    for (uint32_t i = 0; i < 256; ++i)
        ASSERT_EQ(earlier.GetData()[i], 0) << "data byte " << i;
    EXPECT_TRUE(earlier.IsWatchedElsewhere());
    EXPECT_FALSE(flags_.SharedMemoryInterrupt());

    watcher.Stop();
    EXPECT_FALSE(earlier.IsWatchedElsewhere());
}

// Start still returns true for a name that cannot be created. The thread then ends by itself
// without ever watching or setting the flag.
TEST_F(WatcherTest, SharedMemoryWatcherEndsWhenTheSectionCannotBeCreated) {
    SharedMemoryWatcher watcher(flags_, "Global\\not/a/name");
    ASSERT_TRUE(watcher.Start());
    ASSERT_TRUE(Eventually([&] { return watcher.Finished(); }));
    EXPECT_FALSE(watcher.Watching());
    EXPECT_FALSE(flags_.SharedMemoryInterrupt());
    watcher.Stop();
}

// A section of this name made by another user (root plays the other user):
// open to everyone or closed, it is neither used nor changed, and the run
// hears why at Start, before it goes on.
class ForeignSection : public WatcherTest, public ::testing::WithParamInterface<mode_t> {
protected:
    // The other user's section with a request already set; false when no
    // other user can be played.
    bool MakeForeign(mode_t mode) {
        // Giving the section to another user needs chown, which only root may do. Any other user
        // gets false, and the test skips.
        if (::geteuid() != 0)
            return false;
        platform::SharedMemorySection raw;
        // The section is given the expected signature and a request already set in its data byte.
        // A watcher that adopted it would zero that byte, and the test checks that it did not.
        EXPECT_TRUE(raw.Create(name_, CShareMemory::kViewSize));
        std::memcpy(raw.data(), CShareMemory::kSignature, CShareMemory::kSignatureSize);
        raw.data()[CShareMemory::kDataOffset] = 1;
        const std::string path = "/dev/shm" + platform::SharedMemorySection::PosixName(name_);
        return ::chown(path.c_str(), test::kAnotherUser, test::kAnotherUser) == 0 &&
               ::chmod(path.c_str(), mode) == 0;
    }
    // Reads the owner and mode of the section's file under /dev/shm. When stat fails, the zeroed
    // struct is returned.
    struct stat Status() const {
        struct stat st {};
        ::stat(("/dev/shm" + platform::SharedMemorySection::PosixName(name_)).c_str(), &st);
        return st;
    }
};

// The notice reaches the callback while Start is still running, names the section and says who
// owns it. The watcher then finishes without watching. Afterwards the section still has the same
// owner and mode, and its data byte is still 1.
TEST_P(ForeignSection, IsLeftAloneAndTheRunIsTold) {
    if (!MakeForeign(GetParam()))
        GTEST_SKIP() << "playing another user needs root";
    std::vector<std::string> notices;
    SharedMemoryWatcher watcher(flags_, name_,
                                [&notices](const std::string& text) { notices.push_back(text); });
    ASSERT_TRUE(watcher.Start());
    ASSERT_EQ(notices.size(), 1u) << "told before Start returns";
    EXPECT_NE(notices[0].find("belongs to another user"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find(name_), std::string::npos) << notices[0];
    ASSERT_TRUE(Eventually([&] { return watcher.Finished(); }));
    EXPECT_FALSE(watcher.Watching());
    EXPECT_FALSE(flags_.SharedMemoryInterrupt()) << "its request does not reach this run";
    watcher.Stop();

    const struct stat st = Status();
    EXPECT_EQ(st.st_uid, test::kAnotherUser) << "still there, still the other user's";
    EXPECT_EQ(st.st_mode & 0777, GetParam());
    platform::SharedMemorySection raw;
    ASSERT_TRUE(raw.Open(name_, CShareMemory::kViewSize));
    EXPECT_EQ(raw.data()[CShareMemory::kDataOffset], 1) << "not zeroed: never adopted";
    EXPECT_EQ(notices.size(), 1u);
}

// Covers a foreign section open to all users (0666) and one open only to its owner (0600). Each
// case is named after its mode.
INSTANTIATE_TEST_SUITE_P(Modes, ForeignSection, ::testing::Values(0666, 0600),
                         [](const auto& info) {
                             return std::string(info.param == 0666 ? "OpenToAll" : "OwnerOnly");
                         });

// A link planted at the section's name silently took the interrupt away; the
// run now hears it as it does for another user's section.
TEST_F(WatcherTest, ALinkAtTheSectionsNameIsLeftAloneAndTheRunIsTold) {
    // A symbolic link sits where the section would be, pointing at an ordinary file. The watcher
    // must report the link and not follow it. Afterwards the path is still a link and the target's
    // contents are unchanged.
    const std::string link = "/dev/shm" + platform::SharedMemorySection::PosixName(name_);
    const std::string target = dir_ / "elsewhere";
    test::WriteFile(target, "not a section");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    std::vector<std::string> notices;
    SharedMemoryWatcher watcher(flags_, name_,
                                [&notices](const std::string& text) { notices.push_back(text); });
    ASSERT_TRUE(watcher.Start());
    ASSERT_EQ(notices.size(), 1u) << "told before Start returns";
    EXPECT_NE(notices[0].find("is a link"), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find(name_), std::string::npos) << notices[0];
    ASSERT_TRUE(Eventually([&] { return watcher.Finished(); }));
    EXPECT_FALSE(watcher.Watching());
    watcher.Stop();
    struct stat st {};
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(test::ReadFile(target), "not a section");
    ::unlink(link.c_str());
}

// The umask is 0 during Start, so a section created with default permissions would come out open
// to all. The 0600 result therefore has to come from the watcher itself. The umask is restored
// before any assertion, so a failure cannot leave it at 0. The second row checks that this user's
// own 0666 section is tightened to 0600.
TEST_F(WatcherTest, ASectionIsMadeClosedToOthersAndAnOwnOpenOneIsClosed) {
    struct Row {
        const char* label;
        bool existing;  // this user's section, open to others, left by an older run
    } rows[] = {{"new section under a wide umask", false}, {"own section open to all", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.existing) {
            platform::SharedMemorySection raw;
            ASSERT_TRUE(raw.Create(name_, CShareMemory::kViewSize));
            ASSERT_EQ(
                ::chmod(("/dev/shm" + platform::SharedMemorySection::PosixName(name_)).c_str(),
                        0666),
                0);
        }
        const mode_t saved = ::umask(0);
        SharedMemoryWatcher watcher(flags_, name_);
        const bool started = watcher.Start();
        ::umask(saved);
        ASSERT_TRUE(started);
        ASSERT_TRUE(Eventually([&] { return watcher.Watching(); }));
        struct stat st {};
        ASSERT_EQ(
            ::stat(("/dev/shm" + platform::SharedMemorySection::PosixName(name_)).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        watcher.Stop();
    }
}

// Two watchers share one section. Stopping the first leaves the section in place, and the second
// still sees a request. Only the second Stop removes it. A stopped watcher can then start again
// and create the section anew.
TEST_F(WatcherTest, TheLastWatcherToStopRemovesTheSection) {
    // The section counts as absent only when Open fails with ENOENT. Any other failure still means
    // something exists at the name.
    auto exists = [&] {
        platform::SharedMemorySection probe;
        return probe.Open(name_, 1) || probe.error() != ENOENT;
    };
    InterruptFlags otherFlags;
    SharedMemoryWatcher first(flags_, name_);
    SharedMemoryWatcher second(otherFlags, name_);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(Eventually([&] { return first.Watching() && second.Watching(); }));
    first.Stop();
    EXPECT_TRUE(exists()) << "the other run still watches it";
    Request(1);
    EXPECT_TRUE(Eventually([&] { return otherFlags.SharedMemoryInterrupt(); }));
    second.Stop();
    EXPECT_FALSE(exists());

    // A later run starts afresh.
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(Eventually([&] { return first.Watching(); }));
    EXPECT_TRUE(exists());
}

// Start writes 0 into the file and clears the file flag before it returns, which is why these two
// checks need no Eventually. After that the flag follows the file's value. Only 1 is a request, so
// 2 withdraws it just as 0 does.
TEST_F(WatcherTest, FileWatcherResetsTheFileAtStartAndFollowsIt) {
    WriteFileValue("1");
    flags_.SetFileInterrupt(true);
    InterruptFileWatcher watcher(flags_, iniPath_);
    ASSERT_TRUE(watcher.Start());
    EXPECT_EQ(FileValue(), 0);  // a stale request does not stop the new run
    EXPECT_FALSE(flags_.FileInterrupt());

    WriteFileValue("1");
    EXPECT_TRUE(Eventually([&] { return flags_.FileInterrupt(); }));
    WriteFileValue("0");
    EXPECT_TRUE(Eventually([&] { return !flags_.FileInterrupt(); }));
    WriteFileValue("1");
    ASSERT_TRUE(Eventually([&] { return flags_.FileInterrupt(); }));
    WriteFileValue("2");
    EXPECT_TRUE(Eventually([&] { return !flags_.FileInterrupt(); }));
    watcher.Stop();
    EXPECT_FALSE(watcher.Running());
}

// Start creates a missing file holding 0. Deleting the file later reads as no request and clears
// the flag.
TEST_F(WatcherTest, FileWatcherCreatesAMissingFileAndADeletedFileReadsAsNoRequest) {
    InterruptFileWatcher watcher(flags_, iniPath_);
    ASSERT_TRUE(watcher.Start());
    EXPECT_EQ(FileValue(), 0);
    WriteFileValue("1");
    ASSERT_TRUE(Eventually([&] { return flags_.FileInterrupt(); }));
    ASSERT_TRUE(platform::RemoveFile(iniPath_));
    EXPECT_TRUE(Eventually([&] { return !flags_.FileInterrupt(); }));
}

// Both watchers feed one flags object. The shared-memory request is recorded while disabled but
// does not interrupt until SetEnabled(true). After that the file's request alone interrupts again.
TEST_F(WatcherTest, RequestsInterruptARunOnlyWhenEnabled) {
    SharedMemoryWatcher memoryWatcher(flags_, name_);
    InterruptFileWatcher fileWatcher(flags_, iniPath_);
    ASSERT_TRUE(memoryWatcher.Start());
    ASSERT_TRUE(fileWatcher.Start());
    ASSERT_TRUE(Eventually([&] { return memoryWatcher.Watching(); }));

    Request(1);
    ASSERT_TRUE(Eventually([&] { return flags_.SharedMemoryInterrupt(); }));
    EXPECT_FALSE(flags_.IsInterrupted());
    flags_.SetEnabled(true);
    EXPECT_TRUE(flags_.IsInterrupted());

    Request(0);
    ASSERT_TRUE(Eventually([&] { return !flags_.IsInterrupted(); }));
    WriteFileValue("1");
    EXPECT_TRUE(Eventually([&] { return flags_.IsInterrupted(); }));

    memoryWatcher.Stop();
    fileWatcher.Stop();
    EXPECT_FALSE(memoryWatcher.Running());
    EXPECT_FALSE(fileWatcher.Running());
}

// The real scale of 1.0 is set here and is put back by the fixture's destructor.
TEST_F(WatcherTest, WatchersStopPromptlyAtTheFullCadence) {
    // With the real one-second cadence a stop must still not wait it out:
    // many start/stop rounds finish well inside the test's time limit only if
    // Stop wakes the thread (measured nowhere; a hang would show as a timeout).
    platform::Clock::SetScale(1.0);
    SharedMemoryWatcher memoryWatcher(flags_, name_);
    InterruptFileWatcher fileWatcher(flags_, iniPath_);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(memoryWatcher.Start());
        ASSERT_TRUE(fileWatcher.Start());
        ASSERT_TRUE(Eventually([&] { return memoryWatcher.Watching(); }));
        memoryWatcher.Stop();
        fileWatcher.Stop();
        EXPECT_FALSE(memoryWatcher.Running());
        EXPECT_FALSE(fileWatcher.Running());
    }
}

// A second Start on a running watcher is refused for both kinds, and the first thread keeps
// running.
TEST_F(WatcherTest, StartingARunningWatcherIsRefused) {
    SharedMemoryWatcher memoryWatcher(flags_, name_);
    InterruptFileWatcher fileWatcher(flags_, iniPath_);
    ASSERT_TRUE(memoryWatcher.Start());
    ASSERT_TRUE(fileWatcher.Start());
    EXPECT_FALSE(memoryWatcher.Start());
    EXPECT_FALSE(fileWatcher.Start());
}  // the destructors stop both

// With no file present, the reset reports success and does not create one. With an existing file
// holding 1, it writes 0.
TEST_F(WatcherTest, ResetInterruptFileWritesZeroOnlyIntoAnExistingFile) {
    EXPECT_TRUE(ResetInterruptFile(iniPath_));
    EXPECT_FALSE(platform::FileExists(iniPath_));

    WriteFileValue("1");
    EXPECT_TRUE(ResetInterruptFile(iniPath_));
    EXPECT_EQ(FileValue(), 0);
}

// At scale 0 the cadence stays above zero, so a watcher never spins. At scale 1 a 1000 ms cadence
// stays 1000. The previous scale is restored at the end.
TEST(WatcherCadence, KeepsAFloorWhenTimeIsScaledToNothing) {
    double previous = platform::Clock::Scale();
    platform::Clock::SetScale(0.0);
    EXPECT_GT(WatcherCadence(1000).count(), 0);
    platform::Clock::SetScale(1.0);
    EXPECT_EQ(WatcherCadence(1000).count(), 1000);
    platform::Clock::SetScale(previous);
}

}  // namespace
}  // namespace bw
