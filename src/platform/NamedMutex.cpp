/*
 * Opens or creates "<name>.lock" in the temporary folder and tries once, at construction, to take
 * an exclusive flock on it; closing the descriptor in Close() or the destructor drops the lock.
 */
#include "platform/NamedMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/TempFolder.h"

namespace bw::platform {

NamedMutex::NamedMutex(const std::string& name) {
    std::string folder = TempFolder::Path();
    if (folder.empty()) {
        error_ = EACCES;
        return;
    }
    std::string path = folder + name + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    // LOCK_NB fails at once when another process holds the lock, and the descriptor stays open, so
    // valid() can be true while first() is false.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        owner_ = true;
    } else {
        error_ = errno;
    }
}

NamedMutex::~NamedMutex() {
    Close();
}

void NamedMutex::Close() {
    if (fd_ >= 0) {
        ::close(fd_);  // releases the flock
        fd_ = -1;
    }
    owner_ = false;
}

}  // namespace bw::platform
