#include "ToolStandIn.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <fstream>

#include "config/ObjFile.h"
#include "platform/Paths.h"

namespace bw::sim {

// The program name in argv[0] is skipped. The name is upper-cased and the value is everything
// after the first colon, so "/p:COM3:x" gives "/P" = "COM3:x"; an argument without a colon gets an
// empty value, and a repeated name keeps its last value.
std::map<std::string, std::string> ParseToolArguments(int argc, char** argv) {
    std::map<std::string, std::string> out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        size_t colon = a.find(':');
        std::string name = a.substr(0, colon);
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        out[name] = colon == std::string::npos ? std::string() : a.substr(colon + 1);
    }
    return out;
}

// Each line ends with CR LF and is flushed at once, so a reader of the output sees it straight
// away.
void ToolLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputs("\r\n", stdout);
    std::fflush(stdout);
}

std::optional<std::vector<uint8_t>> ReadToolImage(const std::string& path, uint32_t limit,
                                                  std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "Can't open the file " + path;
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    char piece[4096];
    // The loop also runs when a read comes up short but still delivered bytes, so the last partial
    // piece is kept. The size check runs after each piece, so an oversized file stops being read
    // soon after it passes the maximum.
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        bytes.insert(bytes.end(), piece, piece + in.gcount());
        if (bytes.size() > kObjMaximumFileLength) {
            *why = "The file is too large: " + path;
            return std::nullopt;
        }
    }
    ParsedObj obj;
    // A file beginning with "QZ" is parsed as an object file and replaced by its image, so the
    // memory limit below applies to that image rather than to the file.
    if (bytes.size() >= 2 && bytes[0] == 'Q' && bytes[1] == 'Z') {
        std::string reason;
        if (!ParseObjectFile(bytes, obj, &reason)) {
            *why = "The object file is invalid: " + reason;
            return std::nullopt;
        }
        bytes = obj.Image;
    }
    if (bytes.size() > limit) {
        *why = "The image is larger than the memory";
        return std::nullopt;
    }
    return bytes;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    // The bytes go to "path.part" first, after any leftover copy is removed, and are renamed onto
    // the target only once the whole write has succeeded.
    const std::string temp = path + ".part";
    platform::RemoveFile(temp);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // The stream is checked after close, so an error raised while flushing the last bytes is
        // caught too.
        if (!out)
            return false;
    }
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

}  // namespace bw::sim
