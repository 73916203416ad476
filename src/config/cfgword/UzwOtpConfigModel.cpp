/*
 * Builds the UZW OTP table over one option word where every row is matched by bit patterns instead
 * of indexes; load takes OptionValue as word 0, and store writes the whole word back, with no
 * per-setting fields.
 */
#include "config/cfgword/UzwOtpConfigModel.h"

namespace bw {

namespace {

constexpr uint32_t kWdt = 1u << 0;
constexpr uint32_t kLvr = 1u << 2;
constexpr uint32_t kLevelLow = 1u << 3;
constexpr uint32_t kPullHigh = 1u << 4;
constexpr uint32_t kClock = 7u << 5;
constexpr uint32_t kLevel = 1u << 13;

// An option with no write pattern, so it cannot be chosen; it is shown only when the word matches
// one of `reads`.
ConfigOption Shown(std::vector<BitPattern> reads) {
    return {"Unknown", std::nullopt, std::move(reads)};
}

SeriesLayout Layout() {
    SeriesLayout l;
    l.series = ConfigSeries::kUzwOtp;
    // Starting from 0, the word reads 4.096 MHz, WDT disabled, 150K pull-high, LVR disabled and
    // level "Unknown".
    l.initialWords = {0};
    l.propertyColumn = "Property";
    l.valueColumn = "Value";
    // 8.192 MHz writes 010 into bits 5 to 7 and also reads 011, while bit 7 set reads "Unknown".
    // Level reads need LVR (bit 2) set: 0x0004 reads 2.7V, 0x2004 reads 2.2V and 0x200C reads
    // 2.0V, while 0x2008 reads "Unknown".
    l.rows = {
        PatternRow("Trim System Clock", "", "", 0,
                   {{"4.096 MHz", BitPattern{kClock, 0u << 5}, {}},
                    {"6.144 MHz", BitPattern{kClock, 1u << 5}, {}},
                    {"8.192 MHz",
                     BitPattern{kClock, 2u << 5},
                     {BitPattern{kClock, 2u << 5}, BitPattern{kClock, 3u << 5}}},
                    Shown({BitPattern{4u << 5, 4u << 5}})}),
        PatternRow("Watch Dog Timer(WDT)", "", "", 0,
                   {{"Disable", BitPattern{kWdt, 0}, {}},
                    {"Enable", BitPattern{kWdt, kWdt}, {}},
                    Shown({})}),
        PatternRow("Input Port Pull-High", "", "", 0,
                   {{"450K ohm", BitPattern{kPullHigh, kPullHigh}, {}},
                    {"150K ohm", BitPattern{kPullHigh, 0}, {}},
                    Shown({})}),
        PatternRow("Low Voltage Reset(LVR)", "", "", 0,
                   {{"Disable", BitPattern{kLvr, 0}, {}},
                    {"Enable", BitPattern{kLvr, kLvr}, {}},
                    Shown({})}),
        PatternRow("LVR level", "", "", 0,
                   {{"Level 2.7V", BitPattern{kLevel, 0}, {BitPattern{kLvr | kLevel, kLvr}}},
                    {"Level 2.0V",
                     BitPattern{kLevel | kLevelLow, kLevel | kLevelLow},
                     {BitPattern{kLvr | kLevel | kLevelLow, kLvr | kLevel | kLevelLow}}},
                    {"Level 2.2V",
                     BitPattern{kLevel | kLevelLow, kLevel},
                     {BitPattern{kLvr | kLevel | kLevelLow, kLvr | kLevel}}},
                    Shown({BitPattern{kLvr, 0}})},
                   BitPattern{kLvr, kLvr}),
    };
    return l;
}

}  // namespace

UzwOtpConfigModel::UzwOtpConfigModel() : ConfigSeriesModel(Layout()) {}

void UzwOtpConfigModel::load(const ConfigWords& record) {
    setWords({record.UZWOTP.OptionValue});
}

void UzwOtpConfigModel::store(ConfigWords& record) const {
    record.UZWOTP.OptionValue = word(0);
}

}  // namespace bw
