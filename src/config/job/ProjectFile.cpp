/*
 * Converts a Job to and from its INI project file. SaveProject builds the whole file inside the
 * callback it hands to PrivateProfile::Rewrite: every value goes to the `fresh` file the callback
 * receives, and any false return makes the save fail. LoadProject first checks that the path is a
 * bounded, regular file of INI text with at least one known section, then fills a copy of the job
 * and assigns it only at the end, so every failure leaves the caller's job as it was. Both find
 * the image sections through ProjectSectionOf and the configuration words through a model made
 * from the chip's SeriesEnum.
 */
#include "config/job/ProjectFile.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "config/cfgword/ConfigModelFactory.h"
#include "log/StrFormat.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"

namespace bw {
namespace {

using platform::PrivateProfile;
using platform::ProfileDocument;

constexpr const char* kChipSection = "CHIP_INFO";
constexpr const char* kChipKey = "Chip_Name";
// A project file holds a few dozen short lines; anything far larger is not one.
constexpr off_t kMaximumProjectLength = 1 << 20;

// Strips spaces, tabs, CR and LF from both ends, so "  ABC \r" gives "ABC"; a string made only of
// those characters gives an empty string.
std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Fail fills only the text and Done fills only the warning of ProjectResult {ok, text, warning}.
ProjectResult Fail(std::string text) {
    return {false, std::move(text), {}};
}

ProjectResult Done(std::string warning = {}) {
    return {true, {}, std::move(warning)};
}

}  // namespace

const char* ProjectSectionOf(ImageSlot slot) {
    switch (slot) {
        case kSlotFlash:
            return "APROM_FILE";
        case kSlotLdrom:
            return "LDROM_FILE";
        case kSlotSpiFlash:
            return "SPIFLASH_FILE";
        case kSlotDataFlash:
            return "DATAFLASH_FILE";
    }
    // Reached only for a value outside the four slots, which yields an empty section name.
    return "";
}

ProjectResult SelectChipByName(const ChipConfigList& chips, const std::string& name,
                               ChipConfigInfo& chip) {
    const ChipConfigInfo* found = chips.FindByName(name);
    if (!found)
        return Fail(StrFormat("The Chip %s is not support.", name.c_str()));
    chip = *found;
    return Done();
}

ProjectResult SaveProject(const std::string& path, const Job& job) {
    std::string warning;
    const bool written = PrivateProfile::Rewrite(path, false, [&](const std::string& fresh) {
        auto put = [&](const char* section, const std::string& key, const std::string& value) {
            return PrivateProfile::WriteString(section, key, value, fresh);
        };
        // An empty or all-blank chip name writes no [CHIP_INFO] key; LoadProject then keeps the
        // job's existing chip.
        const std::string chipName = Trim(job.chip.ChipName);
        if (!chipName.empty() && !put(kChipSection, kChipKey, chipName))
            return false;
        for (int slot = kSlotFlash; slot <= kSlotDataFlash; ++slot) {
            const JobImage& image = job.images[slot];
            const char* section = ProjectSectionOf(static_cast<ImageSlot>(slot));
            // At most kJobFileListLength (10) entries are written, FILE0 to FILE9; later entries
            // are dropped.
            for (size_t i = 0; i < image.files.size() && i < kJobFileListLength; ++i)
                if (!put(section, StrFormat("FILE%zu", i), image.files[i]))
                    return false;
            // Enable is written even when a list is empty, so all four image sections always
            // appear; LoadProject's known-section check depends on this.
            if (!put(section, "Enable", image.enabled ? "1" : "0"))
                return false;
        }
        // Without a chip there is no family, so no configuration words section is written.
        if (chipName.empty())
            return true;
        auto model = MakeConfigModelForChip(job.chip.SeriesEnum);
        // The save still succeeds here, with the chip and the images. A SeriesEnum of 26, for
        // example, gives the warning "UnKnow Series Type: 1A".
        if (!model) {
            warning = StrFormat("UnKnow Series Type: %X", job.chip.SeriesEnum);
            return true;
        }
        // The model takes the family's values from job.words and writes them as key/value pairs
        // under the section named by model->name().
        model->load(job.words);
        const std::string section(model->name());
        for (const ConfigSetting& value : model->settingValues())
            if (!put(section.c_str(), value.key, value.value))
                return false;
        return true;
    });
    if (!written)
        return Fail(StrFormat("Save project file %s fail.", path.c_str()));
    return Done(std::move(warning));
}

ProjectResult LoadProject(const std::string& path, const ChipConfigList& chips, Job& job) {
    struct stat st {};
    // Missing paths, directories, devices and unreadable files are all refused before anything is
    // parsed.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !platform::IsReadableFile(path))
        return Fail(StrFormat("Can't open project file %s.", path.c_str()));
    // 1 << 20 is 1,048,576 bytes.
    if (st.st_size > kMaximumProjectLength)
        return Fail(StrFormat("Project file %s is too large.", path.c_str()));
    const ProfileDocument doc = ProfileDocument::FromFile(path);
    // Any bytes read as an INI file give an empty job: refuse what is not a
    // project file rather than pack or load nothing as if it were one.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream whole;
    whole << in.rdbuf();
    if (!in)
        return Fail(StrFormat("Can't open project file %s.", path.c_str()));
    const std::string text = whole.str();
    // A result of 0 means every line is INI text. Otherwise the number of the offending line is
    // reported, and the path is shown with its control characters escaped.
    if (const size_t line = ProfileDocument::FirstForeignLine(text); line != 0)
        return Fail(StrFormat("%s is not a project file: line %zu is not INI text.",
                              EscapeControls(path).c_str(), line));
    // At least one of the five fixed sections must be present; a file that holds only a [<series>]
    // section is refused.
    bool anySection = doc.HasSection(kChipSection);
    for (int slot = kSlotFlash; slot <= kSlotDataFlash; ++slot)
        anySection = anySection || doc.HasSection(ProjectSectionOf(static_cast<ImageSlot>(slot)));
    if (!anySection)
        return Fail(
            StrFormat("%s is not a project file: it has none of the sections [%s], "
                      "[APROM_FILE], [LDROM_FILE], [SPIFLASH_FILE], [DATAFLASH_FILE].",
                      EscapeControls(path).c_str(), kChipSection));

    // All changes go to this copy, so a chip name missing from `chips` or an invalid value returns
    // before `job` is touched.
    Job loaded = job;
    const std::string chipName = Trim(doc.GetString(kChipSection, kChipKey, ""));
    if (!chipName.empty()) {
        ProjectResult chosen = SelectChipByName(chips, chipName, loaded.chip);
        if (!chosen.ok)
            return chosen;
    }
    for (int slot = kSlotFlash; slot <= kSlotDataFlash; ++slot) {
        JobImage image;
        const char* section = ProjectSectionOf(static_cast<ImageSlot>(slot));
        // Empty entries are skipped and the list closes up: FILE0="a", FILE1="", FILE2="b" gives
        // {"a", "b"}.
        for (size_t i = 0; i < kJobFileListLength; ++i) {
            std::string file = doc.GetString(section, StrFormat("FILE%zu", i), "");
            if (!file.empty())
                image.files.push_back(std::move(file));
        }
        // Only exactly 1 enables the image; a missing Enable key or any other number leaves it
        // disabled.
        image.enabled = doc.GetInt(section, "Enable", 0) == 1;
        loaded.images[slot] = std::move(image);
    }
    // The family comes from the loaded chip, which is either the file's chip or the one kept.
    // Loading the current words first means any key absent from the file (the lookup returns
    // nullopt) keeps its value; store writes the result back.
    if (auto model = MakeConfigModelForChip(loaded.chip.SeriesEnum)) {
        model->load(loaded.words);
        const std::string section(model->name());
        const bool valid =
            model->applySettingValues([&](const std::string& key) -> std::optional<std::string> {
                if (!doc.HasKey(section, key))
                    return std::nullopt;
                return doc.GetString(section, key, "");
            });
        if (!valid)
            return Fail(StrFormat("Project file %s: a configuration value in [%s] is not valid.",
                                  path.c_str(), section.c_str()));
        model->store(loaded.words);
    }
    job = std::move(loaded);
    return Done();
}

}  // namespace bw
