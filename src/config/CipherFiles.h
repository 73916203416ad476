#pragma once
// File access of the cipher: a source read in blocks with its size known up
// front (so every length found in a header can be checked against what is
// left), and a destination that appears only when complete.
//
// Neither class throws; failures are reported by the return values. Objects are
// not shared between threads.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace bw::cipher_io {

// Block size of the body passes: large enough to keep I/O calls rare, small
// enough to sit on the stack of no one (it is heap-allocated per pass).
inline constexpr size_t kBlockSize = 64 * 1024;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

class InputFile {
public:
    // Opens a regular file; false when it is missing, not a regular file or
    // cannot be opened.
    bool Open(const std::string& path);
    uint64_t size() const { return size_; }
    uint64_t remaining() const { return size_ - position_; }
    // Reads exactly `length` bytes; false on a read error or a file that ended
    // early (it shrank after it was opened).
    bool Read(uint8_t* data, size_t length);
    // Skips `length` bytes; the caller has checked it against remaining().
    bool Skip(uint64_t length);

private:
    FilePtr file_;
    uint64_t size_ = 0;
    uint64_t position_ = 0;
};

// Writes into a fresh temporary file beside the destination and renames it
// into place on Commit(); the temporary is removed when the object dies
// uncommitted, so a failed or abandoned run leaves nothing behind and an
// existing destination untouched.
class AtomicOutputFile {
public:
    explicit AtomicOutputFile(const std::string& destination);
    ~AtomicOutputFile();
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

    // False when no temporary file could be created in the destination's folder.
    bool ok() const { return file_ != nullptr; }
    bool Write(const uint8_t* data, size_t length);
    // Flushes, closes and renames into place; false on any failure (the
    // temporary is then removed).
    bool Commit();

private:
    void Discard();

    std::string destination_;
    std::string temporary_;
    FilePtr file_;
    bool committed_ = false;
};

// Moves `length` bytes from `in` to `out` in blocks of kBlockSize, passing each
// block through `transform` on the way. Returns 0, or the cipher result code 1
// (read failure) or 2 (write failure).
int PumpBlocks(InputFile& in, AtomicOutputFile& out, uint64_t length,
               const std::function<void(uint8_t*, size_t)>& transform);

}  // namespace bw::cipher_io
