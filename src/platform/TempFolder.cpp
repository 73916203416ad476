#include "platform/TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/Paths.h"
#include "platform/PrivateFolder.h"
#include "platform/SystemError.h"

namespace bw::platform {
namespace {

// The folder named by TMPDIR when it names one, else /tmp; no trailing '/'.
std::string BaseFolder() {
    const char* env = std::getenv("TMPDIR");
    std::string base = env && *env && DirectoryExists(env) ? env : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base;
}

}  // namespace

std::string TempFolder::Path(std::string* error) {
    const std::string base = BaseFolder();
    // A folder of this user that no one else may write into is used as it is.
    if (PrivateFolder own(base); own.ok())
        return base + "/";
    // A shared folder is only a place for this user's own folder, and only
    // when others cannot rename that folder away (the sticky bit, as /tmp has).
    struct stat st {};
    if (::stat(base.c_str(), &st) != 0) {
        if (error)
            *error = FolderRefusalText(base, LastSystemErrorText());
        return {};
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0) {
        if (error)
            *error = FolderRefusalText(base, "it is writable by others and not sticky");
        return {};
    }
    PrivateFolder mine(JoinPath(base, "burnwright-" + std::to_string(::geteuid())), true);
    if (!mine.ok()) {
        if (error)
            *error = mine.error();
        return {};
    }
    return mine.path() + "/";
}

TempFile::TempFile(const std::string& prefix) {
    std::string folder = TempFolder::Path();
    if (folder.empty())
        return;
    std::string templ = folder + prefix + "XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    int fd = ::mkstemp(buf.data());
    if (fd < 0)
        return;
    ::close(fd);
    path_ = buf.data();
}

TempFile::~TempFile() {
    if (!path_.empty() && !keep_)
        ::unlink(path_.c_str());
}

}  // namespace bw::platform
