#pragma once
// A chip list with one chip of every family that has configuration words
// (and one without), and jobs whose words differ from the erased ones.
#include <string>

#include "config/cfgword/ConfigModelFactory.h"
#include "config/job/ProjectFile.h"

namespace bw::test {

struct FamilyChip {
    const char* name;
    uint32_t seriesEnum;
};

inline constexpr FamilyChip kFamilyChips[] = {
    {"P27333A", 0x00100001}, {"U803K", 0x00500001}, {"U805M398K", 0x00200001},
    {"U805K", 0x00200002},   {"U808K", 0x00600001}, {"U812H313", 0x00900001},
    {"UZW0700", 0x00900006},
};
// A chip of a family whose words no editor keeps.
inline constexpr FamilyChip kWordlessChip{"U899K", 0x0090000A};

inline ChipConfigList JobChips() {
    ChipConfigList chips;
    for (const FamilyChip& f : kFamilyChips) {
        ChipConfigInfo c;
        c.ChipName = f.name;
        c.SeriesEnum = f.seriesEnum;
        c.ApRomSize = 0x8000;
        chips.Append(c);
    }
    ChipConfigInfo c;
    c.ChipName = kWordlessChip.name;
    c.SeriesEnum = kWordlessChip.seriesEnum;
    chips.Append(c);
    return chips;
}

// The job's chip set to `name` and the words of its family moved off their
// erased state: the first option of every row, and Data Flash where it has one.
inline Job JobFor(const ChipConfigList& chips, const std::string& name) {
    Job job;
    job.chip = *chips.FindByName(name);
    if (auto model = MakeConfigModelForChip(job.chip.SeriesEnum)) {
        model->load(job.words);
        if (model->dataFlashRule())
            model->setDataFlashSizeIndex(9);
        for (size_t r = 0; r < model->rows().size(); ++r)
            if (model->rows()[r].kind == RowKind::kBits)
                model->setOption(r, 0);
        model->store(job.words);
    }
    return job;
}

}  // namespace bw::test
