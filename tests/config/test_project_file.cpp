// The project file: every family's words survive save and load, file lists
// and check boxes, unknown chips and families, damaged values.
#include <gtest/gtest.h>

#include "config/job/ProjectFile.h"
#include "support/JobFixture.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Each test gets a fresh temporary folder and the test chip list.
class ProjectFileTest : public ::testing::Test {
protected:
    TempDir dir;
    ChipConfigList chips = test::JobChips();
    std::string path = dir / "job.ini";
};

TEST_F(ProjectFileTest, EveryFamilyKeepsItsWords) {
    for (const test::FamilyChip& f : test::kFamilyChips) {
        // Adds the family name to any failure inside this loop pass.
        SCOPED_TRACE(f.name);
        Job job = test::JobFor(chips, f.name);
        // If the words matched the erased defaults, a loader that skipped them would still pass
        // the equality check below.
        ASSERT_NE(job.words, ConfigWords{}) << "the words must differ from the erased ones";
        // One slot is enabled with two files and another is disabled with one, so both Enable
        // values and the order of the files are checked on the way back.
        job.images[kSlotFlash] = {{dir / "a.bin", dir / "older.bin"}, true};
        job.images[kSlotDataFlash] = {{dir / "d.bin"}, false};

        const ProjectResult saved = SaveProject(path, job);
        ASSERT_TRUE(saved.ok) << saved.text;
        EXPECT_EQ(saved.warning, "");
        Job loaded;
        const ProjectResult read = LoadProject(path, chips, loaded);
        ASSERT_TRUE(read.ok) << read.text;
        // The whole loaded job must equal the saved one.
        EXPECT_EQ(loaded, job);
    }
}

TEST_F(ProjectFileTest, LayoutOfTheFile) {
    Job job = test::JobFor(chips, "U805K");
    job.chip.ChipName = "  U805K ";  // shown with blanks: saved trimmed
    job.images[kSlotLdrom] = {{"/x/l.bin", "/x/m.bin"}, true};
    ASSERT_TRUE(SaveProject(path, job).ok);
    const std::string text = ReadFile(path);
    // rfind(text, 0) can only match at position 0, so this is a check that the file starts with
    // this text. It fixes the section order and shows that Enable comes after the FILEn keys.
    EXPECT_EQ(text.rfind("[CHIP_INFO]\nChip_Name=U805K\n\n[APROM_FILE]\nEnable=0\n\n"
                         "[LDROM_FILE]\nFILE0=/x/l.bin\nFILE1=/x/m.bin\nEnable=1\n\n"
                         "[SPIFLASH_FILE]\nEnable=0\n\n[DATAFLASH_FILE]\nEnable=0\n\n[U805]\n",
                         0),
              0u)
        << text;
    // The configuration words are written as hex after the chip's series section.
    EXPECT_NE(text.find("\nCONFIG0=0x"), std::string::npos);

    // No chip: no chip name and no words.
    ASSERT_TRUE(SaveProject(path, Job{}).ok);
    // With no chip, neither the [CHIP_INFO] section nor any CONFIG0 key is written.
    EXPECT_EQ(ReadFile(path).find("CHIP_INFO"), std::string::npos);
    EXPECT_EQ(ReadFile(path).find("CONFIG0"), std::string::npos);
}

TEST_F(ProjectFileTest, SavingOverALongerListLeavesNoStaleEntries) {
    Job job = test::JobFor(chips, "U803K");
    for (int i = 0; i < 12; ++i)
        job.images[kSlotFlash].files.push_back(dir / ("f" + std::to_string(i)));
    ASSERT_TRUE(SaveProject(path, job).ok);
    Job loaded;
    ASSERT_TRUE(LoadProject(path, chips, loaded).ok);
    // Twelve files were saved, but loading gives back only kJobFileListLength of them.
    EXPECT_EQ(loaded.images[kSlotFlash].files.size(), kJobFileListLength);

    job.images[kSlotFlash].files = {dir / "only"};
    ASSERT_TRUE(SaveProject(path, job).ok);
    ASSERT_TRUE(LoadProject(path, chips, loaded).ok);
    // Saving the shorter list clears the FILEn keys left over from the longer one.
    EXPECT_EQ(loaded.images[kSlotFlash].files, std::vector<std::string>{dir / "only"});
}

