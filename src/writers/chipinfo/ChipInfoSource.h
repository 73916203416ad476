#pragma once
// Where a page gets a chip's memory capacities from: the chip information
// library in the product (CChipInfoLibrary), a table in tests.
//
// Error contract: Query returns true and fills `out` when the capacities are
// known; false with the reason in *error (when given) otherwise. Release
// gives back what the source holds (the library); a later Query may load it
// again. Implementations are used by one thread at a time.
#include <cstdint>
#include <string>

#include "writers/chipinfo/ChipInfoRecord.h"

namespace bw {

class IChipInfoSource {
public:
    virtual ~IChipInfoSource() = default;
    virtual bool Query(uint32_t chipId, uint32_t config0, uint32_t config1, ChipCapacities& out,
                       std::string* error) = 0;
    virtual void Release() = 0;
};

}  // namespace bw
