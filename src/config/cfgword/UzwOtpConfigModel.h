#pragma once
// UZW OTP series: one 32-bit option value. Every list ends with "Unknown",
// which is shown for bit patterns that stand for no option and cannot be
// chosen. The LVR level means something only while LVR is enabled (bit 2):
// it shows "Unknown" and cannot be changed while LVR is off, so that choosing
// a level never switches LVR on behind the operator's back.
// Choosing writes: clock 0, 1 or 2 into bits 5..7; WDT bit 0; pull-high bit 4
// set for 450K and clear for 150K; LVR bit 2; level 2.7V clears bit 13,
// 2.0V sets bits 13 and 3, 2.2V sets bit 13 and clears bit 3.
// Contract: see ConfigSeriesModel.
#include "config/cfgword/ConfigSeriesModel.h"

namespace bw {

class UzwOtpConfigModel : public ConfigSeriesModel {
public:
    UzwOtpConfigModel();
    void load(const ConfigWords& record) override;
    void store(ConfigWords& record) const override;
};

}  // namespace bw
