#pragma once
// A child's output cut into lines, in time linear in its length and in
// bounded memory.
//
// Lines end at every run of CR and LF characters; a run of breaks never
// yields an empty line, and a last line without a break is taken with
// TakeRest once the output ended. A line longer than the limit keeps its
// first `maxLine` bytes; the rest of it, up to the next break, is dropped
// (no output line of a writer program comes near it, and a program that
// prints megabytes without a break must not fill the memory).
//
// Error contract: nothing fails. One object per stream; not thread-safe.
#include <cstddef>
#include <deque>
#include <string>

namespace bw::platform {

class OutputLines {
public:
    static constexpr size_t kDefaultMaxLine = 64 * 1024;

    explicit OutputLines(size_t maxLine = kDefaultMaxLine) : maxLine_(maxLine) {}

    // Takes the next `length` bytes of the output.
    void Append(const char* bytes, size_t length);
    // The next complete line, when there is one.
    bool Take(std::string& line);
    // After the end of the output: the last line, when it had no break.
    bool TakeRest(std::string& line);
    // Forgets everything taken so far.
    void Clear();
    // How many lines were cut at the limit so far.
    size_t cutLines() const { return cutLines_; }

private:
    void EndLine();

    size_t maxLine_;
    std::string current_;
    bool cutting_ = false;
    size_t cutLines_ = 0;
    std::deque<std::string> ready_;
};

}  // namespace bw::platform
