/*
 * Takes and releases the bench lock as an exclusive flock on a lock file, polling without blocking
 * until a deadline. The descriptor in fd_ is the only state, and -1 means the lock is not held.
 */
#include "BenchLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/Clock.h"
#include "platform/SystemError.h"

namespace bw::sim {
namespace {

// Poll interval. Clock::Limit keeps it (it is below the clock's floor), so a
// time scale of 0 does not turn the wait into a spin.
constexpr uint32_t kPollMs = 2;

}  // namespace

BenchLock::~BenchLock() {
    Release();
}

void BenchLock::Release() {
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    fd_ = -1;
}

bool BenchLock::Acquire(const std::string& lockPath, uint32_t waitMs, std::string* error) {
    // Drops any lock this object already holds, so calling Acquire twice never leaks a descriptor.
    Release();
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (error)
            *error = lockPath + ": " + platform::LastSystemErrorText();
        return false;
    }
    const auto deadline = platform::Clock::Now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return true;
        }
        int err = errno;
        // EINTR counts as busy and is retried; any other error ends the wait at once.
        if (err != EWOULDBLOCK && err != EINTR) {
            ::close(fd);
            if (error)
                *error = lockPath + ": " + platform::SystemErrorText(err);
            return false;
        }
        // The deadline is checked only after an attempt, so a waitMs of 0 still tries the lock
        // once.
        if (platform::Clock::Now() >= deadline) {
            ::close(fd);
            if (error)
                *error = "the bench is busy: " + lockPath + " stayed locked for " +
                         std::to_string(waitMs) + " ms";
            return false;
        }
        std::this_thread::sleep_for(platform::Clock::Limit(kPollMs));
    }
}

}  // namespace bw::sim
