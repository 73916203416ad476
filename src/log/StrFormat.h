#pragma once
// printf-style formatting into a std::string (any length).
#include <cstdarg>
#include <string>

namespace bw {

std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StrFormatV(const char* format, va_list args);

}  // namespace bw
