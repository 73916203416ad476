#pragma once
// The bench lock: an exclusive flock on "bench.lock" in the bench folder,
// taken for every request and every control operation, so that two processes
// (or two threads, each request opening its own descriptor) never interleave
// a request on the same bench.
//
// The wait is bounded: the lock is polled without blocking every few
// milliseconds until `waitMs` has passed; then Acquire fails and the request
// is answered as if the device had gone away. The bound is not shortened by
// BURNWRIGHT_TIME_SCALE: it guards against a stuck peer, and a healthy peer's
// request must not be failed because a demonstration runs its pauses fast.
//
// Released by the destructor (or Release). One object per request; not shared
// between threads.
#include <cstdint>
#include <string>

namespace bw::sim {

class BenchLock {
public:
    BenchLock() = default;
    ~BenchLock();
    BenchLock(const BenchLock&) = delete;
    BenchLock& operator=(const BenchLock&) = delete;

    // True when the lock is held; otherwise false with the reason in *error
    // ("the bench is busy: ..." after the wait, or the system's text).
    bool Acquire(const std::string& lockPath, uint32_t waitMs, std::string* error);
    void Release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace bw::sim
