/*
 * Reports a file's modification time, byte-sum checksum and length as one text line, first when
 * watching starts and again after each change inotify sees for that file's name. Watch stops any
 * earlier watcher, then starts a thread with the path, the user value, an inotify descriptor and
 * an eventfd; Stop writes to the eventfd, joins the thread and closes the eventfd, while the
 * thread closes the inotify descriptor itself.
 */
#include "platform/WatchFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "platform/Paths.h"

namespace bw::platform {

CWatchFile::CWatchFile(NotifyFn notify) : notify_(std::move(notify)) {}

CWatchFile::~CWatchFile() {
    Stop();
}

// Keeps the last four hex digits: a sum of 0x12ABCD prints "12ABCD" and gives "ABCD", while 0xAB
// stays "AB".
std::string CWatchFile::ChecksumText(uint32_t sum) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", sum);
    std::string text = hex;
    return text.size() > 4 ? text.substr(text.size() - 4) : text;
}

// Puts a comma before each digit that has a nonzero multiple of three digits after it: for 1234567
// that is before index 1 (six after) and index 4 (three after), giving "1,234,567".
std::string CWatchFile::GroupedLength(uint64_t length) {
    std::string digits = std::to_string(length);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// A file that cannot be opened gives an empty time, length 0 and "Fail"; a read error midway keeps
// the time and length from fstat but still reports "Fail".
std::string CWatchFile::InformationLine(const std::string& path) {
    struct stat st {};
    std::string checksum = "Fail";
    uint64_t length = 0;
    char when[32] = "";
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && ::fstat(fd, &st) == 0) {
        length = static_cast<uint64_t>(st.st_size);
        std::tm local{};
        time_t t = st.st_mtime;
        if (::localtime_r(&t, &local))
            std::strftime(when, sizeof when, "%Y/%m/%d %H:%M", &local);
        uint32_t sum = 0;
        unsigned char piece[512];
        ssize_t n;
        bool good = true;
        while ((n = ::read(fd, piece, sizeof piece)) != 0) {
            if (n < 0) {
                good = false;
                break;
            }
            for (ssize_t i = 0; i < n; ++i)
                sum += piece[i];
        }
        if (good)
            checksum = ChecksumText(sum);
    }
    if (fd >= 0)
        ::close(fd);
    return std::string("Modify Time:") + when + "\tChecksum:0x" + checksum +
           "\tLength:" + GroupedLength(length);
}

int CWatchFile::Watch(const std::string& path, uintptr_t user) {
    if (!FileExists(path)) {
        if (notify_) {
            char text[4200];
            std::snprintf(text, sizeof text, "File %s not found", path.c_str());
            notify_(text, user);
        }
        return 0;
    }
    // The old thread must be joined before thread_ is assigned, since assigning to a joinable
    // std::thread terminates the process.
    Stop();
    int inotifyFd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotifyFd < 0)
        return 0;
    const std::string folder = FolderOf(path);
    // The folder is watched rather than the file, so a file that is replaced by a rename, or
    // deleted and created again, still matches by name.
    if (::inotify_add_watch(inotifyFd, folder.empty() ? "." : folder.c_str(),
                            IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                IN_MOVED_FROM | IN_ATTRIB) < 0) {
        ::close(inotifyFd);
        return 0;
    }
    stopFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (stopFd_ < 0) {
        ::close(inotifyFd);
        return 0;
    }
    thread_ = std::thread(&CWatchFile::Loop, this, path, user, inotifyFd, stopFd_);
    return 1;
}

void CWatchFile::Stop() {
    if (thread_.joinable()) {
        uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
        thread_.join();
    }
    if (stopFd_ >= 0)
        ::close(stopFd_);
    stopFd_ = -1;
}

void CWatchFile::Loop(std::string path, uintptr_t user, int inotifyFd, int stopFd) {
    const std::string name = FileNameOf(path);
    // Starts true so that the first line goes out as soon as the thread runs.
    bool report = true;
    for (;;) {
        if (report && FileExists(path) && notify_)
            notify_(InformationLine(path), user);
        report = false;
        pollfd fds[2] = {{inotifyFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;  // interrupted
        if (fds[1].revents != 0)
            break;
        alignas(inotify_event) char events[4096];
        ssize_t n;
        // The descriptor is non-blocking, so this drains every queued event and stops when read
        // has nothing more to give.
        while ((n = ::read(inotifyFd, events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < n;) {
                auto* e = reinterpret_cast<const inotify_event*>(events + at);
                if (e->len > 0 && name == e->name)
                    report = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
    ::close(inotifyFd);
}

}  // namespace bw::platform
