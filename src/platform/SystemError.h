#pragma once
#include <string>

namespace bw::platform {

// The system's text for an error number (strerror), at most 1024 bytes.
std::string SystemErrorText(int error);
// The text for the calling thread's last error (errno).
std::string LastSystemErrorText();

}  // namespace bw::platform