TEST_F(ProjectFileTest, FamilyWithoutWordsWarnsAndStillSaves) {
    Job job;
    job.chip = *chips.FindByName(test::kWordlessChip.name);
    job.images[kSlotFlash] = {{dir / "a.obj"}, true};
    const ProjectResult saved = SaveProject(path, job);
    ASSERT_TRUE(saved.ok);
    // A chip whose series has no words still saves; the warning names the series value.
    EXPECT_EQ(saved.warning, "UnKnow Series Type: 90000A");
    Job loaded;
    ASSERT_TRUE(LoadProject(path, chips, loaded).ok);
    EXPECT_EQ(loaded, job);
}

TEST_F(ProjectFileTest, RefusedFilesLeaveTheJobAsItWas) {
    const Job before = test::JobFor(chips, "U808K");
    struct Row {
        const char* name;
        // An empty text writes an empty file.
        std::string text;  // the file; empty name: no file at all
        std::string failure;
    } rows[] = {
        {"unknown chip", "[CHIP_INFO]\nChip_Name=U999\n[APROM_FILE]\nFILE0=/a\n",
         "The Chip U999 is not support."},
        {"bad word", "[CHIP_INFO]\nChip_Name=U803K\n[U803]\nCONFIG0=zz\n",
         "a configuration value in [U803] is not valid."},
        {"option out of range", "[CHIP_INFO]\nChip_Name=U803K\n[U803]\nCBOV=16\n",
         "a configuration value in [U803] is not valid."},
        {"byte too wide", "[CHIP_INFO]\nChip_Name=U812H313\n[U812]\nCONFIG1=0x1FF\n",
         "a configuration value in [U812] is not valid."},
        // Any bytes read as INI text give an empty job: they are refused.
        {"random bytes", std::string("\x8f\x13\x00\xfe[x]\n\x01\x02", 9),
         "is not a project file: line 1 is not INI text."},
        {"text after a project", "[CHIP_INFO]\nChip_Name=U803K\nnot a key\n",
         "is not a project file: line 3 is not INI text."},
        {"another INI file", "[LOG]\nLevel=3\n",
         "is not a project file: it has none of the sections [CHIP_INFO]"},
        {"empty file", "", "is not a project file: it has none of the sections"},
    };
    // Each row starts from a copy of before, so the last check shows that a refused load leaves
    // the job untouched.
    for (const Row& r : rows) {
        WriteFile(path, r.text);
        Job job = before;
        const ProjectResult read = LoadProject(path, chips, job);
        EXPECT_FALSE(read.ok) << r.name;
        // The failure text is matched as a substring, since the full message may hold more than
        // the part given.
        EXPECT_NE(read.text.find(r.failure), std::string::npos) << r.name << ": " << read.text;
        EXPECT_EQ(job, before) << r.name;
    }
    Job job = before;
    // Both a missing path and a path to a folder are refused without touching the job.
    EXPECT_FALSE(LoadProject(dir / "missing.ini", chips, job).ok);
    EXPECT_FALSE(LoadProject(dir.path(), chips, job).ok);
    EXPECT_EQ(job, before);
}

// With no [CHIP_INFO] section, the job keeps its chip, while the file lists and the series words
// are still loaded into it.
TEST_F(ProjectFileTest, WithoutAChipNameTheJobKeepsItsChip) {
    Job job = test::JobFor(chips, "U803K");
    WriteFile(path, "[APROM_FILE]\nFILE0=/a.bin\nEnable=1\n[U803]\nCONFIG0=0x12345678\n");
    ASSERT_TRUE(LoadProject(path, chips, job).ok);
    EXPECT_EQ(job.chip.ChipName, "U803K");
    EXPECT_EQ(job.images[kSlotFlash], (JobImage{{"/a.bin"}, true}));
    EXPECT_EQ(job.words.U803.Config0, 0x12345678u);
}

// Only an exact name matches, so "U805" does not pick "U805K"; a failed match leaves chip as it
// was.
TEST(ChipSelection, ByExactName) {
    const ChipConfigList chips = test::JobChips();
    ChipConfigInfo chip;
    EXPECT_TRUE(SelectChipByName(chips, "U805K", chip).ok);
    EXPECT_EQ(chip.SeriesEnum, 0x00200002u);
    const ProjectResult r = SelectChipByName(chips, "U805", chip);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "The Chip U805 is not support.");
    EXPECT_EQ(chip.ChipName, "U805K");
}

}  // namespace
}  // namespace bw
