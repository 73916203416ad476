/*
 * PrivateFolder looks at a path with lstat, opens it with O_NOFOLLOW, then compares the open
 * descriptor's device and inode with what lstat saw and checks it again, keeping the descriptor
 * only when every step passes. PrivateFile duplicates that descriptor, creates its file relative
 * to it under a random hidden name, and Commit renames that name within the same folder. A file
 * never committed loses its fresh name in the destructor. The PrivateFolder is needed only while a
 * PrivateFile is built, since the file holds its own duplicate of the descriptor.
 */
#include "platform/PrivateFolder.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/Paths.h"
#include "platform/SystemError.h"

namespace bw::platform {
namespace {

std::string WithoutTrailingSlashes(std::string path) {
    // The size check keeps "/" itself as the root instead of emptying it.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The reason a folder with this status must not be written into, or empty.
std::string ProblemOf(const struct stat& st) {
    // The checks run in this order, so the first one that fails gives the reason; only a folder
    // owned by the effective user with no group or other write bit passes.
    if (S_ISLNK(st.st_mode))
        return "it is a link";
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (st.st_uid != ::geteuid())
        return "it belongs to another user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return "it is writable by group or others";
    return {};
}

unsigned RandomWord() {
    unsigned word = 0;
    // A short or failed read falls back to the process id times a constant plus a rising counter.
    if (::getrandom(&word, sizeof word, 0) != static_cast<ssize_t>(sizeof word)) {
        // Uniqueness, not secrecy, is what matters: O_EXCL refuses a taken name.
        static unsigned counter = 0;
        word = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
    }
    return word;
}

}  // namespace

std::string FolderRefusalText(const std::string& folder, const std::string& reason) {
    return "Cannot use the folder " + folder + ": " + reason;
}

// ---- PrivateFolder ----

PrivateFolder::PrivateFolder(const std::string& path, bool create)
    : path_(WithoutTrailingSlashes(path)) {
    if (path_.empty()) {
        reason_ = "no folder is known";
        return;
    }
    // Without the trailing '/': a final '/' would make the system follow a link.
    if (create && ::mkdir(path_.c_str(), 0700) != 0 && errno != EEXIST) {
        reason_ = "it cannot be created: " + LastSystemErrorText();
        return;
    }
    struct stat named {};
    // lstat makes a link at the path show up as a link, which is then refused instead of followed.
    if (::lstat(path_.c_str(), &named) != 0) {
        reason_ = "it cannot be read: " + LastSystemErrorText();
        return;
    }
    if (std::string problem = ProblemOf(named); !problem.empty()) {
        reason_ = problem;
        return;
    }
    int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        reason_ = "it cannot be opened: " + LastSystemErrorText();
        return;
    }
    struct stat opened {};
    // lstat and the opened folder must agree on device and inode; otherwise the path changed
    // between the two calls and the descriptor could lead elsewhere.
    if (::fstat(fd, &opened) != 0 || opened.st_dev != named.st_dev ||
        opened.st_ino != named.st_ino) {
        ::close(fd);
        reason_ = "it was replaced while being checked";
        return;
    }
    // Ownership and permissions are checked again on the open folder itself, because they may have
    // changed after lstat.
    if (std::string problem = ProblemOf(opened); !problem.empty()) {
        ::close(fd);
        reason_ = problem;
        return;
    }
    fd_ = fd;
}

PrivateFolder::~PrivateFolder() {
    if (fd_ >= 0)
        ::close(fd_);
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      reason_(std::move(other.reason_)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
        // The old descriptor is closed before this object takes the other's, and the moved-from
        // object is left not ok() with fd -1.
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        reason_ = std::move(other.reason_);
    }
    return *this;
}

// ---- PrivateFile ----

PrivateFile::PrivateFile(const PrivateFolder& folder, const std::string& name)
    : name_(name), path_(JoinPath(folder.path(), name)) {
    // With a refused folder, its full refusal text becomes this file's error and nothing is
    // created.
    if (!folder.ok()) {
        error_ = folder.error();
        return;
    }
    // A name with '/' or a dot name could lead out of the folder, so it is refused before any file
    // exists.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        error_ = "not a file name: " + name;
        return;
    }
    // The duplicate keeps the folder open for this object's whole life, whatever happens to the
    // PrivateFolder it came from.
    dirFd_ = ::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0);
    if (dirFd_ < 0) {
        error_ = LastSystemErrorText();
        return;
    }
    // Keep the fresh name within the file-name limit for any final name.
    std::string stem = name.size() > 200 ? name.substr(0, 200) : name;
    // Up to 16 random names are tried: EEXIST moves on to the next one, and any other error stops
    // the loop. Example: "a.ini" is first created as something like ".a.ini.1f3c09ab.new".
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", RandomWord());
        std::string fresh = "." + stem + "." + suffix + ".new";
        int fd = ::openat(dirFd_, fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
        if (fd >= 0) {
            fd_ = fd;
            fresh_ = fresh;
        } else if (errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0)
        error_ = path_ + ": " + LastSystemErrorText();
}

PrivateFile::~PrivateFile() {
    // Until Commit succeeds the fresh name is removed, even after Release; the open file stays
    // usable through any descriptor still held.
    if (!committed_ && !fresh_.empty() && dirFd_ >= 0)
        ::unlinkat(dirFd_, fresh_.c_str(), 0);
    if (fd_ >= 0)
        ::close(fd_);
    if (dirFd_ >= 0)
        ::close(dirFd_);
}

bool PrivateFile::Commit() {
    // When both are empty the constructor failed; after Release fd_ is -1 but fresh_ remains, so
    // Commit still renames.
    if (fd_ < 0 && fresh_.empty())
        return false;
    // A second Commit changes nothing and returns true.
    if (committed_)
        return true;
    // renameat within the one held folder replaces whatever stands under the final name, a link
    // included, without following it.
    if (::renameat(dirFd_, fresh_.c_str(), dirFd_, name_.c_str()) != 0) {
        error_ = path_ + ": " + LastSystemErrorText();
        return false;
    }
    committed_ = true;
    return true;
}

int PrivateFile::Release() {
    // fd() gives -1 afterwards, and the destructor no longer closes the descriptor.
    return std::exchange(fd_, -1);
}

}  // namespace bw::platform
