#pragma once
// P27333 series (P27333 and UWJx chips): CONFIG0 bits named by their option
// texts, CONFIG1 the Data Flash base address (64 KiB area, half-KiB steps).
// This series keeps whole words in the settings, no option indexes.
// Contract: see ConfigSeriesModel.
#include "config/cfgword/ConfigSeriesModel.h"

namespace bw {

class P27333ConfigModel : public ConfigSeriesModel {
public:
    P27333ConfigModel();
    void load(const ConfigWords& record) override;
    void store(ConfigWords& record) const override;
};

}  // namespace bw
