// Loading the station's settings file: defaults, the flag rule, the writer
// list, series gaps, enciphered files and the CleanLog step.
#include <gtest/gtest.h>

#include "config/EncryptPC1.h"
#include "config/UiSettings.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

using test::TempDir;
using test::WriteFile;

// The paths are derived from an executable named Writer, so the settings file is Writer.ini next
// to it.
class UiSettingsTest : public ::testing::Test {
protected:
    TempDir dir;
    StationPaths paths = StationPaths::ForExecutable(dir / "Writer");
    UiSettings s;
};

TEST_F(UiSettingsTest, MissingFileFails) {
    // A missing settings file gives 0; a file that was read gives 1.
    EXPECT_EQ(LoadUiSettings(paths, s), 0);
}

// An empty file still reads, and every field keeps its default.
TEST_F(UiSettingsTest, EmptyFileGivesTheDefaults) {
    WriteFile(paths.settingsFile, "");
    ASSERT_EQ(LoadUiSettings(paths, s), 1);
    EXPECT_EQ(s.Version, "1.00.000");
    EXPECT_EQ(s.Erase, 1);
    EXPECT_EQ(s.EraseEnable, 1);
    EXPECT_EQ(s.ProgramConfig, 1);
    EXPECT_EQ(s.Download, 1);
    EXPECT_EQ(s.Verify, 1);
    EXPECT_EQ(s.Store, 0);
    EXPECT_EQ(s.Mode, 0);
    EXPECT_EQ(s.SupportWriter, "0");
    EXPECT_EQ(s.SupportedWriterModes, std::vector<int>{0});
    EXPECT_TRUE(s.SupportSeries.empty());
    EXPECT_EQ(s.Paths.settingsFile, dir / "Writer.ini");
}

// Only the value 1 turns a flag on. "yes" and "2" both give 0, even for Erase and Verify, whose
// default is 1.
TEST_F(UiSettingsTest, FlagsCountOnlyTheNumberOne) {
    WriteFile(paths.settingsFile,
              "[DEFAULT_UI_SHOW]\nErase=yes\nVerify=2\nStore=1\nDownload=0\nMode=1\n"
              "DefaultChip=U812H313\nUIStyle=3\n[ADVANCE]\nSkipDownloadCheck=1\n"
              "[DEFAULT_MENU_SHOW]\nExport=1\n");
    ASSERT_EQ(LoadUiSettings(paths, s), 1);
    EXPECT_EQ(s.Erase, 0);  // "yes" is not 1, although the default is 1
    EXPECT_EQ(s.Verify, 0);
    EXPECT_EQ(s.Download, 0);
    EXPECT_EQ(s.Store, 1);
    // StoreMiddleData is set from Store when the file is loaded.
    EXPECT_EQ(s.StoreMiddleData, 1);  // the operation flag starts as the setting
    EXPECT_EQ(s.Mode, 1);
    EXPECT_EQ(s.DefaultChip, "U812H313");
    EXPECT_EQ(s.UIStyle, 3);
    EXPECT_EQ(s.SkipDownloadCheck, 1);
    EXPECT_EQ(s.Export, 1);
}

// Each digit 0 to 2 in the text adds that mode and other characters are skipped. The modes come
// out in ascending order: "210" gives {0, 1, 2}, "x2x0" gives {0, 2}, and "3" gives none.
TEST_F(UiSettingsTest, SupportWriterDigitsGiveModesInOrder) {
    struct Row {
        const char* text;
        std::vector<int> modes;
    } rows[] = {{"210", {0, 1, 2}}, {"3", {}}, {"1", {1}}, {"x2x0", {0, 2}}};
    for (const auto& r : rows) {
        WriteFile(paths.settingsFile, std::string("[DEFAULT_UI_SHOW]\nSupportWriter=") + r.text);
        UiSettings fresh;
        ASSERT_EQ(LoadUiSettings(paths, fresh), 1);
        EXPECT_EQ(fresh.SupportedWriterModes, r.modes) << r.text;
    }
}

// With no key the pause is 1000 ms; 0 is kept as it is, while a negative value falls back to 1000.
TEST_F(UiSettingsTest, StepPauseIsTakenInMillisecondsWithZeroAllowed) {
    struct Row {
        const char* text;  // the [ADVANCE] section, or none
        uint32_t pause;
    } rows[] = {
        {"", 1000}, {"StepPause=0\n", 0}, {"StepPause=250\n", 250}, {"StepPause=-5\n", 1000}};
    for (const auto& r : rows) {
        WriteFile(paths.settingsFile, std::string("[ADVANCE]\n") + r.text);
        UiSettings fresh;
        ASSERT_EQ(LoadUiSettings(paths, fresh), 1);
        EXPECT_EQ(fresh.StepPauseMs, r.pause) << r.text;
    }
}

