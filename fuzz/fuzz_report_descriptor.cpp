// HID report descriptors as a device reports them.
#include <cstddef>
#include <cstdint>

#include "transport/HidReportDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bw::ParseReportLengths(data, size);
    return 0;
}
