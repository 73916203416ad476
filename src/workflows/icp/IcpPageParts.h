#pragma once
// What the files of the ICP writer page share: its constants, the log name of
// its functions and the middle file. Only the page's own files include this.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "platform/Console.h"
#include "writers/icp/IcpDongleLink.h"

namespace bw::icp_page {

inline constexpr uint32_t kBlockSize = 0x4000;
inline constexpr uint32_t kLockWaitMs = 2000;
inline constexpr const char* kBusyText = "Already other process access";
inline constexpr const char* kInterruptText = "Exist external interrupt";
inline constexpr const char* kClassName = "CDialogWriterForU812ICPWriter";

// A path the page treats as an object file: ".obj" anywhere in it, in any
// letter case (the ICE library's own rule for LoadObjFile).
inline bool EndsWithObj(const std::string& path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find(".obj") != std::string::npos;
}

// The size of a regular file; false when it is none or cannot be asked.
inline bool RegularFileSize(const std::string& path, uint64_t& size) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec) || ec)
        return false;
    const auto n = std::filesystem::file_size(path, ec);
    if (ec)
        return false;
    size = static_cast<uint64_t>(n);
    return true;
}

// Where a block read back differs from what it should hold: the first
// differing address with the expected and found bytes, and how many of the
// block's bytes differ.
inline std::string DifferenceText(const uint8_t* expected, const uint8_t* found, uint32_t length,
                                  uint32_t address) {
    uint32_t first = length;
    uint32_t count = 0;
    for (uint32_t i = 0; i < length; ++i) {
        if (expected[i] != found[i]) {
            if (first == length)
                first = i;
            ++count;
        }
    }
    if (count == 0)
        return {};
    char text[200];
    std::snprintf(text, sizeof text,
                  "First difference at address 0x%X: expected 0x%02X, found 0x%02X; %u of the "
                  "%u bytes of this block differ.",
                  address + first, expected[first], found[first], count, length);
    return text;
}

// After a dongle that did not open: "Already other process access" with the
// writer another run holds as `note`, or `failText` with what was looked for.
inline void DongleOpenFailure(const CIcpDongleLink& link, const char* failText, std::string& text,
                              std::string& note) {
    if (link.busy()) {
        text = kBusyText;
        note = link.HeldText();
    } else {
        text = failText;
        note = link.NotFoundText();
    }
}

inline std::string Fn(const char* method) {
    return std::string(kClassName) + "::" + method;
}

// A middle file: created anew, closed on every path.
class MiddleFile {
public:
    MiddleFile() = default;
    explicit MiddleFile(int fd) : fd_(fd) {}
    ~MiddleFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    MiddleFile(const MiddleFile&) = delete;
    MiddleFile& operator=(const MiddleFile&) = delete;
    MiddleFile& operator=(MiddleFile&& o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    bool open() const { return fd_ >= 0; }
    // True when there is no file, or all bytes were written.
    bool Write(const uint8_t* data, size_t length) {
        return fd_ < 0 || platform::WriteAll(fd_, data, length);
    }

private:
    int fd_ = -1;
};

}  // namespace bw::icp_page
