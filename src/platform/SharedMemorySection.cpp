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

bool SharedMemorySection::CreateOrAdopt(const std::string& posix) {
    // A few rounds cover a segment removed between the two opens.
    for (int round = 0; round < 3; ++round) {
        fd_ = ::shm_open(posix.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0) {
            created_ = true;
            // The umask may have narrowed it further; never leave it wider.
            if (::fchmod(fd_, 0600) != 0)
                return Fail(Step::kOpen, errno);
            return true;
        }
        if (errno != EEXIST)
            return Fail(Step::kOpen, errno);
        fd_ = ::shm_open(posix.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd_ >= 0)
            break;
        if (errno == EACCES)
            return Fail(Step::kOwner, EACCES);  // not this user's to open
        // A link planted at the name (opened without following links): never
        // a segment of ours, whatever it leads to.
        if (errno == ELOOP)
            return Fail(Step::kOwner, ELOOP);
        if (errno != ENOENT)
            return Fail(Step::kOpen, errno);
    }
    if (fd_ < 0)
        return Fail(Step::kOpen, EEXIST);
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return Fail(Step::kOpen, errno);
    if (st.st_uid != ::geteuid())
        return Fail(Step::kOwner, EPERM);
    // This user's segment, left open to others by an older run: close it.
    if ((st.st_mode & 0077) != 0 && ::fchmod(fd_, 0600) != 0)
        return Fail(Step::kOwner, errno);
    return true;
}

bool SharedMemorySection::Attach(const std::string& name, size_t size, bool create) {
    Close();
    created_ = false;
    std::string posix = PosixName(name);
    if (posix.empty() || size == 0)
        return Fail(Step::kOpen, EINVAL);
    if (create) {
        if (!CreateOrAdopt(posix))
            return false;
    } else {
        fd_ = ::shm_open(posix.c_str(), O_RDWR | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return Fail(Step::kOpen, errno);
    }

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
        return Fail(Step::kLock, errno == EACCES ? EAGAIN : errno);
    // A remover may have taken the name away between the open and the mark:
    // a mark on a segment no one can reach any more would be no use.
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        return Fail(Step::kLock, errno);
    if (st.st_nlink == 0) {
        struct flock unlock = WholeFile(F_UNLCK);
        ::fcntl(fd_, F_OFD_SETLK, &unlock);
        return Fail(Step::kLock, EIDRM);
    }
    return true;
}

bool SharedMemorySection::RemoveIfUnused(const std::string& name) {
    std::string posix = PosixName(name);
    if (fd_ < 0 || posix.empty())
        return false;
    // The write lock is granted only while no other open holds a mark; held
    // until Close, it also keeps newcomers from marking the segment meanwhile.
    struct flock lock = WholeFile(F_WRLCK);
    if (::fcntl(fd_, F_OFD_SETLK, &lock) != 0)
        return false;
    struct stat mine {};
    if (::fstat(fd_, &mine) != 0 || mine.st_nlink == 0)
        return false;
    int named = ::shm_open(posix.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (named < 0)
        return false;
    struct stat other {};
    const bool same =
        ::fstat(named, &other) == 0 && other.st_dev == mine.st_dev && other.st_ino == mine.st_ino;
    ::close(named);
    return same && ::shm_unlink(posix.c_str()) == 0;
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
