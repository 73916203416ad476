#pragma once
// U812 series: two configuration bytes (words 0 and 1 of the model, eight
// bits each). The protection page takes the patterns 00 and 11; the other
// two patterns show no option. Contract: see ConfigSeriesModel.
#include "config/cfgword/ConfigSeriesModel.h"

namespace bw {

class U812ConfigModel : public ConfigSeriesModel {
public:
    U812ConfigModel();
    void load(const ConfigWords& record) override;
    void store(ConfigWords& record) const override;
};

}  // namespace bw
