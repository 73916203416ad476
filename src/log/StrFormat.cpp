/*
 * Produces std::string values from printf formats of any length, and escapes control bytes in
 * outside values so that each one fits on a single line. StrFormat wraps StrFormatV, which formats
 * into a 512-byte stack buffer and falls back to a heap buffer sized from the first result.
 */
#include "log/StrFormat.h"

#include <cstdio>
#include <vector>

namespace bw {

std::string StrFormatV(const char* format, va_list args) {
    va_list copy;
    // vsnprintf consumes the list, so the first pass uses a copy and the second can still read
    // args.
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0)
        return {};
    if (static_cast<size_t>(n) < sizeof small)
        return std::string(small, static_cast<size_t>(n));
    // Example: a 600-character result returns n=600, and a 601-byte buffer leaves room for the
    // terminator. A negative n means a format error and gives an empty string.
    std::vector<char> big(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, args);
    return std::string(big.data(), static_cast<size_t>(n));
}

std::string StrFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string s = StrFormatV(format, args);
    va_end(args);
    return s;
}

std::string EscapeControls(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // The output is at least as long as the input, and each escape adds three extra bytes.
    out.reserve(text.size());
    auto hex = [&](unsigned char c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            // Example: the byte 0x01 becomes the four characters "\x01".
            hex(c);
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            hex(c);
            // Advances i past the second byte. A 0xC2 that is last, or that is followed by a byte
            // outside 0x80–0x9F, is kept as it is.
            hex(static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace bw
