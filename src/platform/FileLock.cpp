#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "platform/SystemError.h"

namespace bw::platform {
namespace {

// A swapped lock file is retried this often before the lock counts as failed.
constexpr int kSwapRetries = 8;

bool SafeSharedFolder(const struct stat& st) {
    if (!S_ISDIR(st.st_mode))
        return false;
    // Only root or we may own it: the owner of a folder may remove any name in it.
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return false;
    // Writable by others only with the sticky bit, which keeps names to their owners.
    if ((st.st_mode & (S_IWOTH | S_IWGRP)) != 0 && (st.st_mode & S_ISVTX) == 0)
        return false;
    return true;
}

}  // namespace

FileLock::~FileLock() {
    Release();
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_), error_(other.error_) {
    other.fd_ = -1;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        Release();
        fd_ = other.fd_;
        error_ = other.error_;
        other.fd_ = -1;
    }
    return *this;
}

void FileLock::Release() {
    if (fd_ >= 0)
        ::close(fd_);  // drops the flock
    fd_ = -1;
}

FileLock::Result FileLock::Fail(int err, const std::string& what, std::string* error) {
    error_ = err;
    if (error)
        *error = what + ": " + SystemErrorText(err);
    return Result::Failed;
}

FileLock::Result FileLock::Take(int fd, const std::string& what, std::string* error) {
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            error_ = 0;
            return Result::Locked;
        }
        int err = errno;
        if (err == EINTR)
            continue;
        ::close(fd);
        if (err == EWOULDBLOCK) {
            error_ = err;
            if (error)
                *error = what + " is in use by another run";
            return Result::Busy;
        }
        return Fail(err, what, error);
    }
}

FileLock::Result FileLock::LockNode(const std::string& path, std::string* error) {
    Release();
    // Read access is all flock needs; O_NONBLOCK keeps a node that would wait
    // on open (a tty, a fifo) from stalling the run.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return Fail(errno, path, error);
    return Take(fd, path, error);
}

FileLock::Result FileLock::LockFile(const std::string& path, std::string* error) {
    Release();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return Fail(errno, path, error);
    return Take(fd, path, error);
}

FileLock::Result FileLock::LockShared(const std::string& folder, const std::string& name,
                                      std::string* error) {
    Release();
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    struct stat dir {};
    if (::lstat(base.c_str(), &dir) != 0)
        return Fail(errno, base, error);
    if (!SafeSharedFolder(dir))
        return Fail(EPERM, base + " (not a safe folder for shared locks)", error);
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return Fail(EINVAL, base + "/" + name, error);
    const std::string path = base + "/" + name;

    for (int attempt = 0; attempt < kSwapRetries; ++attempt) {
        // An existing file is opened as it is (no O_CREAT: a file another user
        // made in a sticky folder may not be opened with it, and we never
        // want to truncate or re-own it); a missing one is created by us alone.
        int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0 && errno == ENOENT) {
            fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0 && errno == EEXIST)
                continue;  // someone made it between the two calls
            if (fd >= 0)
                ::fchmod(fd, 0644);  // others must be able to open it despite our umask
        }
        if (fd < 0)
            return Fail(errno, path, error);
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            int err = errno;
            ::close(fd);
            return Fail(err, path, error);
        }
        if (!S_ISREG(st.st_mode) || st.st_nlink != 1) {
            ::close(fd);
            return Fail(EPERM, path + " (not a plain lock file)", error);
        }
        Result r = Take(fd, path, error);
        if (r != Result::Locked)
            return r;
        // The name must still lead to the inode we locked: a file removed or
        // replaced meanwhile would let another run lock a different one.
        struct stat now {};
        if (::lstat(path.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
            return Result::Locked;
        Release();
    }
    return Fail(EAGAIN, path + " (replaced while being locked)", error);
}

std::string FileLock::SharedFolder() {
    struct stat st {};
    if (::lstat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
        (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0)
        return "/run/lock/";
    return "/tmp/";
}

std::string FileLock::NameFor(const std::string& text) {
    std::string out;
    uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
        out += keep ? c : '_';
    }
    if (out.size() > 64)
        out.resize(64);
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "-%016" PRIx64, hash);
    return out + suffix;
}

}  // namespace bw::platform
