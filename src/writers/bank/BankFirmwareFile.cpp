/*
 * Finds the first marker in a firmware image and reads the big-endian version from the four bytes
 * before it.
 */
#include "writers/bank/BankFirmwareFile.h"

#include <algorithm>

#include "platform/ByteOrder.h"

namespace bw {

std::optional<BankFirmwareMark> FindBankFirmwareMark(std::span<const uint8_t> file) {
    const auto it = std::search(file.begin(), file.end(), kBankFirmwareMarker.begin(),
                                kBankFirmwareMarker.end());
    if (it == file.end())
        return std::nullopt;
    const size_t at = static_cast<size_t>(it - file.begin());
    if (at < 4)
        return std::nullopt;
    BankFirmwareMark mark;
    mark.version = LoadBE32(file.data() + at - 4);
    // Example: a marker at offset 100 gives writeLength 106.
    mark.writeLength = static_cast<uint32_t>(at + kBankFirmwareMarker.size());
    return mark;
}

}  // namespace bw
