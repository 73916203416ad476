#pragma once
// U803 series (U892, U803, U803O, U892Q, U803Q chips): CONFIG0 holds the
// option index of each setting; CONFIG1 is the Data Flash base address with
// a 64 KiB area in half-KiB steps. Contract: see ConfigSeriesModel.
#include "config/cfgword/ConfigSeriesModel.h"

namespace bw {

class U803ConfigModel : public ConfigSeriesModel {
public:
    U803ConfigModel();
    void load(const ConfigWords& record) override;
    void store(ConfigWords& record) const override;
};

}  // namespace bw
