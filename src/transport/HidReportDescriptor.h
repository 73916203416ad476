#pragma once
// Report lengths from a HID report descriptor, as the HID class driver
// reports them: for each kind (input, output, feature) the longest report of
// that kind, in bytes (report size x report count summed per report id and
// rounded up to bytes), plus 1 for the report id byte, which is counted even
// when the device does not number its reports. A kind without reports has
// length 0. Usage page and usage are those of the first top-level collection.
//
// Pure function over untrusted bytes: never reads past the end; a truncated
// last item is ignored; lengths saturate at 0xFFFF.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "transport/HidBus.h"

namespace bw {

// `usesReportIds` (optional) receives whether the descriptor declares report
// ids (then every report starts with its id on the wire).
HidCaps ParseReportLengths(const uint8_t* descriptor, size_t size, bool* usesReportIds = nullptr);
HidCaps ParseReportLengths(const std::vector<uint8_t>& descriptor, bool* usesReportIds = nullptr);

}  // namespace bw
