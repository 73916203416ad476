/*
 * Scans a firmware image for the first occurrence of the marker and reports where the payload
 * starts and the big-endian version stored six bytes before it.
 */
#include "writers/icp/DongleFirmwareFile.h"

#include <algorithm>

#include "platform/ByteOrder.h"

namespace bw {

bool FindDongleFirmwareMark(std::span<const uint8_t> file, DongleFirmwareMark& mark) {
    constexpr size_t kLead = 6;  // version (4 bytes) and two more before the marker
    const size_t m = kDongleFirmwareMarker.size();
    if (file.size() < kLead + m)
        return false;
    // Starting at kLead keeps the version read inside the file; the first match wins.
    for (size_t p = kLead; p + m <= file.size(); ++p) {
        if (std::equal(kDongleFirmwareMarker.begin(), kDongleFirmwareMarker.end(),
                       file.begin() + static_cast<std::ptrdiff_t>(p))) {
            mark.offset = static_cast<uint32_t>(p + m);
            mark.version = LoadBE32(file.data() + p - kLead);
            return true;
        }
    }
    return false;
}

}  // namespace bw
