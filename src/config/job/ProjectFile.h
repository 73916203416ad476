#pragma once
// A job as the main window keeps it, and its project file.
//
// Project file (an INI file, written with the private-profile functions):
//
//   [CHIP_INFO]      Chip_Name   (trimmed; left out when no chip is chosen)
//   [APROM_FILE]     FILE0, FILE1, ... the image's file list; Enable (1 or 0)
//   [LDROM_FILE], [SPIFLASH_FILE], [DATAFLASH_FILE]   the same
//   [<series>]       the configuration words of the chip's family under their
//                    settings keys ("U803", "P27333", ...; see ConfigSeriesModel)
//
// A file list holds at most ten entries, FILE0 to FILE9; the first is the
// image the job uses. Saving replaces the whole file at once, so no entry of
// an older, longer list survives and a reader never sees half a project.
#include <array>
#include <string>
#include <vector>

#include "config/ChipConfigInfo.h"
#include "config/ConfigWords.h"
#include "config/UiSettings.h"

namespace bw {

inline constexpr size_t kJobFileListLength = 10;

struct JobImage {
    std::vector<std::string> files;  // FILE0 first: the image in use
    bool enabled = false;            // the image's check box

    // The image the job uses; empty when the list is empty.
    std::string current() const { return files.empty() ? std::string() : files.front(); }
    bool operator==(const JobImage&) const = default;
};

struct Job {
    ChipConfigInfo chip;               // ChipName empty: no chip chosen
    std::array<JobImage, 4> images{};  // by ImageSlot: APROM, LDROM, SPI flash, Data Flash
    ConfigWords words;                 // of every family; the chip's is saved

    bool operator==(const Job&) const = default;
};

// "APROM_FILE", "LDROM_FILE", "SPIFLASH_FILE", "DATAFLASH_FILE".
const char* ProjectSectionOf(ImageSlot slot);

struct ProjectResult {
    bool ok = false;
    std::string text;     // the failure, for the operator
    std::string warning;  // something the operator should know even on success
};

// Writes `job` as a project file at `path` (replacing it). A chip whose
// family has no configuration words known here gives the warning
// "UnKnow Series Type: %X" with its SeriesEnum; the rest is still written.
ProjectResult SaveProject(const std::string& path, const Job& job);

// Reads the project file at `path` into `job` (its chip from `chips`). On
// failure `job` is left as it was: a file that cannot be read, a chip name
// that `chips` does not hold ("The Chip %s is not support."), or a value of
// the configuration words that is not valid. Without a chip name the job
// keeps its chip; the family's words missing from the file keep their values.
ProjectResult LoadProject(const std::string& path, const ChipConfigList& chips, Job& job);

// Chip selection by name: copies the chip called `name` from `chips` into
// `chip`; "The Chip %s is not support." and no change when there is none.
ProjectResult SelectChipByName(const ChipConfigList& chips, const std::string& name,
                               ChipConfigInfo& chip);

}  // namespace bw