// The three [RECORDS] values are copied as written, with no checking, and each is empty when
// absent.
TEST_F(UiSettingsTest, TheRecordsStoreIsTakenAsWritten) {
    struct Row {
        const char* text;  // the [RECORDS] section, or none
        const char* store;
        const char* series;
        const char* seriesStart;
    } rows[] = {{"", "", "", ""},
                {"Store=records/line.db\n", "records/line.db", "", ""},
                {"Store=postgresql://line@db/records\n", "postgresql://line@db/records", "", ""},
                {"Store=off\nSeries=remote\nSeriesStart=18000000\n", "off", "remote", "18000000"}};
    for (const auto& r : rows) {
        WriteFile(paths.settingsFile, std::string("[RECORDS]\n") + r.text);
        UiSettings fresh;
        ASSERT_EQ(LoadUiSettings(paths, fresh), 1);
        EXPECT_EQ(fresh.RecordsStore, r.store) << r.text;
        EXPECT_EQ(fresh.RecordsSeries, r.series) << r.text;
        EXPECT_EQ(fresh.RecordsSeriesStart, r.seriesStart) << r.text;
    }
}

// Series are collected in index order (0, 6, then 99). Empty values are skipped, and index 100 is
// beyond the range that is read. Tools keep their index, so slots with no entry stay empty.
TEST_F(UiSettingsTest, SeriesGapsAreSkippedAndToolsKeepTheirSlots) {
    WriteFile(paths.settingsFile,
              "[SupportSeries]\nChipSeries6=U812 Series\nChipSeries0=UZW Series\n"
              "ChipSeries5=\nChipSeries99=Last\nChipSeries100=Ignored\n"
              "[TOOL]\nTool3=viewer\n");
    ASSERT_EQ(LoadUiSettings(paths, s), 1);
    EXPECT_EQ(s.SupportSeries, (std::vector<std::string>{"UZW Series", "U812 Series", "Last"}));
    EXPECT_EQ(s.Tools[3], "viewer");
    EXPECT_TRUE(s.Tools[0].empty());
}

TEST_F(UiSettingsTest, EncipheredFileIsReadWithoutLeavingAPlainCopy) {
    std::string plain = dir / "plain.ini";
    WriteFile(plain, "[DEFAULT_UI_SHOW]\nMode=3\n");
    C_EncryptNewPC1 cipher;
    ASSERT_EQ(cipher.EncryptFile(plain, paths.settingsFile, kStationPassword), kCipherOk);
    // Counts the entries in the temp folder whose names contain "decip" before the load, to
    // compare with the count after it.
    auto before =
        test::RunProgram("/bin/sh", {"-c", "ls " + paths.tempFolder + " | grep -c decip"});
    ASSERT_EQ(LoadUiSettings(paths, s), 1);
    EXPECT_EQ(s.Mode, 3);
    auto after = test::RunProgram("/bin/sh", {"-c", "ls " + paths.tempFolder + " | grep -c decip"});
    EXPECT_EQ(before.out, after.out);  // no deciphered copy left behind
    // Reading the settings must not remove the enciphered file.
    EXPECT_TRUE(platform::FileExists(paths.settingsFile));
}

TEST_F(UiSettingsTest, WrongPasswordFails) {
    std::string plain = dir / "plain.ini";
    WriteFile(plain, "[DEFAULT_UI_SHOW]\nMode=3\n");
    C_EncryptNewPC1 cipher;
    ASSERT_EQ(cipher.EncryptFile(plain, paths.settingsFile, "other"), kCipherOk);
    // A file enciphered with another password is treated as unreadable.
    EXPECT_EQ(LoadUiSettings(paths, s), 0);
}

// The log is deleted only when CleanLog is 1 in the log settings.
TEST_F(UiSettingsTest, CleanLogDeletesTheLogOnlyWhenAsked) {
    WriteFile(paths.settingsFile, "");
    WriteFile(paths.logFile, "old");
    WriteFile(paths.logIni, "[Writer]\nCleanLog=0\n");
    // The return value is not checked here; only the log file's survival matters.
    LoadUiSettings(paths, s);
    EXPECT_TRUE(platform::FileExists(paths.logFile));
    WriteFile(paths.logIni, "[Writer]\nCleanLog=1\n");
    platform::RemoveFile(paths.settingsFile);
    // The CleanLog step runs before the missing settings file makes the load return 0.
    EXPECT_EQ(LoadUiSettings(paths, s), 0);  // runs even when the settings are missing
    EXPECT_FALSE(platform::FileExists(paths.logFile));
}

}  // namespace
}  // namespace bw
