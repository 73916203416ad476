/*
 * Builds the U805M398 settings table over one word for ConfigSeriesModel; load takes Config0 as
 * word 0, and store writes each setting's index and then the raw word into the record's U805M398
 * part.
 */
#include "config/cfgword/U805M398ConfigModel.h"

namespace bw {

namespace {

const char kGroup[] = "Config Setting";

// Mask of the clock-source field, bits 24 to 26; its patterns compare all three bits, so 001 reads
// as crystal, 111 as RC, and e.g. 011 matches neither.
constexpr uint32_t kCfosc = 7u << 24;

SeriesLayout Layout() {
    const std::vector<std::string> yesNo = {"Yes", "No"};
    SeriesLayout l;
    l.series = ConfigSeries::kU805M398;
    // With every bit set, the clock source starts on the internal RC oscillator.
    l.initialWords = {0xFFFFFFFF};
    l.rows = {
        IndexRow("Security Lock", "LOCK", kGroup, 0, 1, 1, yesNo),
        IndexRow("Voltage Detector Threshold", "CVDTV", kGroup, 0, 21, 1, {"2.7V", "3.0V"}),
        IndexRow("Voltage Detector Enable", "CVDEN", kGroup, 0, 23, 1, {"Enable", "Disable"}),
        PatternRow("Power-on Clock Source", "CFOSC", kGroup, 0,
                   {{"External 12MHz/6MHz crystal clock", BitPattern{kCfosc, 1u << 24}, {}},
                    {"Internal RC 24MHz oscillator clock", BitPattern{kCfosc, kCfosc}, {}}}),
        IndexRow("Clock Filter", "CKF", kGroup, 0, 28, 1, {"Disable", "Enable"}),
        IndexRow("Watchdog Enable", "CWDTEN", kGroup, 0, 31, 1, {"Disable", "Enable"}),
    };
    return l;
}

}  // namespace

U805M398ConfigModel::U805M398ConfigModel() : ConfigSeriesModel(Layout()) {}

void U805M398ConfigModel::load(const ConfigWords& record) {
    setWords({record.U805M398.Config0});
}

void U805M398ConfigModel::store(ConfigWords& record) const {
    U805M398ConfigWords& r = record.U805M398;
    storeIndex("LOCK", r.LOCK);
    storeIndex("CVDTV", r.CVDTV);
    storeIndex("CVDEN", r.CVDEN);
    storeIndex("CFOSC", r.CFOSC);
    storeIndex("CKF", r.CKF);
    storeIndex("CWDTEN", r.CWDTEN);
    r.Config0 = word(0);
}

}  // namespace bw
