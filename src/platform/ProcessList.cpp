/*
 * Lists the machine's processes by scanning /proc for entries whose names are process ids and
 * pairing each id with the base name its exe link points to. ListProcesses drives the scan,
 * ParsePid filters the entry names, and ProcessExecutableName reads and trims each link. A link
 * that cannot be read gives an empty name, never a failure of the list.
 */
#include "platform/ProcessList.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace bw::platform {
namespace {

// Lets unique_ptr close the directory on every return, the readdir failure path included.
struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// A /proc entry name that is a process id: decimal digits only, in int range.
bool ParsePid(const char* text, int& pid) {
    if (!*text)
        return false;
    long long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        v = v * 10 + (*p - '0');
        // Checked after each digit, so v stays bounded by INT_MAX*10+9; "2147483648" fails on its
        // last digit.
        if (v > INT_MAX)
            return false;
    }
    pid = static_cast<int>(v);
    // "0" parses but is not a process, so it is refused.
    return pid > 0;
}

}  // namespace

std::string ProcessExecutableName(int pid) {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buf[PATH_MAX];
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    // A result filling the whole buffer may be cut short, so it is dropped rather than misnamed.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf)
        return {};
    std::string target(buf, static_cast<size_t>(n));
    static const std::string kDeleted = " (deleted)";
    // The strict > keeps a target that is nothing but " (deleted)".
    if (target.size() > kDeleted.size() &&
        target.compare(target.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        target.resize(target.size() - kDeleted.size());
    auto slash = target.rfind('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

bool ListProcesses(std::vector<ProcessInfo>& out, int* error) {
    out.clear();
    std::unique_ptr<DIR, DirCloser> dir(::opendir("/proc"));
    if (!dir) {
        if (error)
            *error = errno;
        return false;
    }
    while (true) {
        // readdir returns null both at the end and on error; only an errno changed from 0 tells
        // them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) {
            if (errno != 0) {
                if (error)
                    *error = errno;
                return false;
            }
            break;
        }
        int pid = 0;
        if (!ParsePid(entry->d_name, pid))
            continue;
        out.push_back({pid, ProcessExecutableName(pid)});
    }
    if (error)
        *error = 0;
    return true;
}

}  // namespace bw::platform
