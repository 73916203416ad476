#include "workflows/ManageThread.h"

#include <chrono>
#include <thread>

namespace bw {

CManageThread::CManageThread(Callable callable) : callable_(std::move(callable)) {}

CManageThread::~CManageThread() {
    Stop();
    callable_ = nullptr;
}

void CManageThread::SetStackSize(const uint32_t* bytes) {
    if (bytes)
        stackSize_ = *bytes;
}

void CManageThread::SetLoop(const uint32_t* loop) {
    if (loop)
        loop_ = *loop != 0;
}

void* CManageThread::ThreadMain(void* arg) {
    auto* self = static_cast<CManageThread*>(arg);
    if (self->callable_) {
        if (self->loop_) {
            // The first call is made even when Stop came before the thread got
            // going: a command handed over before Start is always taken.
            do {
                self->callable_();
            } while (self->running_.load());
        } else {
            self->callable_();
        }
    }
    self->finished_.store(true);
    return nullptr;
}

bool CManageThread::Start() {
    Stop();
    running_.store(true);
    finished_.store(false);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (stackSize_ >= PTHREAD_STACK_MIN)
        pthread_attr_setstacksize(&attr, stackSize_);
    int rc = pthread_create(&thread_, &attr, &CManageThread::ThreadMain, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        running_.store(false);
        finished_.store(true);
        return false;
    }
    hasThread_ = true;
    return true;
}

bool CManageThread::PauseUnlessStopped(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> lock(pauseMutex_);
    return !pauseWake_.wait_for(lock, pause, [this] { return !running_.load(); });
}

int CManageThread::Stop(const PumpHook& pump, uint32_t limitMs) {
    {
        // Under the pause mutex, so that a pause cannot miss the wake-up
        // between testing the flag and starting to wait.
        std::lock_guard<std::mutex> lock(pauseMutex_);
        running_.store(false);
    }
    pauseWake_.notify_all();
    if (!hasThread_)
        return 1;
    auto start = std::chrono::steady_clock::now();
    while (!finished_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (pump)
            pump();
        if (limitMs != 0 &&
            std::chrono::steady_clock::now() - start > std::chrono::milliseconds(limitMs))
            return 0;  // still running; a later Stop (or the destructor) waits again
    }
    pthread_join(thread_, nullptr);
    hasThread_ = false;
    return 1;
}

}  // namespace bw
