#pragma once
// U805M398 series (SeriesEnum 0x00200001): one configuration word. Its clock
// source takes two three-bit patterns (001 and 111) rather than an index; any
// other pattern shows no option. Contract: see ConfigSeriesModel.
#include "config/cfgword/ConfigSeriesModel.h"

namespace bw {

class U805M398ConfigModel : public ConfigSeriesModel {
public:
    U805M398ConfigModel();
    void load(const ConfigWords& record) override;
    void store(ConfigWords& record) const override;
};

}  // namespace bw
