#include "platform/TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/Paths.h"
#include "platform/SystemError.h"

namespace bw::platform {

std::string TempFolder::Path(std::string* error) {
    const char* env = std::getenv("TMPDIR");
    if (env && *env && DirectoryExists(env)) {
        std::string p = env;
        if (p.back() != '/')
            p += '/';
        return p;
    }
    std::string p = "/tmp/burnwright-" + std::to_string(::getuid());
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error)
            *error = p + ": " + LastSystemErrorText();
        return {};
    }
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
        if (error)
            *error = p + ": " + LastSystemErrorText();
        return {};
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
        if (error)
            *error = p + ": not a private folder of this user";
        return {};
    }
    return p + "/";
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
