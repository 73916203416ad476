#pragma once
// How the Bank writer download process reaches the files it reads (the
// images, the package): an open function that tests may replace to make a
// file unavailable for a while, the rule that retries an open five times one
// second apart while telling the operator, and the size of a file.
//
// Files are read and written through C streams owned by FileHandle, so every
// path releases them.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace bw {

struct FileCloser {
    void operator()(std::FILE* file) const {
        if (file)
            std::fclose(file);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// The size of a regular file; none when it is missing or its size cannot be read.
std::optional<uint64_t> FileSizeOf(const std::string& path);
// The size of an open file; none when it cannot be read.
std::optional<uint64_t> FileSizeOf(std::FILE* file);

// A stream over the descriptor `fd`, which it then owns; null (and `fd`
// closed) when no stream can be made or `fd` is negative.
FileHandle StreamOf(int fd, const char* mode);

// Reads up to `length` bytes, repeating short reads until the end of the
// file. Returns the count read; *failed is set on a read error.
size_t ReadFully(std::FILE* file, uint8_t* buffer, size_t length, bool* failed);

class BankFileAccess {
public:
    using OpenFunction = std::function<FileHandle(const std::string& path, const char* mode)>;
    using StatusFunction = std::function<void(const std::string& text)>;

    static constexpr int kRetries = 5;
    static constexpr uint32_t kRetryPauseMs = 1000;

    // The plain std::fopen.
    static FileHandle DefaultOpen(const std::string& path, const char* mode);

    BankFileAccess() = default;
    explicit BankFileAccess(OpenFunction open) : open_(std::move(open)) {}

    // Where the retry texts go (the page's status line); may be left empty.
    void SetStatus(StatusFunction status) { status_ = std::move(status); }

    // Opens with `mode` once, without retries.
    FileHandle Open(const std::string& path, const char* mode) const;
    // Opens for reading; when that fails, shows "Retry to read file : %s...%d
    // times" (the file name without folder, 1 to 5), waits 1000 ms and tries
    // again, five times at most. Null when the last try failed too; the caller
    // words and logs the failure.
    FileHandle OpenForReading(const std::string& path) const;

private:
    OpenFunction open_ = &BankFileAccess::DefaultOpen;
    StatusFunction status_;
};

}  // namespace bw
