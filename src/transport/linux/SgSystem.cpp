#include "transport/linux/SgSystem.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace bw {
namespace {

class RealSgSystem : public ISgSystem {
public:
    int Open(const std::string& path, int flags) override {
        int fd;
        do {
            fd = ::open(path.c_str(), flags);
        } while (fd < 0 && errno == EINTR);
        return fd < 0 ? -errno : fd;
    }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        // Not repeated on EINTR: the command may already have reached the
        // device, and a vendor command must not be sent twice.
        int r = ::ioctl(fd, request, arg);
        return r < 0 ? -errno : r;
    }
    void Close(int fd) override { ::close(fd); }
    int Lock(int fd) override {
        int r;
        do {
            r = ::flock(fd, LOCK_EX | LOCK_NB);
        } while (r < 0 && errno == EINTR);
        return r < 0 ? -errno : 0;
    }
};

}  // namespace

std::shared_ptr<ISgSystem> MakeRealSgSystem() {
    return std::make_shared<RealSgSystem>();
}

}  // namespace bw
