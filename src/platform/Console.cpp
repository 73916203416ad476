/*
 * Writes whole buffers to standard output and standard error, looping until every byte is out or a
 * write fails.
 */
#include "platform/Console.h"

#include <unistd.h>

#include <cerrno>

namespace bw::platform {
bool WriteAll(int fd, const void* buffer, size_t length) {
    const char* data = static_cast<const char*>(buffer);
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write moves past the bytes already taken and retries the rest; EINTR retries
        // without moving.
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

bool Console::Write(const char* data, size_t length) {
    return WriteAll(1, data, length);
}
bool Console::WriteError(const char* data, size_t length) {
    return WriteAll(2, data, length);
}

}  // namespace bw::platform
