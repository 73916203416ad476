/*
 * Maps a configuration series, a series name or a chip's SeriesEnum to a fresh series model, and
 * applies console-given words through such a model. AssignConsoleWords loads the record into the
 * model, sets the words that series takes and stores the model back, so the record's option
 * indexes come from the model's reading of the new words instead of being written directly.
 */
#include "config/cfgword/ConfigModelFactory.h"

#include "config/cfgword/P27333ConfigModel.h"
#include "config/cfgword/U803ConfigModel.h"
#include "config/cfgword/U805ConfigModel.h"
#include "config/cfgword/U805M398ConfigModel.h"
#include "config/cfgword/U808ConfigModel.h"
#include "config/cfgword/U812ConfigModel.h"
#include "config/cfgword/UzwOtpConfigModel.h"

namespace bw {

std::unique_ptr<ConfigSeriesModel> MakeConfigModel(ConfigSeries series) {
    switch (series) {
        case ConfigSeries::kP27333:
            return std::make_unique<P27333ConfigModel>();
        case ConfigSeries::kU803:
            return std::make_unique<U803ConfigModel>();
        case ConfigSeries::kU805M398:
            return std::make_unique<U805M398ConfigModel>();
        case ConfigSeries::kU805:
            return std::make_unique<U805ConfigModel>();
        case ConfigSeries::kU808:
            return std::make_unique<U808ConfigModel>();
        case ConfigSeries::kU812:
            return std::make_unique<U812ConfigModel>();
        case ConfigSeries::kUzwOtp:
            return std::make_unique<UzwOtpConfigModel>();
    }
    return std::make_unique<U803ConfigModel>();  // not reached: every series is listed
}

std::unique_ptr<ConfigSeriesModel> MakeConfigModel(std::string_view seriesName) {
    const auto series = ConfigSeriesFromName(seriesName);
    // The name and chip lookups return null for an unknown series, while the series overload
    // always builds a model.
    return series ? MakeConfigModel(*series) : nullptr;
}

std::unique_ptr<ConfigSeriesModel> MakeConfigModelForChip(uint32_t seriesEnum) {
    const auto series = ConfigSeriesForChip(seriesEnum);
    return series ? MakeConfigModel(*series) : nullptr;
}

bool AssignConsoleWords(ConfigWords& record, uint32_t seriesEnum, uint32_t config0,
                        uint32_t config1) {
    const auto series = ConfigSeriesForChip(seriesEnum);
    if (!series)
        return false;
    auto model = MakeConfigModel(*series);
    model->load(record);
    // Two-word series take config0 and config1; the two one-word series take config0 alone and
    // config1 is ignored.
    switch (*series) {
        case ConfigSeries::kP27333:
        case ConfigSeries::kU803:
        case ConfigSeries::kU808:
            model->setWords({config0, config1});
            break;
        case ConfigSeries::kU805M398:
        case ConfigSeries::kU805:
            model->setWords({config0});
            break;
        // U812 and UzwOtp take no console words: false is returned before store, so nothing set in
        // the model reaches the record.
        case ConfigSeries::kU812:
        case ConfigSeries::kUzwOtp:
            return false;
    }
    model->store(record);
    return true;
}

}  // namespace bw
