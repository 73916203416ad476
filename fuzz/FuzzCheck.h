#pragma once
// Invariant checks of the fuzz targets.
#include <cstdlib>

namespace bw::fuzz {

// A broken invariant is a finding: libFuzzer keeps the input that led to it.
inline void Require(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace bw::fuzz
