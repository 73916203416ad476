#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>

namespace bw::platform {

std::string SystemErrorText(int error) {
    char buf[1024];
    // GNU strerror_r returns a pointer that may or may not be buf.
    const char* text = ::strerror_r(error, buf, sizeof buf);
    std::string out = text ? text : "Unknown error";
    if (out.size() > 1023)
        out.resize(1023);
    return out;
}

std::string LastSystemErrorText() {
    return SystemErrorText(errno);
}

}  // namespace bw::platform
