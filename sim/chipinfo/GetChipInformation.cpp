// The chip information library stand-in: the export and the two-slot manager
// of writers/chipinfo/ChipInfoInterface.h over the table of ChipInfoTable.h.
#include <cstring>
#include <new>

#include "ChipInfoTable.h"
#include "platform/ByteOrder.h"
#include "writers/chipinfo/ChipInfoInterface.h"

namespace bw::sim {
namespace {

// Record layout of this library besides the three fields the product reads:
// the chip id at 0 and the configuration pair at 4 and 8, as it was asked.
class ChipInfoManager final : public IChipInfoManager {
public:
    void Release() override { delete this; }
    int32_t GetChipInformation(uint32_t chipId, uint8_t* record, uint32_t* configPair) override {
        if (!record || !configPair)
            return -1;
        const ChipInfoRow* row = FindChipInfoRow(chipId);
        if (!row)
            return 1;
        std::memset(record, 0, ChipInfoRecord::kSize);
        StoreLE32(record, chipId);
        StoreLE32(record + 4, configPair[0]);
        StoreLE32(record + 8, configPair[1]);
        StoreChipInfoCapacities(record, CapacitiesFor(*row, configPair[0], configPair[1]));
        return kChipInfoQueryOk;
    }

private:
    ~ChipInfoManager() = default;
};

}  // namespace
}  // namespace bw::sim

extern "C" __attribute__((visibility("default"))) int32_t CreateChipInfoManager(
    bw::IChipInfoManager** manager) {
    if (!manager)
        return 0;
    *manager = new (std::nothrow) bw::sim::ChipInfoManager();
    return *manager ? bw::kChipInfoCreateOk : 0;
}
