/*
 * Builds the U803 settings table over two words for ConfigSeriesModel, which holds the words: load
 * fills them from the record in word order, and store writes back each setting's index, the Data
 * Flash base and size, and both raw words.
 */
#include "config/cfgword/U803ConfigModel.h"

namespace bw {

namespace {

const char kGroup0[] = "Config 0 Setting";
const char kGroup1[] = "Config 1 Setting";

SeriesLayout Layout() {
    const std::vector<std::string> yesNo = {"Yes", "No"};
    SeriesLayout l;
    l.series = ConfigSeries::kU803;
    // CONFIG0 starts with every bit set, CONFIG1 at kDataFlashAreaTop like the Data Flash rule.
    l.initialWords = {0xFFFFFFFF, kDataFlashAreaTop};
    // CBOV starts at bit 22 and is four bits wide, so its 16 voltages fill bits 22 to 25 and CBHYS
    // follows at bit 26.
    l.rows = {
        IndexRow("Data Flash Enable", "DFEN", kGroup0, 0, 0, 1, yesNo),
        IndexRow("Security Lock", "LOCK", kGroup0, 0, 1, 1, yesNo),
        IndexRow("Chip Boot Selection", "CBS", kGroup0, 0, 7, 1, {"LDROM", "APROM"}),
        IndexRow("Brown Out Detection Enable", "CBODEN", kGroup0, 0, 20, 1, yesNo),
        IndexRow("Brown Out Detection Reset", "CBORST", kGroup0, 0, 21, 1, yesNo),
        IndexRow("Brown Out Detection Voltage", "CBOV", kGroup0, 0, 22, 4,
                 {"1.8V", "1.9V", "2.0V", "2.1V", "2.2V", "2.4V", "2.6V", "2.8V", "3.0V", "3.1V",
                  "3.4V", "3.6V", "3.7V", "3.9V", "4.2V", "4.6V"}),
        IndexRow("Brown Out Detection Hysteresis", "CBHYS", kGroup0, 0, 26, 1, {"OFF", "ON"}),
        IndexRow("Low Voltage Reset Enable", "CLVR", kGroup0, 0, 27, 1, yesNo),
        DataFlashBaseRow(kGroup1, 1),
        DataFlashSizeRow(kGroup1, 1),
    };
    // Steps of 512 bytes give sizes like 1.5 KiB, hence the tenths size style; U808 pairs 1024
    // with whole KiB.
    l.dataFlash = DataFlashRule(kDataFlashAreaTop, 512, DataFlashRule::SizeStyle::kTenths);
    return l;
}

}  // namespace

U803ConfigModel::U803ConfigModel() : ConfigSeriesModel(Layout()) {}

void U803ConfigModel::load(const ConfigWords& record) {
    setWords({record.U803.Config0, record.U803.Config1});
}

void U803ConfigModel::store(ConfigWords& record) const {
    U803ConfigWords& r = record.U803;
    storeIndex("DFEN", r.DFEN);
    storeIndex("LOCK", r.LOCK);
    storeIndex("CBS", r.CBS);
    storeIndex("CBODEN", r.CBODEN);
    storeIndex("CBORST", r.CBORST);
    storeIndex("CBOV", r.CBOV);
    storeIndex("CBHYS", r.CBHYS);
    storeIndex("CLVR", r.CLVR);
    r.DataFlashAddress = dataFlashBase();
    r.DataFlashSize = dataFlashSizeKiB();
    r.Config0 = word(0);
    r.Config1 = word(1);
}

}  // namespace bw
