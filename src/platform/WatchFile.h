#pragma once
// Watches one loaded file and reports its information line each time it
// changes: "Modify Time:%Y/%m/%d %H:%M\tChecksum:0x<sum>\tLength:<bytes>",
// the time in local time, the checksum the 32-bit sum of all bytes in
// upper-case hexadecimal cut to its last four digits (no zero padding: a sum
// of 0xAB shows "AB"), the length in decimal grouped by "," ("1,234,567");
// when the file cannot be read the checksum reads "Fail".
//
// The watcher thread waits on inotify (the file's folder: names and writes)
// and a stop descriptor, so it never polls; Stop() and the destructor end it
// and wait for it. The notify function is called on the watcher thread (and
// on the caller's thread for a missing file), with the text and the caller's
// user value. Watch and Stop may be called from one thread at a time.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace bw::platform {

class CWatchFile {
public:
    using NotifyFn = std::function<void(const std::string& text, uintptr_t user)>;

    explicit CWatchFile(NotifyFn notify);
    ~CWatchFile();
    CWatchFile(const CWatchFile&) = delete;
    CWatchFile& operator=(const CWatchFile&) = delete;

    // Watches `path` instead of any earlier file. A missing file is reported
    // as "File %s not found" and gives 0; otherwise 1 (the information line
    // follows at once from the watcher thread).
    int Watch(const std::string& path, uintptr_t user);
    void Stop();

    // The information line of a file as it is now.
    static std::string InformationLine(const std::string& path);
    static std::string ChecksumText(uint32_t sum);
    static std::string GroupedLength(uint64_t length);

private:
    void Loop(std::string path, uintptr_t user, int inotifyFd, int stopFd);

    NotifyFn notify_;
    std::thread thread_;
    int stopFd_ = -1;
};

}  // namespace bw::platform
