// Object files as they arrive from outside.
#include <cstddef>
#include <cstdint>
#include <span>

#include "config/ObjFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bw::ParsedObj obj;
    bw::ParseObjectFile(std::span<const uint8_t>(data, size), obj);
    return 0;
}
