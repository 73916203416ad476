#pragma once
// An exclusive lock held with flock(2) on one open descriptor, for as long as
// the object lives. It keeps one writer to one run across processes: the
// kernel drops the lock when the descriptor closes, so a run that crashes
// never leaves a writer locked.
//
// Three places a lock can live:
// - LockNode: the device node itself (/dev/sgN, /dev/hidrawN). Every opener
//   of the node, whatever path it came by, meets the same inode.
// - LockFile: a lock file in a folder of our own (a bench folder), created
//   when missing; a link in its place is refused.
// - LockShared: a lock file in a folder every user can write (sticky, like
//   /tmp), for a writer that no device node of ours stands for. Such a folder
//   lets another user plant names, so the file is never followed through a
//   link (O_NOFOLLOW, O_EXCL on creation), must be a plain file with one
//   name, is opened without O_CREAT when it exists (a file someone else made
//   is used, read-only, not re-created), and after the lock is taken the
//   name must still lead to the locked inode; a file that was swapped
//   meanwhile is let go and the lock taken again.
//
// Nothing waits here: a lock held elsewhere answers Busy at once, and the
// caller decides how long to keep trying. Not shared between threads.
#include <string>

namespace bw::platform {

class FileLock {
public:
    enum class Result { Locked, Busy, Failed };

    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Busy: another descriptor holds the lock. Failed: the reason is in
    // *error (and error() holds errno). Any lock held before is let go first.
    Result LockNode(const std::string& path, std::string* error = nullptr);
    Result LockFile(const std::string& path, std::string* error = nullptr);
    // `folder` must exist, be a folder (not a link) and be sticky when others
    // may write it; `name` is a plain file name.
    Result LockShared(const std::string& folder, const std::string& name,
                      std::string* error = nullptr);

    void Release();
    bool held() const { return fd_ >= 0; }
    int error() const { return error_; }

    // The folder for shared locks on this machine: /run/lock when it is a
    // sticky folder every user may write, else /tmp. With a trailing '/'.
    static std::string SharedFolder();
    // `text` turned into a file name: letters, digits, '-', '_' and '.' kept,
    // everything else '_', followed by a hash of the whole text so that two
    // texts never share a name by their replaced characters.
    static std::string NameFor(const std::string& text);

private:
    Result Take(int fd, const std::string& what, std::string* error);
    Result Fail(int err, const std::string& what, std::string* error);

    int fd_ = -1;
    int error_ = 0;
};

}  // namespace bw::platform
