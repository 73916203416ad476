/*
 * Builds the U808 settings table over two words for ConfigSeriesModel: load fills the words from
 * the record's Config0 and Config1, and store writes each setting's index, the Data Flash base and
 * size, and both raw words back.
 */
#include "config/cfgword/U808ConfigModel.h"

namespace bw {

namespace {

const char kGroup0[] = "Config 0 Setting";
const char kGroup1[] = "Config 1 Setting";

SeriesLayout Layout() {
    const std::vector<std::string> yesNo = {"Yes", "No"};
    // Used for LDROMEN and CBODEN, where option 0 is Disable, so with CONFIG0 starting all ones
    // both start on Enable.
    const std::vector<std::string> offOn = {"Disable", "Enable"};
    SeriesLayout l;
    l.series = ConfigSeries::kU808;
    // CONFIG0 starts all ones, CONFIG1 at kDataFlashAreaTop, the value the Data Flash rule is
    // built on.
    l.initialWords = {0xFFFFFFFF, kDataFlashAreaTop};
    l.rows = {
        IndexRow("Data Flash Enable", "DFEN", kGroup0, 0, 0, 1, yesNo),
        IndexRow("Security Lock", "LOCK", kGroup0, 0, 1, 1, yesNo),
        IndexRow("LDROM Control Bit", "LDROMEN", kGroup0, 0, 2, 1, offOn),
        IndexRow("Configuration Boot Selection", "CBS", kGroup0, 0, 7, 1, {"LDROM", "APROM"}),
        IndexRow("Brown Out Detector Enable", "CBODEN", kGroup0, 0, 23, 1, offOn),
        DataFlashBaseRow(kGroup1, 1),
        DataFlashSizeRow(kGroup1, 1),
    };
    // The sizes are shown in whole KiB, so they are offered in whole-KiB steps.
    l.dataFlash = DataFlashRule(kDataFlashAreaTop, 1024, DataFlashRule::SizeStyle::kWhole);
    return l;
}

}  // namespace

U808ConfigModel::U808ConfigModel() : ConfigSeriesModel(Layout()) {}

void U808ConfigModel::load(const ConfigWords& record) {
    setWords({record.U808.Config0, record.U808.Config1});
}

void U808ConfigModel::store(ConfigWords& record) const {
    U808ConfigWords& r = record.U808;
    storeIndex("DFEN", r.DFEN);
    storeIndex("LOCK", r.LOCK);
    storeIndex("LDROMEN", r.LDROMEN);
    storeIndex("CBS", r.CBS);
    storeIndex("CBODEN", r.CBODEN);
    r.DataFlashAddress = dataFlashBase();
    r.DataFlashSize = dataFlashSizeKiB();
    r.Config0 = word(0);
    r.Config1 = word(1);
}

}  // namespace bw
