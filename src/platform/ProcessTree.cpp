/*
 * Finds and ends the descendants of a process by following /proc parent links, using system calls
 * and fixed stack buffers only. StopDescendants rescans /proc in rounds, freezing each process
 * whose parent is the root or an already stopped member, until a round adds no one or kMaxRounds
 * pass. EndDescendants freezes the optional group, runs that walk, then kills the members and the
 * group. ParentOf reads the parent field from /proc/<pid>/stat.
 */
#include "platform/ProcessTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

namespace bw::platform {
namespace {

// A walk that still finds new members after this many rounds meets a tree
// that grows faster than it can be stopped; what it has is ended.
constexpr int kMaxRounds = 64;

// "/proc/<pid>/stat" into `out` (at least 32 bytes).
void StatPath(pid_t pid, char* out) {
    const char prefix[] = "/proc/";
    int at = 0;
    for (const char* p = prefix; *p; ++p)
        out[at++] = *p;
    char digits[16];
    int n = 0;
    // Digits are produced last first and copied back reversed: pid 123 gives "/proc/123/stat", at
    // most 22 bytes for a ten-digit id.
    unsigned long value = static_cast<unsigned long>(pid);
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 15);
    while (n > 0)
        out[at++] = digits[--n];
    const char suffix[] = "/stat";
    for (const char* p = suffix; *p; ++p)
        out[at++] = *p;
    out[at] = '\0';
}

// A directory entry's name as a process id, or -1 for any other name.
pid_t PidOfName(const char* name) {
    if (*name == '\0')
        return -1;
    long value = 0;
    for (const char* p = name; *p; ++p) {
        // A name whose value already passed 0x3FFFFFFF before another digit is refused as a
        // process id.
        if (*p < '0' || *p > '9' || value > 0x3FFFFFFF)
            return -1;
        value = value * 10 + (*p - '0');
    }
    return static_cast<pid_t>(value);
}

bool Contains(const pid_t* members, int count, pid_t pid) {
    for (int i = 0; i < count; ++i)
        if (members[i] == pid)
            return true;
    return false;
}

}  // namespace

bool ProcessTree::BecomeSubreaper() {
    return ::prctl(PR_SET_CHILD_SUBREAPER, 1L, 0L, 0L, 0L) == 0;
}

pid_t ProcessTree::ParentOf(pid_t pid) {
    char path[40];
    StatPath(pid, path);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[512];
    ssize_t n;
    do {
        // One read of at most 511 bytes, retried only when a signal interrupted it.
        n = ::read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return -1;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses,
    // so the fields after it are found from its last ')'.
    int close = -1;
    for (int i = 0; i < n; ++i)
        if (text[i] == ')')
            close = i;
    // Without at least four bytes past the ')' there is no parent field to read.
    if (close < 0 || close + 4 >= n)
        return -1;
    int at = close + 4;  // past ") S "
    long value = 0;
    bool digits = false;
    while (at < n && text[at] >= '0' && text[at] <= '9' && value < 0x3FFFFFFF) {
        value = value * 10 + (text[at++] - '0');
        digits = true;
    }
    return digits ? static_cast<pid_t>(value) : -1;
}

int ProcessTree::StopDescendants(pid_t root, pid_t* members, int capacity) {
    const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return -1;
    int count = 0;
    for (int round = 0; round < kMaxRounds; ++round) {
        bool added = false;
        // Each round rewinds the directory so the whole of /proc is scanned again.
        if (::lseek(dir, 0, SEEK_SET) != 0)
            break;
        alignas(8) char entries[4096];
        for (;;) {
            const ssize_t n = ::getdents64(dir, entries, sizeof entries);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
                at += entry->d_reclen;
                const pid_t pid = PidOfName(entry->d_name);
                if (pid <= 0 || pid == root || Contains(members, count, pid))
                    continue;
                const pid_t parent = ParentOf(pid);
                // A child listed before its parent is skipped here and caught in a later round,
                // once the parent is a member.
                if (parent <= 0 || (parent != root && !Contains(members, count, parent)))
                    continue;
                // A full array adds nothing more but the scan still finishes; with no additions
                // the rounds then end.
                if (count >= capacity)
                    continue;
                ::kill(pid, SIGSTOP);
                members[count++] = pid;
                added = true;
            }
        }
        if (!added)
            break;
    }
    ::close(dir);
    return count;
}

int ProcessTree::EndDescendants(pid_t root, pid_t group) {
    if (group > 0)
        ::kill(-group, SIGSTOP);
    pid_t members[kMaxMembers];
    const int count = StopDescendants(root, members, kMaxMembers);
    // When the walk fails (-1), no member is killed, yet the group is still ended and -1 returned.
    for (int i = 0; i < count; ++i)
        ::kill(members[i], SIGKILL);
    if (group > 0)
        ::kill(-group, SIGKILL);
    return count;
}

}  // namespace bw::platform
