/*
 * Keeps one simulated flash memory in a file that holds the complement of each memory byte, so
 * holes and zero bytes read back as erased 0xFF. Open or Create must run first. After that, every
 * public access goes through Check, which refuses a closed file or an out-of-range span, before
 * ReadRaw or WriteRaw do positioned I/O that retries interrupted calls. Read, Program and Store
 * complement bytes on the way out or in, while Erase and EraseAll only put zeros or holes on disk.
 */
#include "MemoryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "BenchDescription.h"
#include "platform/SystemError.h"

namespace bw::sim {
namespace {

// Program, Store and Erase move at most this many bytes per call, so their buffers stay at 64 KiB
// however long the span is.
constexpr size_t kChunk = 64 * 1024;

}  // namespace

MemoryFile::~MemoryFile() {
    Close();
}

// The source is left with fd_ -1 and size 0, so its destructor closes nothing.
MemoryFile::MemoryFile(MemoryFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(std::exchange(other.size_, 0)),
      path_(std::move(other.path_)) {}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept {
    if (this != &other) {
        // Closes this object's own descriptor first so it is not leaked. The self check keeps a
        // self-move from closing the descriptor it would then keep.
        Close();
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
        path_ = std::move(other.path_);
    }
    return *this;
}

void MemoryFile::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    // path_ and size_ survive Close, so Fail can still name the file, and a second Close does
    // nothing more.
    fd_ = -1;
}

bool MemoryFile::Fail(std::string* error, const std::string& why) const {
    if (error)
        *error = path_ + ": " + why;
    return false;
}

bool MemoryFile::Open(const std::string& path, uint32_t size, std::string* error) {
    Close();
    path_ = path;
    size_ = size;
    // A newly created file is empty, and the ftruncate below extends it with a hole, which reads
    // as zero and so as an erased memory.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0)
        return Fail(error, platform::LastSystemErrorText());
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        std::string why = S_ISREG(st.st_mode) ? platform::LastSystemErrorText() : "not a file";
        Close();
        return Fail(error, why);
    }
    // The file is resized only when its length differs: growing adds holes that read as erased,
    // and shrinking drops the tail.
    if (static_cast<uint64_t>(st.st_size) != size && ::ftruncate(fd_, size) != 0) {
        std::string why = platform::LastSystemErrorText();
        Close();
        return Fail(error, why);
    }
    return true;
}

bool MemoryFile::Create(const std::string& path, uint32_t size, std::string* error) {
    if (!Open(path, size, error))
        return false;
    return EraseAll(error);
}

bool MemoryFile::InRange(uint64_t offset, uint64_t length) const {
    // Written as a subtraction so offset + length is never formed and cannot wrap. Example: size
    // 0x1000, offset 0x800, length 0x900 gives 0x900 > 0x800, so the span is refused.
    return offset <= size_ && length <= size_ - offset;
}

bool MemoryFile::Check(uint32_t offset, uint32_t length, std::string* error) const {
    if (fd_ < 0)
        return Fail(error, "memory not open");
    if (!InRange(offset, length)) {
        return Fail(error, "range " + FormatHex(offset) + "+" + FormatHex(length) +
                               " beyond the memory size " + FormatHex(size_));
    }
    return true;
}

bool MemoryFile::ReadRaw(uint64_t offset, uint8_t* out, size_t length, std::string* error) const {
    size_t done = 0;
    while (done < length) {
        // pread may return fewer bytes than asked, so the loop resumes from done, and EINTR is
        // simply retried.
        ssize_t got = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Fail(error, platform::LastSystemErrorText());
        }
        if (got == 0) {
            // Past the end of a file someone shortened: that part is erased.
            for (size_t i = done; i < length; ++i)
                out[i] = 0;
            break;
        }
        done += static_cast<size_t>(got);
    }
    return true;
}

bool MemoryFile::WriteRaw(uint64_t offset, const uint8_t* data, size_t length, std::string* error) {
    size_t done = 0;
    while (done < length) {
        ssize_t put = ::pwrite(fd_, data + done, length - done, static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return Fail(error, platform::LastSystemErrorText());
        }
        // A zero-byte write would make the loop spin forever, so it is reported as a failure.
        if (put == 0)
            return Fail(error, "no space written");
        done += static_cast<size_t>(put);
    }
    return true;
}

bool MemoryFile::Read(uint32_t offset, uint8_t* out, uint32_t length, std::string* error) const {
    if (!Check(offset, length, error))
        return false;
    if (length == 0)
        return true;
    if (!ReadRaw(offset, out, length, error))
        return false;
    // Undoes the on-disk complement, so a hole read as 0x00 comes back as 0xFF.
    for (uint32_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(~out[i]);
    return true;
}

bool MemoryFile::Program(uint32_t offset, const uint8_t* data, uint32_t length,
                         std::string* error) {
    if (!Check(offset, length, error))
        return false;
    std::vector<uint8_t> stored(length < kChunk ? length : kChunk);
    for (uint32_t done = 0; done < length;) {
        size_t n = length - done < kChunk ? length - done : kChunk;
        // Read-modify-write per chunk. Example: value 0xF0 (stored 0x0F) programmed with 0x3C
        // gives 0x0F | 0xC3 = 0xCF, which reads as 0x30, the same as 0xF0 AND 0x3C.
        if (!ReadRaw(offset + done, stored.data(), n, error))
            return false;
        // stored = ~value, new value = value AND data  =>  stored' = stored OR ~data.
        for (size_t i = 0; i < n; ++i)
            stored[i] = static_cast<uint8_t>(stored[i] | static_cast<uint8_t>(~data[done + i]));
        if (!WriteRaw(offset + done, stored.data(), n, error))
            return false;
        done += static_cast<uint32_t>(n);
    }
    return true;
}

bool MemoryFile::Store(uint32_t offset, const uint8_t* data, uint32_t length, std::string* error) {
    if (!Check(offset, length, error))
        return false;
    std::vector<uint8_t> stored(length < kChunk ? length : kChunk);
    for (uint32_t done = 0; done < length;) {
        size_t n = length - done < kChunk ? length - done : kChunk;
        // Store ignores the old content and writes each byte's complement, so it can set bits as
        // well as clear them.
        for (size_t i = 0; i < n; ++i)
            stored[i] = static_cast<uint8_t>(~data[done + i]);
        if (!WriteRaw(offset + done, stored.data(), n, error))
            return false;
        done += static_cast<uint32_t>(n);
    }
    return true;
}

bool MemoryFile::Erase(uint32_t offset, uint32_t length, std::string* error) {
    if (!Check(offset, length, error))
        return false;
    if (length == 0)
        return true;
    // Give the blocks back where the file system can; zeros otherwise.
    if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, length) == 0)
        return true;
    // When punching a hole fails, zero bytes are written instead, and they read back as 0xFF just
    // the same.
    std::vector<uint8_t> zeros(length < kChunk ? length : kChunk, 0);
    for (uint32_t done = 0; done < length;) {
        size_t n = length - done < kChunk ? length - done : kChunk;
        if (!WriteRaw(offset + done, zeros.data(), n, error))
            return false;
        done += static_cast<uint32_t>(n);
    }
    return true;
}

bool MemoryFile::EraseAll(std::string* error) {
    if (fd_ < 0)
        return Fail(error, "memory not open");
    // Truncating to zero drops every block, and growing back to size_ leaves a single hole, so the
    // whole memory reads 0xFF. No Check is needed because there is no range.
    if (::ftruncate(fd_, 0) != 0 || ::ftruncate(fd_, size_) != 0)
        return Fail(error, platform::LastSystemErrorText());
    return true;
}

}  // namespace bw::sim
