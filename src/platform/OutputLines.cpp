/*
 * Append scans each chunk for CR or LF, adds the text before a break to the current line up to the
 * limit, and moves each finished line to a queue; Take pops those lines in order, and TakeRest
 * also hands out the unfinished tail once the output ended.
 */
#include "platform/OutputLines.h"

#include <algorithm>

namespace bw::platform {
namespace {

bool IsBreak(char c) {
    return c == '\r' || c == '\n';
}

}  // namespace

void OutputLines::Append(const char* bytes, size_t length) {
    const char* end = bytes + length;
    while (bytes < end) {
        const char* stop = std::find_if(bytes, end, IsBreak);
        // The text before the break joins the current line, up to the limit.
        const size_t room = maxLine_ > current_.size() ? maxLine_ - current_.size() : 0;
        const size_t text = static_cast<size_t>(stop - bytes);
        current_.append(bytes, std::min(room, text));
        // cutting_ makes each overlong line count once in cutLines_, however many chunks its
        // dropped tail spans; EndLine resets it.
        if (text > room && !cutting_) {
            cutting_ = true;
            ++cutLines_;
        }
        if (stop == end)
            break;
        EndLine();
        bytes = stop + 1;
    }
}

void OutputLines::EndLine() {
    // Only a non-empty line is queued, so in "a\r\n\nb" the CR, LF and LF give "a" and then "b",
    // with no empty lines between them.
    if (!current_.empty()) {
        ready_.push_back(std::move(current_));
        current_.clear();
    }
    cutting_ = false;
}

bool OutputLines::Take(std::string& line) {
    if (ready_.empty())
        return false;
    line = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

bool OutputLines::TakeRest(std::string& line) {
    if (Take(line))
        return true;
    if (current_.empty())
        return false;
    line = std::move(current_);
    current_.clear();
    cutting_ = false;
    return true;
}

void OutputLines::Clear() {
    current_.clear();
    ready_.clear();
    cutting_ = false;
}

}  // namespace bw::platform
