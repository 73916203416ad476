/*
 * Opens, sizes and reads the files of the Bank download through C streams owned by FileHandle.
 * BankFileAccess sends every open through its replaceable open function, and OpenForReading adds
 * the retry loop with its status texts.
 */
#include "workflows/bank/BankFileAccess.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "log/StrFormat.h"
#include "platform/Clock.h"
#include "platform/Paths.h"

namespace bw {

std::optional<uint64_t> FileSizeOf(const std::string& path) {
    std::error_code ec;
    // Anything other than a regular file, such as a directory, has no size here.
    if (!std::filesystem::is_regular_file(path, ec) || ec)
        return std::nullopt;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec)
        return std::nullopt;
    return static_cast<uint64_t>(size);
}

std::optional<uint64_t> FileSizeOf(std::FILE* file) {
    struct stat st {};
    if (!file || ::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

FileHandle StreamOf(int fd, const char* mode) {
    if (fd < 0)
        return nullptr;
    FileHandle stream(::fdopen(fd, mode));
    // On failure the descriptor is closed here, since no stream took ownership of it.
    if (!stream)
        ::close(fd);
    return stream;
}

size_t ReadFully(std::FILE* file, uint8_t* buffer, size_t length, bool* failed) {
    size_t done = 0;
    *failed = false;
    while (done < length) {
        size_t n = std::fread(buffer + done, 1, length - done, file);
        done += n;
        // fread returns 0 both at the end of the file and on an error, and ferror tells the two
        // apart. Short non-zero reads simply loop.
        if (n == 0) {
            *failed = std::ferror(file) != 0;
            break;
        }
    }
    return done;
}

FileHandle BankFileAccess::DefaultOpen(const std::string& path, const char* mode) {
    return FileHandle(std::fopen(path.c_str(), mode));
}

FileHandle BankFileAccess::Open(const std::string& path, const char* mode) const {
    return open_(path, mode);
}

FileHandle BankFileAccess::OpenForReading(const std::string& path) const {
    FileHandle file = open_(path, "rb");
    // One first try plus up to kRetries more, so at most six opens with five one-second pauses.
    for (int retry = 1; !file && retry <= kRetries; ++retry) {
        if (status_) {
            status_(StrFormat("Retry to read file : %s...%d times",
                              EscapeControls(platform::FileNameOf(path)).c_str(), retry));
        }
        platform::Clock::Sleep(kRetryPauseMs);
        file = open_(path, "rb");
    }
    return file;
}

}  // namespace bw
