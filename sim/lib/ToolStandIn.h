#pragma once
// What the two stand-ins of the external writer programs share: their
// argument words, output lines with "\r\n" endings written at once (so that a
// reader sees progress as it happens and an early end leaves what was
// printed), and reading the image of an object or raw file.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bw::sim {

// Exit status of the stand-ins: the work passed, failed (a fail line says
// why), the command line is wrong, the device went away in the middle.
constexpr int kToolPass = 0;
constexpr int kToolFail = 1;
constexpr int kToolUsage = 2;
constexpr int kToolGone = 3;

// Arguments "/Name:value" and "/Name" by upper-case name; the value keeps
// its case. A repeated name keeps its last value.
std::map<std::string, std::string> ParseToolArguments(int argc, char** argv);

// printf-style output line, "\r\n" appended, written and flushed.
void ToolLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The image of an object file (between header and trailer) or the bytes of
// any other file. Nullopt with the reason in *why when unreadable, refused
// or larger than `limit`.
std::optional<std::vector<uint8_t>> ReadToolImage(const std::string& path, uint32_t limit,
                                                  std::string* why);

// Writes `bytes` to `path` through a temporary name in the same folder and a
// rename, so that a reader never sees half a file.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

}  // namespace bw::sim
