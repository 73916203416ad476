/*
 * Builds the U812 table over two eight-bit words for ConfigSeriesModel; its rows carry no keys, so
 * store copies back only the two raw bytes, and load widens them into words 0 and 1.
 */
#include "config/cfgword/U812ConfigModel.h"

namespace bw {

namespace {

SeriesLayout Layout() {
    const std::vector<std::string> offOn = {"Disable", "Enable"};
    const std::vector<std::string> clocks = {"20MHz", "10MHz", "6.83MHz", "5MHz"};
    SeriesLayout l;
    l.series = ConfigSeries::kU812;
    // With eight-bit words, row bits run 0 to 7, and the protection mask 0x30 covers bits 4 and 5
    // of word 1.
    l.wordBits = 8;
    // Starting from 0xFF, Fcpu and Fsys read 3, "5MHz", and the protection page reads 11, "512
    // bytes in total".
    l.initialWords = {0xFF, 0xFF};
    l.rows = {
        IndexRow("Security Lock (LOCK Bit)", "", "", 0, 0, 1, {"Lock", "Not Lock"}),
        IndexRow("VDD_SPI Power Source", "", "", 0, 3, 1,
                 {"Not from On-chip LDO33 Output", "From On-chip LDO33 Output"}),
        IndexRow("Pull-high Resistor", "", "", 0, 4, 2,
                 {"Pull-Low Resistor 1M", "Pull-Low Resistor 150K", "Pull-High Resistor 1M",
                  "Pull-High Resistor 150K"}),
        IndexRow("LVR Enable", "", "", 0, 6, 1, offOn),
        IndexRow("WDT Enable", "", "", 0, 7, 1, offOn),
        IndexRow("Fcpu", "", "", 1, 0, 2, clocks),
        IndexRow("Fsys", "", "", 1, 2, 2, clocks),
        PatternRow("Protection Page", "", "", 1,
                   {{"Disable", BitPattern{0x30, 0x00}, {}},
                    {"512 bytes in total", BitPattern{0x30, 0x30}, {}}}),
    };
    return l;
}

}  // namespace

U812ConfigModel::U812ConfigModel() : ConfigSeriesModel(Layout()) {}

void U812ConfigModel::load(const ConfigWords& record) {
    setWords({record.U812.Bytes[0], record.U812.Bytes[1]});
}

void U812ConfigModel::store(ConfigWords& record) const {
    record.U812.Bytes[0] = uint8_t(word(0));
    record.U812.Bytes[1] = uint8_t(word(1));
}

}  // namespace bw
