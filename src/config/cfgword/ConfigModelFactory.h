#pragma once
// Building the configuration model of a series, and the word assignments that
// other parts make through it. Thread-safe (no shared state).
#include <cstdint>
#include <memory>
#include <string_view>

#include "config/ConfigWords.h"
#include "config/cfgword/ConfigSeries.h"
#include "config/cfgword/ConfigSeriesModel.h"

namespace bw {

// A fresh model of the series with the erased words (never null).
std::unique_ptr<ConfigSeriesModel> MakeConfigModel(ConfigSeries series);
// The model of a series name ("U803", ...) or of a chip's SeriesEnum; null
// when the name or value belongs to no series with configuration words.
std::unique_ptr<ConfigSeriesModel> MakeConfigModel(std::string_view seriesName);
std::unique_ptr<ConfigSeriesModel> MakeConfigModelForChip(uint32_t seriesEnum);

// Puts words given from outside (console /CFG0 and /CFG1) into the words of
// the chip's family in `record`: the P27333 pair for 0x00100001 and
// 0x00100006; only CONFIG0 for 0x00200001 (U805M398) and 0x00200002 (U805);
// for the U803 families and 0x00600001 (U808) CONFIG0, and `config1` as both
// CONFIG1 and the Data Flash base. The words are taken exactly as given and
// the stored option indexes follow them. Returns false, leaving the record
// unchanged, for any other SeriesEnum.
bool AssignConsoleWords(ConfigWords& record, uint32_t seriesEnum, uint32_t config0,
                        uint32_t config1);

}  // namespace bw
