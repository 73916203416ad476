#pragma once
// The process's console output: standard output, unbuffered. Console lines
// are written byte for byte (the "\r\n" endings included); production-line
// scripts parse them. Thread-safe: each call is one write loop on fd 1.
#include <cstddef>

namespace bw::platform {

class Console {
public:
    // Writes all bytes (retrying short writes and EINTR). False when the
    // output is closed or fails; the caller's text is then lost for the
    // console only.
    static bool Write(const char* data, size_t length);
    // Same, for standard error (the console sink of the logger).
    static bool WriteError(const char* data, size_t length);
};

// Writes all `length` bytes to the open descriptor `fd`, retrying short
// writes and EINTR. False on the first failure (errno tells why).
bool WriteAll(int fd, const void* data, size_t length);

}  // namespace bw::platform
