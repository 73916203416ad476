#pragma once
// A file that takes the place of a target only when it is complete: the
// bytes go to a new file beside the target (".<name>.partXXXXXX", mode 0644),
// which Commit() flushes and renames onto the target. Until then an earlier
// file at the target stays as it was; a pending file that is not committed
// is removed when the object dies, on every path.
//
// Used by one thread at a time; nothing throws.
#include <cstddef>
#include <cstdint>
#include <string>

namespace bw::platform {

class PendingFile {
public:
    explicit PendingFile(const std::string& target);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The new file could be made.
    bool open() const { return fd_ >= 0; }
    bool Write(const uint8_t* data, size_t length);
    // Flushes, closes and renames the file onto the target; false when any
    // of that failed (the pending file is then removed).
    bool Commit();

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
};

}  // namespace bw::platform
