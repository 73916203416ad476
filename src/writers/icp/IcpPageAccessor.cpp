/*
 * Lets callers read and write arbitrary byte ranges through callbacks that move only whole pages.
 * Cover widens each range to page bounds, and pages_ is the scratch buffer for one transfer.
 * Download first reads any partly covered edge pages, then overlays the caller's bytes and writes
 * everything back. When read-back is on, it also compares the chip against pages_.
 */
#include "writers/icp/IcpPageAccessor.h"

#include <algorithm>
#include <cstring>

#include "log/KaLog.h"

namespace bw {

CIcpPageAccessor::CIcpPageAccessor(uint32_t pageSize, PageReader reader, PageWriter writer,
                                   I_Prompt* prompt)
    : pageSize_(pageSize == 0 ? 1 : pageSize),
      reader_(std::move(reader)),
      writer_(std::move(writer)),
      prompt_(prompt) {}

bool CIcpPageAccessor::Cover(uint32_t address, uint32_t n, uint32_t& start,
                             uint32_t& length) const {
    // Example with page 4: address 5, n 10 gives end 15, first 4 and last 16, so start 4 and
    // length 12. Address 0xFFFFFFFE with n 4 gives last 0x100000004, which is refused.
    const uint64_t end = static_cast<uint64_t>(address) + n;  // one past the last byte
    const uint64_t first = address - address % pageSize_;
    const uint64_t last = (end + pageSize_ - 1) / pageSize_ * pageSize_;
    // The whole covered range must stay addressable with 32 bits.
    if (last > 0x100000000ull)
        return false;
    start = static_cast<uint32_t>(first);
    length = static_cast<uint32_t>(last - first);
    return true;
}

uint32_t CIcpPageAccessor::Upload(uint8_t* buffer, uint32_t n, uint32_t address) {
    if (!reader_)
        return 0;
    if (n == 0)
        return 1;
    uint32_t start = 0;
    uint32_t length = 0;
    if (!buffer || !Cover(address, n, start, length))
        return 0;
    pages_.assign(length, 0);
    // The reader's own non-zero value is passed through as the result, not forced to 1.
    uint32_t result = reader_(pages_.data(), length, start);
    if (result != 0)
        std::memcpy(buffer, pages_.data() + (address - start), n);
    return result;
}

uint32_t CIcpPageAccessor::Download(const uint8_t* buffer, uint32_t address, uint32_t n) {
    if (!writer_)
        return 0;
    if (n == 0)
        return 1;
    uint32_t start = 0;
    uint32_t length = 0;
    if (!buffer || !Cover(address, n, start, length))
        return 0;
    pages_.assign(length, 0xFF);
    const uint32_t head = address - start;
    const uint32_t tail = length - head - n;  // bytes of the last page after the range
    // A partly covered first or last page is read first, so that the bytes
    // outside the range are written back as they are.
    if (head != 0 || tail != 0) {
        if (!reader_)
            return 0;
        if (head != 0 && reader_(pages_.data(), pageSize_, start) == 0)
            return 0;
        // With one covered page, the first-page read already fetched it when head is non-zero.
        // Example with page 4: address 5, n 2 gives head 1 and tail 1 with lastPage equal to
        // start, so there is one read. With head 0 it still needs this read.
        const uint32_t lastPage = start + length - pageSize_;
        if (tail != 0 && (lastPage != start || head == 0) &&
            reader_(pages_.data() + (lastPage - start), pageSize_, lastPage) == 0)
            return 0;
    }
    std::memcpy(pages_.data() + head, buffer, n);
    uint32_t result = writer_(pages_.data(), length, start);
    if (result == 0 || !readBack_)
        return result;
    if (!reader_)
        return 0;
    check_.assign(length, 0);
    // A failed read-back counts as a difference, so the write is reported as failed even though
    // writer_ succeeded.
    if (reader_(check_.data(), length, start) == 0 || check_ != pages_) {
        GetLogger()->Log("%s, %s Address:0x%.8X Size:0x%.8X", kLogError,
                         "CIcpPageAccessor::Download", kReadBackFailText, start, length);
        if (prompt_)
            prompt_->Message(kReadBackFailText, PromptIcon::Error);
        return 0;
    }
    return result;
}

}  // namespace bw
