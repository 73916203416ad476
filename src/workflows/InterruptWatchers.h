#pragma once
// The external interrupt channel of an ICP run: the flags the page's worker
// reads between blocks, and the two watchers that keep them current, one on
// the shared-memory section and one on the interrupt INI file.
//
// Each watcher is a reusable worker: Start() launches its thread, Stop() asks
// it to end and joins it. Stop wakes the thread at once (it never waits out a
// cadence), so it returns promptly. Start and Stop are called from one
// controlling thread; never call Stop from the watcher's own thread. The
// destructor stops.
//
// The watchers poll every kCadenceMs through the clock. The cadence is scaled
// by BURNWRIGHT_TIME_SCALE but keeps the clock's limit floor, so a scale of 0
// makes polling quick without turning it into a busy loop.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "workflows/ShareMemory.h"

namespace bw {

// The three interrupt flags. The watchers write them, the worker reads them;
// each is a single atomic, so a stale read only delays an interrupt by one
// block. Thread-safe.
class InterruptFlags {
public:
    // Set by /EnableInterrupt; without it nothing from outside interrupts a run.
    void SetEnabled(bool on) { enabled_.store(on, std::memory_order_relaxed); }
    bool Enabled() const { return enabled_.load(std::memory_order_relaxed); }
    void SetSharedMemoryInterrupt(bool on) { sharedMemory_.store(on, std::memory_order_relaxed); }
    bool SharedMemoryInterrupt() const { return sharedMemory_.load(std::memory_order_relaxed); }
    void SetFileInterrupt(bool on) { file_.store(on, std::memory_order_relaxed); }
    bool FileInterrupt() const { return file_.load(std::memory_order_relaxed); }

    // Enabled and requested through either channel.
    bool IsInterrupted() const { return Enabled() && (SharedMemoryInterrupt() || FileInterrupt()); }

private:
    std::atomic<bool> enabled_{false};
    std::atomic<bool> sharedMemory_{false};
    std::atomic<bool> file_{false};
};

// One thread running one body, which can be asked to end at any moment.
class StoppableWorker {
public:
    StoppableWorker() = default;
    ~StoppableWorker();
    StoppableWorker(const StoppableWorker&) = delete;
    StoppableWorker& operator=(const StoppableWorker&) = delete;

    // Starts `body` on a new thread (joining a previous one whose body has
    // ended). False while a body still runs or when the thread cannot be
    // created.
    bool Start(std::function<void()> body);
    // Asks the body to end, wakes it from Pause and joins the thread. Safe to
    // call when nothing runs.
    void Stop();
    // A thread is attached (started and not yet joined; its body may have ended).
    bool Running() const { return thread_.joinable(); }
    // The body of the last Start has returned.
    bool Finished() const { return finished_.load(); }
    // A body is running now.
    bool Busy() const { return Running() && !Finished(); }

    // For the body: waits `duration` or until Stop is asked, whichever comes
    // first. Returns false when the body should end.
    bool Pause(std::chrono::milliseconds duration);
    bool StopRequested() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

// Watches data byte 0 of the shared-memory section and copies it into the
// shared-memory interrupt flag (set exactly when the byte is 1).
//
// Start() makes the first attempt to take the section itself, so that a
// section this run must not use is reported before the run goes on; further
// attempts (up to kCreateAttempts in all, kRetryPauseMs apart) are the
// thread's. The section is created (mode 0600) or adopted when it belongs to
// the running user, then its 256 data bytes are zeroed, it is marked watched and byte
// 0 read every cadence. A section of another user is left alone: the notice
// function hears why (the run goes on without this channel; the interrupt
// file still works) and the thread ends. A section that cannot be created is
// logged (level 1) and the thread ends. When the watcher stops, the section
// is removed unless another run still watches it.
class SharedMemoryWatcher {
public:
    static constexpr int kCreateAttempts = 11;
    static constexpr uint32_t kRetryPauseMs = 100;
    static constexpr uint32_t kCadenceMs = 1000;
    // Receives a one-line text for the operator; called from Start() or from
    // the watcher's thread.
    using NoticeFn = std::function<void(const std::string& text)>;

    explicit SharedMemoryWatcher(InterruptFlags& flags,
                                 std::string name = CShareMemory::kDefaultName,
                                 NoticeFn notice = {});
    ~SharedMemoryWatcher();
    SharedMemoryWatcher(const SharedMemoryWatcher&) = delete;
    SharedMemoryWatcher& operator=(const SharedMemoryWatcher&) = delete;

    // False while a watcher thread still runs.
    bool Start();
    void Stop();
    bool Running() const { return worker_.Running(); }
    // The section is created and being watched.
    bool Watching() const { return watching_.load(); }
    // The thread's body has ended (stopped, or the section could not be had).
    bool Finished() const { return worker_.Finished(); }

private:
    enum class Attempt { kAttached, kForeign, kRetry, kGiveUp };
    Attempt TryAttach();
    void Run(Attempt first);

    InterruptFlags& flags_;
    std::string name_;
    NoticeFn notice_;
    // Used by Start() before the thread exists and by the thread after.
    CShareMemory memory_;
    int lastResult_ = CShareMemory::kOk;
    std::string lastError_;
    std::atomic<bool> watching_{false};
    StoppableWorker worker_;
};

// Watches the interrupt INI file (section "Interrupt", key "IsInterrupt") and
// sets the interrupt-file flag exactly when the value reads as 1.
//
// Start() first writes IsInterrupt="0" (so a "1" left by an earlier run does
// not stop this one) and clears the flag, then the thread reads the value
// every cadence (a missing file reads as 0).
class InterruptFileWatcher {
public:
    static constexpr uint32_t kCadenceMs = 1000;

    InterruptFileWatcher(InterruptFlags& flags, std::string iniPath);
    ~InterruptFileWatcher();
    InterruptFileWatcher(const InterruptFileWatcher&) = delete;
    InterruptFileWatcher& operator=(const InterruptFileWatcher&) = delete;

    // False while a watcher thread still runs. The reset of the file happens before it
    // returns; a file that cannot be written is logged (level 1) and watched
    // all the same.
    bool Start();
    void Stop();
    bool Running() const { return worker_.Running(); }

private:
    void Run();

    InterruptFlags& flags_;
    std::string path_;
    StoppableWorker worker_;
};

// Writes IsInterrupt="0" into the interrupt file when the file exists (it is
// never created here). Returns false only when an existing file could not be
// written. For the page's destruction.
bool ResetInterruptFile(const std::string& iniPath);

// The pause between two polls of a watcher.
std::chrono::milliseconds WatcherCadence(uint32_t ms);

}  // namespace bw
