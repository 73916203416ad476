#include "platform/SharedMemorySection.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace bw::platform {
namespace {

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// A lock over the whole segment. Open-file-description locks belong to this
// open of the segment, not to the process, so two objects in one process see
// each other's marks, and the mark ends when the descriptor is closed.
struct flock WholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    lock.l_pid = 0;
    return lock;
}

}  // namespace

SharedMemorySection::~SharedMemorySection() {
    Close();
}

std::string SharedMemorySection::PosixName(const std::string& name) {
    std::string rest = name;
    if (StartsWith(rest, "Global\\"))
        rest = rest.substr(7);
    else if (StartsWith(rest, "Local\\"))
        rest = rest.substr(6);
    else if (StartsWith(rest, "/"))
        rest = rest.substr(1);
    if (rest.empty() || rest.find_first_of("/\\") != std::string::npos)
        return {};
    return "/" + rest;
}

bool SharedMemorySection::Create(const std::string& name, size_t size) {
    return Attach(name, size, true);
}

bool SharedMemorySection::Open(const std::string& name, size_t size) {
    return Attach(name, size, false);
}

bool SharedMemorySection::Attach(const std::string& name, size_t size, bool create) {
    Close();
    std::string posix = PosixName(name);
    if (posix.empty() || size == 0)
        return Fail(Step::kOpen, EINVAL);
    int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    fd_ = ::shm_open(posix.c_str(), flags, 0600);
    if (fd_ < 0)
        return Fail(Step::kOpen, errno);

    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return Fail(Step::kSize, errno);
    const bool tooSmall = st.st_size < 0 || static_cast<uint64_t>(st.st_size) < size;
    if (tooSmall) {
        // Touching a mapping beyond the end of the segment raises SIGBUS: a
        // creator grows the segment (never shrinks it, others may map more),
        // an opener refuses it.
        if (!create)
            return Fail(Step::kSize, EMSGSIZE);
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0)
            return Fail(Step::kSize, errno);
    }

    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED)
        return Fail(Step::kMap, errno);
    data_ = static_cast<uint8_t*>(p);
    size_ = size;
    error_ = 0;
    step_ = Step::kNone;
    return true;
}

bool SharedMemorySection::Fail(Step step, int error) {
    if (step != Step::kLock)
        Close();
    step_ = step;
    error_ = error;
    return false;
}

void SharedMemorySection::Close() {
    if (data_) {
        ::munmap(data_, size_);
        data_ = nullptr;
    }
    size_ = 0;
    if (fd_ >= 0) {
        ::close(fd_);  // also ends the in-use mark
        fd_ = -1;
    }
}

bool SharedMemorySection::HoldInUse() {
    if (fd_ < 0)
        return Fail(Step::kLock, EBADF);
    struct flock lock = WholeFile(F_RDLCK);
    if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0)
        return Fail(Step::kLock, errno);
    return true;
}

bool SharedMemorySection::InUseElsewhere() const {
    if (fd_ < 0)
        return false;
    // Asking for a write lock reports any read lock held through another open.
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd_, F_OFD_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}

bool SharedMemorySection::Remove(const std::string& name) {
    std::string posix = PosixName(name);
    if (posix.empty())
        return false;
    if (::shm_unlink(posix.c_str()) == 0)
        return true;
    return errno == ENOENT;
}

}  // namespace bw::platform
