#pragma once
// Block access to the chip's address space through a page-granular reader and
// writer (the online ICP dongle moves whole 4-byte pages). Reads return the
// requested bytes out of the covering pages; writes keep the bytes of a
// partly covered first or last page as they are on the chip (read first,
// merged, written back), so a write at an unaligned address or of an
// unaligned length never disturbs its neighbours.
//
// Error contract: Upload and Download return 1 on success and 0 on failure
// (no reader/writer, null buffer, a range that runs past the 32-bit address
// space, a failed page read or write, or a read-back difference). A read-back
// difference is also shown through the prompt (error icon) as
// "Error: Verify download data fail. Flash may be broken.". No exceptions;
// one thread at a time (the accessor keeps a scratch buffer).
#include <cstdint>
#include <functional>
#include <vector>

#include "log/Prompt.h"

namespace bw {

class CIcpPageAccessor {
public:
    // (buffer, length, start address) -> non-zero on success.
    using PageReader = std::function<uint32_t(uint8_t*, uint32_t, uint32_t)>;
    using PageWriter = std::function<uint32_t(const uint8_t*, uint32_t, uint32_t)>;

    static constexpr uint32_t kDefaultPageSize = 4;
    static constexpr const char* kReadBackFailText =
        "Error: Verify download data fail. Flash may be broken.";

    // `pageSize` 0 is taken as 1. `prompt` may be null (the read-back
    // message then goes only to the log).
    CIcpPageAccessor(uint32_t pageSize, PageReader reader, PageWriter writer,
                     I_Prompt* prompt = nullptr);

    // Reads the n bytes at `address` into buffer. n = 0 succeeds at once.
    uint32_t Upload(uint8_t* buffer, uint32_t n, uint32_t address);
    // Writes the n bytes of buffer to `address`. n = 0 succeeds at once.
    uint32_t Download(const uint8_t* buffer, uint32_t address, uint32_t n);

    // Read-back after every write (off after construction).
    void SetReadBack(bool on) { readBack_ = on; }
    bool readBack() const { return readBack_; }
    uint32_t pageSize() const { return pageSize_; }
    void SetPrompt(I_Prompt* prompt) { prompt_ = prompt; }

private:
    // First page start and total covered length of [address, address + n);
    // false when the range leaves the 32-bit address space.
    bool Cover(uint32_t address, uint32_t n, uint32_t& start, uint32_t& length) const;

    uint32_t pageSize_;
    PageReader reader_;
    PageWriter writer_;
    I_Prompt* prompt_;
    bool readBack_ = false;
    std::vector<uint8_t> pages_;
    std::vector<uint8_t> check_;
};

}  // namespace bw
