#pragma once
// U808 series: CONFIG0 holds the option index of each setting; CONFIG1 is the
// Data Flash base address, with a 64 KiB area offered in whole-KiB steps.
// Contract: see ConfigSeriesModel.
#include "config/cfgword/ConfigSeriesModel.h"

namespace bw {

class U808ConfigModel : public ConfigSeriesModel {
public:
    U808ConfigModel();
    void load(const ConfigWords& record) override;
    void store(ConfigWords& record) const override;
};

}  // namespace bw
