/*
 * Builds the layout for the P27333 series and maps it to the P27333 part of the settings record.
 * Word 0 holds the listed option bits. Word 1 is the Data Flash base, governed by a 512-byte-step
 * rule whose size options read in tenths of a KiB.
 */
#include "config/cfgword/P27333ConfigModel.h"

namespace bw {

namespace {

// These group names decide which section each row appears under in the editor.
const char kGroup0[] = "Config 0 Setting";
const char kGroup1[] = "Config 1 Setting";

// CWDTEN is spread over bits 3, 4 and 31; the three move together.
constexpr uint32_t kCwdten = (1u << 3) | (1u << 4) | (1u << 31);

// Every row has an empty key, so settingValues stores no option indexes for this series: only
// DataFlashAddress, DataFlashSize, CONFIG0 and CONFIG1.
SeriesLayout Layout() {
    SeriesLayout l;
    l.series = ConfigSeries::kP27333;
    // The initial base equals the top, so a new model starts with a Data Flash size of 0. Word 0
    // starts with every bit set.
    l.initialWords = {0xFFFFFFFF, kDataFlashAreaTop};
    // In index rows the field value is the option index. For example, bits 7..6 of word 0 equal to
    // binary 10 show "Boot from APROM with IAP mode". The watchdog row matches only when all three
    // CWDTEN bits are set or all are clear. A mix of the two matches no option, and its value text
    // is empty.
    l.rows = {
        IndexRow("Data Flash Enable Bit", "", kGroup0, 0, 0, 1,
                 {"Data Flash Enabled", "Data Flash Disabled"}),
        IndexRow("Security Lock Control", "", kGroup0, 0, 1, 1,
                 {"Flash memory content is locked", "Flash memory content is not locked"}),
        IndexRow("Security Lock Control 2", "", kGroup0, 0, 2, 1,
                 {"ICE interface is disabled", "ICE operation not restricted"}),
        PatternRow("Watchdog Timer Hardware Enable Bit", "", kGroup0, 0,
                   {{"WDT hardware enable function is inactive", BitPattern{kCwdten, kCwdten}, {}},
                    {"WDT hardware enable function is active", BitPattern{kCwdten, 0}, {}}}),
        IndexRow("Chip Booting Selection", "", kGroup0, 0, 6, 2,
                 {"Boot from LDROM with IAP mode", "Boot from LDROM without IAP mode",
                  "Boot from APROM with IAP mode", "Boot from APROM without IAP mode"}),
        IndexRow(
            "I/O Initial State Selection", "", kGroup0, 0, 10, 1,
            {"All GPIO set as Quasi-bidirectional mode", "All GPIO set as input tri-state mode"}),
        IndexRow("Initial State of GPA8 Selection", "", kGroup0, 0, 11, 1,
                 {"GPA8 is low after chip power on or reset", "GPA8 follows CIOINI"}),
        IndexRow("Brown-Out Detector Enable Bit", "", kGroup0, 0, 19, 1,
                 {"Brown-out detect Enabled after powered on",
                  "Brown-out detect Disabled after power on"}),
        IndexRow(
            "Brown-Out Reset Enable Bit", "", kGroup0, 0, 20, 1,
            {"Brown-out reset Enabled after power on", "Brown-out reset Disabled after power on"}),
        IndexRow(
            "Brown-Out Voltage Selection", "", kGroup0, 0, 21, 3,
            {"Brown-out voltage is 1.6V", "Brown-out voltage is 1.8V", "Brown-out voltage is 2.0V",
             "Brown-out voltage is 2.2V", "Brown-out voltage is 2.4V", "Brown-out voltage is 2.6V",
             "Brown-out voltage is 2.8V", "Brown-out voltage is 3.0V"}),
        IndexRow("CPU Clock Source Selection After Reset", "", kGroup0, 0, 26, 1,
                 {"External high speed crystal oscillator", "Internal high speed RC oscillator"}),
        IndexRow("XTAL Multi-Function Select", "", kGroup0, 0, 27, 1,
                 {"XTAL pins are configured as GPIO pins",
                  "XTAL pins are configured as external 4~24 MHz"}),
        DataFlashBaseRow(kGroup1, 1),
        DataFlashSizeRow(kGroup1, 1),
    };
    // The constructor of DataFlashRule throws when kDataFlashAreaTop is not a multiple of 512.
    // That would surface when the model is constructed.
    l.dataFlash = DataFlashRule(kDataFlashAreaTop, 512, DataFlashRule::SizeStyle::kTenths);
    return l;
}

}  // namespace

P27333ConfigModel::P27333ConfigModel() : ConfigSeriesModel(Layout()) {}

void P27333ConfigModel::load(const ConfigWords& record) {
    // The words use the default 32-bit width, so the mask accepts every value. With exactly two
    // values given, this call always replaces both words.
    setWords({record.P27333.Config0, record.P27333.Config1});
}

void P27333ConfigModel::store(ConfigWords& record) const {
    P27333ConfigWords& r = record.P27333;
    r.Config0 = word(0);
    r.Config1 = word(1);
    // The base and the KiB size are written beside the raw words, and both are derived from word
    // 1.
    r.DataFlashAddress = dataFlashBase();
    r.DataFlashSize = dataFlashSizeKiB();
}

}  // namespace bw
