#pragma once
// Reading a writer's memory into a read-back file: every piece is read twice
// and the two reads must agree, so a bit changed on the way (cable, transport,
// a device answering from a stale buffer) never ends up in a file that claims
// to hold what the chip or storage holds.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "log/StrFormat.h"

namespace bw {

enum class TwiceRead { Same, Failed, Differ };

// Reads `n` bytes at `address` into `out` and again into `scratch` (resized
// as needed). `read(buffer, n, address)` is true on success.
template <typename Read>
TwiceRead ReadTwice(const Read& read, uint8_t* out, std::vector<uint8_t>& scratch, uint32_t n,
                    uint32_t address) {
    if (!read(out, n, address))
        return TwiceRead::Failed;
    if (scratch.size() < n)
        scratch.resize(n);
    if (!read(scratch.data(), n, address))
        return TwiceRead::Failed;
    return std::memcmp(out, scratch.data(), n) == 0 ? TwiceRead::Same : TwiceRead::Differ;
}

// What a read-back that met two different answers says after its failure text.
inline std::string ReadsDifferText(uint32_t n, uint32_t address) {
    return StrFormat(
        "Two reads of 0x%X bytes at 0x%08X gave different data: what arrives cannot be trusted, "
        "so no file is stored.",
        n, address);
}

}  // namespace bw
