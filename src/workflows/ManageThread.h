#pragma once
// The worker-thread wrapper of every writer page: calls a bound page function
// in a loop (or once) on its own thread until stopped. The looping thread
// makes its first call even when Stop() came first, so a caller can hand over
// one command, Start() and Stop() at once to run exactly that command.
//
// Stop() clears the running flag and waits in 10 ms steps for the thread to
// finish the call it is in; on every step it runs the caller's pump hook, so a
// GUI thread keeps its event queue serviced while it waits (a worker blocked
// on a synchronous notification to that thread can then finish). Start/Stop
// are called from one controlling thread; IsRunning/IsLooping from any.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace bw {

class CManageThread {
public:
    using Callable = std::function<void()>;
    using PumpHook = std::function<void()>;

    explicit CManageThread(Callable callable = {});
    virtual ~CManageThread();  // stops the thread, then releases the callable
    CManageThread(const CManageThread&) = delete;
    CManageThread& operator=(const CManageThread&) = delete;

    virtual void SetStackSize(const uint32_t* bytes);
    virtual void SetLoop(const uint32_t* loop);
    // Stops a previous thread, sets running and creates the thread. True when created.
    virtual bool Start();
    // Clears running and waits for the thread. 1 when it ended (or there was
    // none), 0 when the wait failed. `limitMs` 0 waits until the call in
    // progress returns (every page step has limits of its own).
    virtual int Stop(const PumpHook& pump = {}, uint32_t limitMs = 0);
    virtual bool IsRunning() const { return running_.load(); }
    virtual bool IsLooping() const { return loop_; }

    void SetCallable(Callable callable) { callable_ = std::move(callable); }

    // For the thread's own call: waits `pause` or until Stop() is called,
    // whichever comes first. True when the whole pause passed (still
    // running). A page's idle and polling pauses go through here, so that
    // closing a page never waits out a poll interval.
    bool PauseUnlessStopped(std::chrono::milliseconds pause);

private:
    static void* ThreadMain(void* self);

    Callable callable_;
    uint32_t stackSize_ = 0;  // 0: the system default
    std::atomic<bool> running_{false};
    std::mutex pauseMutex_;
    std::condition_variable pauseWake_;
    std::atomic<bool> finished_{true};
    bool hasThread_ = false;
    pthread_t thread_{};
    bool loop_ = false;
};

}  // namespace bw
