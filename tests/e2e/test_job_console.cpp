// A job moved between two stations by the real program: exported on one
// (its own temporary folder and profile), imported on another, with the
// exit statuses of success, failure and a refused command line.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/Paths.h"
#include "platform/PrivateProfile.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

using platform::ProfileDocument;
using test::ReadBytes;
using test::RunProgram;
using test::StationCopy;
using test::TempDir;
using test::WriteFile;

// A station folder with its own temporary folder and user profile.
struct Station {
    explicit Station(int mode) { copy.UsePlainSettings(mode); }
    test::RunResult Run(const std::vector<std::string>& args) {
        return RunProgram(copy.exe(), args,
                          {{"BURNWRIGHT_TIME_SCALE", "0"},
                           {"TMPDIR", tmp.path()},
                           {"XDG_CONFIG_HOME", tmp / "config"}},
                          copy.folder());
    }
    StationCopy copy;
    TempDir tmp;
};

struct Case {
    int mode;
    const char* chip;
    const char* series;  // the section of the chip's words
    const char* words;   // lines of that section
};

// The case by its writer mode in the test log.
void PrintTo(const Case& c, std::ostream* os) {
    *os << "writer mode " << c.mode << ", " << c.chip;
}

class JobBetweenStations : public ::testing::TestWithParam<Case> {};

TEST_P(JobBetweenStations, ExportOnOneImportOnTheOther) {
    const Case c = GetParam();
    TempDir files;
    std::vector<uint8_t> aprom(5000), dataFlash(300, 0xFF);
    for (size_t i = 0; i < aprom.size(); ++i)
        aprom[i] = uint8_t(i * 13);
    test::WriteBytes(files / "aprom.bin", aprom);
    test::WriteBytes(files / "data.bin", dataFlash);
    WriteFile(files / "job.ini", std::string("[CHIP_INFO]\nChip_Name=") + c.chip +
                                     "\n[APROM_FILE]\nFILE0=" + files / "aprom.bin" +
                                     "\nEnable=1\n[LDROM_FILE]\nFILE0=" + files / "unused.bin" +
                                     "\nEnable=0\n[DATAFLASH_FILE]\nFILE0=" + files / "data.bin" +
                                     "\nEnable=1\n[" + c.series + "]\n" + c.words);

    Station a(c.mode), b(c.mode);
    auto exported =
        a.Run({"/Console", "/Project:" + files / "job.ini", "/Export:" + files / "job.exp"});
    ASSERT_EQ(exported.status, 0) << exported.out;
    EXPECT_NE(exported.out.find("Information: Export All Data Success. \r\n"), std::string::npos);

    auto imported =
        b.Run({"/Console", "/Import:" + files / "job.exp", "/Project:" + files / "b.ini"});
    ASSERT_EQ(imported.status, 0) << imported.out;
    EXPECT_NE(imported.out.find("Information: All Data Import Success. \r\n"), std::string::npos);

    const auto original = ProfileDocument::FromFile(files / "job.ini");
    const auto moved = ProfileDocument::FromFile(files / "b.ini");
    EXPECT_EQ(moved.GetString("CHIP_INFO", "Chip_Name", ""), c.chip);
    for (const char* key : {"CONFIG0", "CONFIG1"})
        EXPECT_EQ(moved.GetString(c.series, key, "-"), original.GetString(c.series, key, "-"))
            << key;
    // The job keeps its images beside its project file.
    const std::string images = files / "b.ini.images/";
    EXPECT_EQ(moved.GetString("APROM_FILE", "FILE0", ""), images + "TempAPROM.bin");
    EXPECT_EQ(moved.GetString("DATAFLASH_FILE", "FILE0", ""), images + "TempDataFlash.bin");
    EXPECT_EQ(moved.GetInt("LDROM_FILE", "Enable", -1), 0);
    EXPECT_EQ(ReadBytes(images + "TempAPROM.bin"), aprom);
    EXPECT_EQ(ReadBytes(images + "TempDataFlash.bin"), dataFlash);
    EXPECT_FALSE(platform::DirectoryExists(a.tmp / "BankWriterImport"));
    EXPECT_FALSE(platform::DirectoryExists(b.tmp / "BankWriterImport"));

    // A package cut short: status 1 with the block named, nothing extracted.
    auto bytes = ReadBytes(files / "job.exp");
    bytes.resize(bytes.size() - 1);
    test::WriteBytes(files / "cut.exp", bytes);
    auto cut = b.Run({"/Console", "/Import:" + files / "cut.exp", "/Project:" + files / "c.ini"});
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.out.find("Error: DataFlash read fail, size no match. \r\n"), std::string::npos)
        << cut.out;
    EXPECT_FALSE(platform::FileExists(files / "c.ini"));
    EXPECT_FALSE(platform::DirectoryExists(files / "c.ini.images"));
    // Nothing half-made is left beside them either.
    for (const auto& entry : std::filesystem::directory_iterator(files.path()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << entry.path();

    // Refused before anything runs: status 2.
    auto refused = b.Run({"/Console", "/Export:" + files / "x.exp"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_FALSE(platform::FileExists(files / "x.exp"));
}

INSTANTIATE_TEST_SUITE_P(
    BothWriterModes, JobBetweenStations,
    ::testing::Values(Case{0, "U803F3A", "U803", "CONFIG0=0xF7FFFF7C\nCONFIG1=0x0000EE00\n"},
                      Case{1, "U812H313", "U812", "CONFIG0=0x3A\nCONFIG1=0x05\n"}),
    [](const auto& info) { return "Mode" + std::to_string(info.param.mode); });

}  // namespace
}  // namespace bw
