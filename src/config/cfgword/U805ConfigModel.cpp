/*
 * Builds the U805 settings table over a single word for ConfigSeriesModel; load takes the record's
 * Config0 as word 0, and store writes each setting's index into the record's U805 part followed by
 * the raw word.
 */
#include "config/cfgword/U805ConfigModel.h"

namespace bw {

namespace {

const char kGroup[] = "Config Setting";

SeriesLayout Layout() {
    const std::vector<std::string> yesNo = {"Yes", "No"};
    SeriesLayout l;
    l.series = ConfigSeries::kU805;
    // The word starts with every bit set, so each one-bit row starts on its second option, e.g.
    // LOCK on "No" and CWDTEN on "Enable".
    l.initialWords = {0xFFFFFFFF};
    // The two-bit timing fields sit at bits 4 to 5 and 6 to 7, and each list is ordered by field
    // value 0 to 3, so the fine delays run from 7.5nS down to none.
    l.rows = {
        IndexRow("Security Lock", "LOCK", kGroup, 0, 1, 1, yesNo),
        IndexRow("Protection On 8K Bytes Flash", "PRTB", kGroup, 0, 2, 1, yesNo),
        IndexRow("Fine Timing Control", "CSPI0FT", kGroup, 0, 4, 2,
                 {"Extra 7.5nS delay", "Extra 5.0nS delay", "Extra 2.5nS delay", "No extra Delay"}),
        IndexRow("Coarse Timing Control", "CSPI0CT", kGroup, 0, 6, 2,
                 {"Same as the SPI0_CLK", "Delayed 2 half SPI0_CLK clock cycle",
                  "Delayed 3 half SPI0_CLK clock cycle", "Delayed 1 half SPI0_CLK clock cycle"}),
        IndexRow("Voltage Detector Threshold", "CVDTV", kGroup, 0, 21, 1, {"2.7V", "3.0V"}),
        IndexRow("Voltage Detector Enable", "CVDEN", kGroup, 0, 23, 1, {"Enable", "Disable"}),
        IndexRow("Watchdog Enable", "CWDTEN", kGroup, 0, 31, 1, {"Disable", "Enable"}),
    };
    return l;
}

}  // namespace

U805ConfigModel::U805ConfigModel() : ConfigSeriesModel(Layout()) {}

void U805ConfigModel::load(const ConfigWords& record) {
    setWords({record.U805.Config0});
}

void U805ConfigModel::store(ConfigWords& record) const {
    U805ConfigWords& r = record.U805;
    storeIndex("LOCK", r.LOCK);
    storeIndex("PRTB", r.PRTB);
    storeIndex("CSPI0FT", r.CSPI0FT);
    storeIndex("CSPI0CT", r.CSPI0CT);
    storeIndex("CVDTV", r.CVDTV);
    storeIndex("CVDEN", r.CVDEN);
    storeIndex("CWDTEN", r.CWDTEN);
    r.Config0 = word(0);
}

}  // namespace bw
