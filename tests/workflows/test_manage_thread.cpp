// The worker-thread wrapper: looping and one-shot calls, stopping while a call
// is in progress, the pump hook, and restarting.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "workflows/ManageThread.h"

namespace bw {
namespace {

void WaitFor(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ManageThread, LoopsUntilStoppedAndFinishesTheCallInProgress) {
    std::atomic<int> calls{0};
    std::atomic<bool> inCall{false};
    std::atomic<bool> overlapped{false};
    CManageThread t([&] {
        if (inCall.exchange(true))
            overlapped = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        ++calls;
        inCall = false;
    });
    uint32_t loop = 1;
    t.SetLoop(&loop);
    EXPECT_TRUE(t.IsLooping());
    ASSERT_TRUE(t.Start());
    EXPECT_TRUE(t.IsRunning());
    WaitFor([&] { return calls >= 2 && inCall; });
    int pumps = 0;
    EXPECT_EQ(t.Stop([&] { ++pumps; }), 1);
    EXPECT_FALSE(t.IsRunning());
    EXPECT_FALSE(inCall);  // the call in progress was finished, not cut off
    EXPECT_GT(pumps, 0);   // the caller's queue was serviced while waiting
    int after = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls, after);
    EXPECT_FALSE(overlapped);
}

TEST(ManageThread, WithoutLoopCallsOnceAndCanStartAgain) {
    std::atomic<int> calls{0};
    CManageThread t([&] { ++calls; });
    ASSERT_TRUE(t.Start());
    WaitFor([&] { return calls == 1; });
    EXPECT_EQ(t.Stop(), 1);
    ASSERT_TRUE(t.Start());
    EXPECT_EQ(t.Stop(), 1);
    EXPECT_EQ(calls, 2);
}

TEST(ManageThread, StopWithoutThreadAndWithoutCallable) {
    CManageThread idle;
    EXPECT_EQ(idle.Stop(), 1);
    ASSERT_TRUE(idle.Start());  // no callable: the thread returns at once
    EXPECT_EQ(idle.Stop(), 1);
}

TEST(ManageThread, StopWithALimitReportsAThreadStillBusy) {
    std::atomic<bool> release{false};
    CManageThread t([&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    uint32_t stack = 256 * 1024;
    t.SetStackSize(&stack);
    ASSERT_TRUE(t.Start());
    EXPECT_EQ(t.Stop({}, 30), 0);
    release = true;
    EXPECT_EQ(t.Stop(), 1);
}

}  // namespace
}  // namespace bw

namespace bw {
namespace {

TEST(ManageThread, StopRightAfterStartStillMakesTheFirstCall) {
    for (int i = 0; i < 20; ++i) {
        std::atomic<int> calls{0};
        CManageThread t([&] { ++calls; });
        uint32_t loop = 1;
        t.SetLoop(&loop);
        ASSERT_TRUE(t.Start());
        EXPECT_EQ(t.Stop(), 1);
        EXPECT_GE(calls.load(), 1);
    }
}

}  // namespace
}  // namespace bw

namespace bw {
namespace {

// A worker resting in a long poll pause ends as soon as it is stopped: the
// pause would otherwise hold every console run and closing window for its
// whole length (the test would run into ctest's limit).
TEST(ManageThread, StopCutsAPauseShortAndAPauseAfterStopDoesNotWait) {
    CManageThread worker;
    std::atomic<int> calls{0};
    std::atomic<bool> wholePause{true};
    worker.SetCallable([&] {
        ++calls;
        wholePause.store(worker.PauseUnlessStopped(std::chrono::hours(1)));
    });
    uint32_t loop = 1;
    worker.SetLoop(&loop);
    ASSERT_TRUE(worker.Start());
    while (calls.load() == 0)
        std::this_thread::yield();
    EXPECT_EQ(worker.Stop(), 1);
    EXPECT_FALSE(wholePause.load());
    EXPECT_FALSE(worker.PauseUnlessStopped(std::chrono::hours(1)));
}

}  // namespace
}  // namespace bw
