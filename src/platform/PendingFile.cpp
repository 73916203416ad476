/*
 * The constructor creates the hidden pending file beside the target with mkostemp; Write adds
 * bytes to it, and Commit syncs, closes and renames it, after which the destructor has nothing
 * left to remove.
 */
#include "platform/PendingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/Console.h"
#include "platform/Paths.h"

namespace bw::platform {

PendingFile::PendingFile(const std::string& target) : target_(target) {
    std::string folder = FolderOf(target);
    if (folder.empty())
        folder = ".";
    const std::string pattern = JoinPath(folder, "." + FileNameOf(target) + ".partXXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) {
        temp_ = name.data();
        ::fchmod(fd_, 0644);
    }
}

PendingFile::~PendingFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.empty())
        ::unlink(temp_.c_str());
}

bool PendingFile::Write(const uint8_t* data, size_t length) {
    return fd_ >= 0 && WriteAll(fd_, data, length);
}

bool PendingFile::Commit() {
    if (fd_ < 0)
        return false;
    // The sync comes before the rename so the target name leads only to data already on disk.
    bool ok = ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    // On any failure temp_ stays set, so the destructor unlinks the pending file; fd_ is already
    // -1, so a second Commit returns false.
    if (ok && ::rename(temp_.c_str(), target_.c_str()) == 0) {
        temp_.clear();
        return true;
    }
    return false;
}

}  // namespace bw::platform
