// The bounded-wait lock that replaces std::timed_mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/TimedLock.h"

namespace bw::platform {
namespace {

using namespace std::chrono_literals;

TEST(TimedLock, AHeldLockRefusesUntilReleased) {
    TimedLock lock;
    ASSERT_TRUE(lock.try_lock());
    // A second try_lock by the thread that owns the lock is refused too, so the lock is not
    // recursive.
    EXPECT_FALSE(lock.try_lock());
    // It starts at true, so only a refusal from try_lock_for can make it false.
    std::atomic<bool> got{true};
    std::thread other([&] { got = lock.try_lock_for(20ms); });
    other.join();
    EXPECT_FALSE(got.load()) << "a held lock must refuse after the wait";

    // A waiter with a generous limit gets the lock as soon as it is released.
    std::atomic<bool> waiting{false};
    std::thread waiter([&] {
        waiting = true;
        got = lock.try_lock_for(30s);
        if (got)
            lock.unlock();
    });
    // Waiting for the flag and then another 10 ms makes it likely that the waiter is already
    // blocked inside try_lock_for when unlock runs.
    while (!waiting)
        std::this_thread::yield();
    std::this_thread::sleep_for(10ms);
    lock.unlock();
    waiter.join();
    EXPECT_TRUE(got.load());
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();
}

TEST(TimedLock, GuardsACounterAcrossThreads) {
    TimedLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                std::unique_lock<TimedLock> hold(lock, std::defer_lock);
                // Odd turns use try_lock_for and even turns use lock, both through unique_lock.
                // counter is a plain long, so 4 threads of 2000 turns reach 8000 only if every
                // increment ran under the lock.
                if (i % 2 ? hold.try_lock_for(10s) : (hold.lock(), true))
                    ++counter;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 8000);
}

}  // namespace
}  // namespace bw::platform
