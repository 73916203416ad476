#pragma once
// The system calls of the SCSI generic backend, behind a small interface so
// that tests can see the request blocks it builds without a device.
// Results follow the kernel's convention: >= 0 success, -errno on failure.
#include <memory>
#include <string>

namespace bw {

class ISgSystem {
public:
    virtual ~ISgSystem() = default;
    // open(2); a descriptor or -errno.
    virtual int Open(const std::string& path, int flags) = 0;
    // ioctl(2); >= 0 or -errno.
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void Close(int fd) = 0;
    // An exclusive flock on the open node, without waiting: 0, or -errno
    // (-EWOULDBLOCK while another descriptor of the node holds it).
    virtual int Lock(int fd) = 0;
};

// The machine's calls (open is repeated on EINTR, ioctl is not).
std::shared_ptr<ISgSystem> MakeRealSgSystem();

}  // namespace bw
