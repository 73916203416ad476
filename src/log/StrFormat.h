#pragma once
// printf-style formatting into a std::string (any length).
#include <cstdarg>
#include <string>
#include <string_view>

namespace bw {

std::string StrFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string StrFormatV(const char* format, va_list args);

// A value from outside the program (a typed value, a path, a chip name, what a
// device or a library answered) made fit to stand inside one console line:
// control characters and DEL are shown escaped ("\r", "\n", "\t", else
// "\xNN", and the two bytes of a UTF-8 encoded C1 control as "\xC2\xNN"), so
// no value can end a line early or forge one; every other byte, UTF-8 text
// included, is kept as it is. Apply it where such a value is formatted into a
// line, once: the words and texts of the program itself are never escaped.
std::string EscapeControls(std::string_view text);

}  // namespace bw
