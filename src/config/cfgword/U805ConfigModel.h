#pragma once
// U805 series (SeriesEnum 0x00200002): one configuration word whose settings
// hold the index of their option. Contract: see ConfigSeriesModel.
#include "config/cfgword/ConfigSeriesModel.h"

namespace bw {

class U805ConfigModel : public ConfigSeriesModel {
public:
    U805ConfigModel();
    void load(const ConfigWords& record) override;
    void store(ConfigWords& record) const override;
};

}  // namespace bw
