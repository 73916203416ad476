#pragma once
// A mutual-exclusion lock with a bounded wait, built on std::mutex and
// std::condition_variable.
//
// std::timed_mutex would do the same, but ThreadSanitizer (gcc 12, clang 14)
// reports a false "unlock of an unlocked mutex" for every timed wait on it,
// and such noise hides the real races. This lock keeps the 2000 ms waits of
// the pages and the logger and stays transparent to the race detector.
//
// It satisfies the TimedLockable requirements, so std::unique_lock works
// with it (try_lock_for, unlock on scope exit).
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace bw::platform {

class TimedLock {
public:
    TimedLock() = default;
    TimedLock(const TimedLock&) = delete;
    TimedLock& operator=(const TimedLock&) = delete;

    void lock() {
        std::unique_lock<std::mutex> guard(mutex_);
        freed_.wait(guard, [this] { return !held_; });
        held_ = true;
    }

    bool try_lock() {
        std::lock_guard<std::mutex> guard(mutex_);
        if (held_)
            return false;
        held_ = true;
        return true;
    }

    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
        return try_lock_until(std::chrono::steady_clock::now() + wait);
    }

    template <class Clock, class Duration>
    bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
        std::unique_lock<std::mutex> guard(mutex_);
        if (!freed_.wait_until(guard, deadline, [this] { return !held_; }))
            return false;
        held_ = true;
        return true;
    }

    void unlock() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            held_ = false;
        }
        freed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    bool held_ = false;
};

}  // namespace bw::platform
