// The export package: its layout and checksums, every refusal of the import
// before anything is extracted, failed exports that leave the target alone,
// and a job moved between two stations.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "config/ObjFile.h"
#include "config/job/ExportPackage.h"
#include "platform/ByteOrder.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"
#include "support/JobFixture.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

size_t FilesIn(const std::string& folder) {
    size_t n = 0;
    if (platform::DirectoryExists(folder))
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
            ++n;
    return n;
}

class ExportPackageTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string store = dir / "store";
    std::string import = dir / "import/";
    std::string package = dir / "job.exp";
    ChipConfigList chips = test::JobChips();
    Job job = test::JobFor(chips, "U803K");

    void SetUp() override { ASSERT_TRUE(platform::MakeDirectories(store)); }
    // Puts an image file into a slot of the job and enables it.
    void UseImage(ImageSlot slot, const std::vector<uint8_t>& bytes) {
        const std::string path = dir / (std::string("image") + char('0' + slot) + ".bin");
        WriteBytes(path, bytes);
        job.images[slot] = {{path, dir / "older.bin"}, true};
    }
    std::vector<uint8_t> Export() {
        const PackageResult r = ExportAll(package, job, store);
        EXPECT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.text, kExportSuccessText);
        return ReadBytes(package);
    }
    ImportResult Import() {
        Job into;
        return ImportAll(package, import, chips, into);
    }
};

TEST_F(ExportPackageTest, JobWithOnlyAnApromImage) {
    const auto aprom = Pattern(1000, 3);
    UseImage(kSlotFlash, aprom);
    const auto bytes = Export();
    ASSERT_GT(bytes.size(), kExportHeaderLength);
    const ExportHeader h = ExportHeader::Parse(std::span(bytes).first<kExportHeaderLength>());
    EXPECT_EQ(h.SignatureText(), "BankWriter_V1");
    EXPECT_TRUE(std::all_of(bytes.begin() + 13, bytes.begin() + 30, [](uint8_t b) { return !b; }));
    EXPECT_TRUE(std::all_of(bytes.begin() + 90, bytes.begin() + 130, [](uint8_t b) { return !b; }));

    const uint32_t setting = h.size[kBlockSetting];
    EXPECT_GT(setting, 0u);
    EXPECT_EQ(bytes.size(), 130 + setting + aprom.size());
    EXPECT_EQ(h.size[kBlockAprom], aprom.size());
    EXPECT_EQ(h.size[kBlockLdrom] + h.size[kBlockSpiFlash] + h.size[kBlockDataFlash], 0u);
    EXPECT_EQ(h.offset[kBlockSetting], 130u);
    EXPECT_EQ(h.offset[kBlockAprom], 130 + setting);
    const uint32_t end = 130 + setting + uint32_t(aprom.size());
    EXPECT_EQ(h.offset[kBlockLdrom], end);
    EXPECT_EQ(h.offset[kBlockSpiFlash], end);
    EXPECT_EQ(h.offset[kBlockDataFlash], end);
    // The blocks are the project file and the image, with their checksums.
    const std::vector<uint8_t> settingBytes(bytes.begin() + 130, bytes.begin() + 130 + setting);
    const std::string project(settingBytes.begin(), settingBytes.end());
    EXPECT_NE(project.find("[CHIP_INFO]\nChip_Name=U803K\n"), std::string::npos) << project;
    EXPECT_EQ(h.checksum[kBlockSetting], PackageChecksum(settingBytes));
    EXPECT_TRUE(std::equal(aprom.begin(), aprom.end(), bytes.begin() + 130 + setting));
    EXPECT_EQ(h.checksum[kBlockAprom], PackageChecksum(aprom));
    EXPECT_EQ(FilesIn(store), 0u) << "the temporary project file stays behind";
}

TEST(PackageChecksum, SixteenBitByteSum) {
    const std::vector<uint8_t> ff(70000, 0xFF);
    EXPECT_EQ(PackageChecksum(ff), (70000u * 255u) % 0x10000u);
    EXPECT_EQ(
        PackageChecksum(std::span(ff).subspan(100), PackageChecksum(std::span(ff).first(100))),
        PackageChecksum(ff));
    EXPECT_EQ(PackageChecksum({}), 0u);
}

// Every image in its block, in order; the import writes each into its file
// and names it as FILE9 of its section in the extracted project file.
TEST_F(ExportPackageTest, ImportExtractsEveryBlock) {
    const std::array<std::vector<uint8_t>, 4> images = {Pattern(300, 1), Pattern(200, 2),
                                                        Pattern(70000, 3), Pattern(5, 4)};
    for (int s = kSlotFlash; s <= kSlotDataFlash; ++s)
        UseImage(ImageSlot(s), images[s]);
    const auto bytes = Export();
    const ExportHeader h = ExportHeader::Parse(std::span(bytes).first<kExportHeaderLength>());
    for (int b = kBlockAprom; b <= kBlockDataFlash; ++b)
        EXPECT_EQ(h.offset[b], h.offset[b - 1] + h.size[b - 1]);

    const ImportResult r = Import();
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, kImportSuccessText);
    EXPECT_EQ(r.projectFile, import + "TempSetting.ini");
    const char* files[] = {"TempAPROM.bin", "TempLDROM.bin", "TempSPIFlash.bin",
                           "TempDataFlash.bin"};
    for (int s = kSlotFlash; s <= kSlotDataFlash; ++s) {
        EXPECT_EQ(ReadBytes(import + files[s]), images[s]) << files[s];
        EXPECT_EQ(platform::PrivateProfile::GetString(ProjectSectionOf(ImageSlot(s)), "FILE9", "",
                                                      r.projectFile),
                  import + files[s]);
    }
}

TEST_F(ExportPackageTest, ExtractedFilesAreAllPrivate) {
    for (int s = kSlotFlash; s <= kSlotDataFlash; ++s)
        UseImage(ImageSlot(s), Pattern(100, static_cast<uint8_t>(s)));
    Export();
    const ImportResult r = Import();
    ASSERT_TRUE(r.ok) << r.text;
    for (int b = kBlockSetting; b <= kBlockDataFlash; ++b) {
        struct stat st {};
        ASSERT_EQ(::stat((import + PackageBlockFile(b)).c_str(), &st), 0) << PackageBlockFile(b);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << PackageBlockFile(b);
    }
}

// A stop asked for at any step, the last just before the package replaces
// its target: the target stays, no fresh file is left, the job is unchanged.
TEST_F(ExportPackageTest, AStopKeepsTheTargetAsItWas) {
    UseImage(kSlotFlash, Pattern(64, 1));
    UseImage(kSlotLdrom, Pattern(32, 2));
    Export();
    const auto earlier = ReadBytes(package);
    int checks = 0;
    ExportAll(dir / "count.exp", job, store, [&] { return ++checks, false; });
    platform::RemoveFile(dir / "count.exp");
    ASSERT_GE(checks, 2);
    const size_t files = FilesIn(dir.path());
    for (int stopAt = 1; stopAt <= checks; ++stopAt) {
        int calls = 0;
        const PackageResult r = ExportAll(package, job, store, [&] { return ++calls == stopAt; });
        EXPECT_TRUE(r.stopped) << "stop at check " << stopAt;
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.text.empty()) << r.text;
        EXPECT_EQ(ReadBytes(package), earlier) << "stop at check " << stopAt;
        EXPECT_EQ(FilesIn(dir.path()), files) << "stop at check " << stopAt;
    }

    const Job before = test::JobFor(chips, "U808K");
    for (int stopAt = 1; stopAt <= 3; ++stopAt) {
        Job into = before;
        int calls = 0;
        const ImportResult r =
            ImportAll(package, import, chips, into, [&] { return ++calls == stopAt; });
        EXPECT_TRUE(r.stopped) << "stop at check " << stopAt;
        EXPECT_EQ(into, before) << "stop at check " << stopAt;
    }
}

TEST_F(ExportPackageTest, SignatureMustMatchExactly) {
    UseImage(kSlotFlash, Pattern(64, 9));
    const auto good = Export();
    for (size_t i = 0; i <= 13; ++i) {
        auto bytes = good;
        bytes[i] ^= (i == 13 ? '0' : 0x01);  // position 13: "BankWriter_V10"
        WriteBytes(package, bytes);
        const ImportResult r = Import();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, "Signature is no match!!!") << i;
        EXPECT_EQ(FilesIn(import), 0u);
    }
}

TEST_F(ExportPackageTest, ShortOrDamagedPackagesAreRefusedBeforeExtracting) {
    for (int s = kSlotFlash; s <= kSlotDataFlash; ++s)
        UseImage(ImageSlot(s), Pattern(100 + s, uint8_t(s)));
    const auto good = Export();
    const ExportHeader h = ExportHeader::Parse(std::span(good).first<kExportHeaderLength>());

    auto refuse = [&](std::vector<uint8_t> bytes, const std::string& text, const char* what) {
        test::WriteFile(import + "stale.bin", "from an earlier import");
        WriteBytes(package, bytes);
        const ImportResult r = Import();
        EXPECT_FALSE(r.ok) << what;
        EXPECT_EQ(r.text, text) << what;
        EXPECT_EQ(FilesIn(import), 0u) << what << ": something was extracted";
    };
    // Cut inside each block: the block is named, nothing is extracted.
    for (int b = 0; b < kPackageBlockCount; ++b) {
        auto bytes = good;
        bytes.resize(h.offset[b] + h.size[b] - 1);
        refuse(bytes, std::string(PackageBlockName(b)) + " read fail, size no match.", "cut");
    }
    refuse({good.begin(), good.begin() + 100}, "sExportInfo Read Fail, size no match!!!", "header");
    // An offset that does not follow from the sizes before it.
    for (int b = 0; b < kPackageBlockCount; ++b) {
        auto bytes = good;
        StoreLE32(&bytes[50 + 4 * b], h.offset[b] + 1);
        refuse(bytes, std::string(PackageBlockName(b)) + " offset is no match.", "offset");
    }
    // A size pointing far past the end of the file.
    auto huge = good;
    StoreLE32(&huge[30 + 4 * kBlockDataFlash], 0xFFFFFF00);
    refuse(huge, "DataFlash read fail, size no match.", "size");
}

TEST_F(ExportPackageTest, ChecksumMismatchNamesTheBlock) {
    UseImage(kSlotFlash, Pattern(64, 1));
    UseImage(kSlotSpiFlash, Pattern(64, 2));
    auto bytes = Export();
    bytes.back() ^= 0x10;  // last byte of the SPI flash block
    WriteBytes(package, bytes);
    const ImportResult r = Import();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "SPIFlash checksum is no match.");
}

TEST_F(ExportPackageTest, ImportFolderIsClearedAndMustBePrivate) {
    UseImage(kSlotFlash, Pattern(64, 1));
    Export();
    ASSERT_TRUE(platform::MakeDirectories(import));
    const std::string outside = dir / "outside.txt";
    test::WriteFile(outside, "keep");
    test::WriteFile(import + "old.bin", "x");
    ASSERT_EQ(::symlink(outside.c_str(), (import + "TempLDROM.bin").c_str()), 0);
    ASSERT_TRUE(Import().ok);
    EXPECT_FALSE(platform::FileExists(import + "old.bin"));
    EXPECT_FALSE(platform::FileExists(import + "TempLDROM.bin"));
    EXPECT_EQ(test::ReadFile(outside), "keep");

    // A link in place of the folder, or a folder others may write to: refused.
    const std::string linked = dir / "linked";
    ASSERT_EQ(::symlink(import.c_str(), linked.c_str()), 0);
    Job into;
    EXPECT_EQ(ImportAll(package, linked + "/", chips, into).text,
              "Can't create import folder " + linked + "/.");
    ASSERT_EQ(::chmod(import.c_str(), 0777), 0);
    EXPECT_FALSE(Import().ok);
}

TEST_F(ExportPackageTest, FailedExportLeavesTheTargetAlone) {
    UseImage(kSlotFlash, Pattern(64, 1));
    test::WriteFile(package, "an earlier package");
    struct Row {
        ImageSlot slot;
        std::string file;
        std::string text;
    } rows[] = {
        {kSlotLdrom, dir / "missing.bin", "LDROM File is not exist."},
        {kSlotSpiFlash, "", "SPIFlash File is not exist."},
        {kSlotDataFlash, dir.path(), "DataFlash File is not exist."},
    };
    for (const Row& r : rows) {
        Job j = job;
        j.images[r.slot] = {{r.file}, true};
        const PackageResult out = ExportAll(package, j, store);
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.text, r.text);
    }
    EXPECT_EQ(ExportAll(package, job, dir / "no-store").text, "Can't open temp setting file");
    EXPECT_EQ(ExportAll(package, job, "").text, "Can't open temp setting file");
    EXPECT_EQ(ExportAll(dir / "no/such/job.exp", job, store).text, "Can't create export file");
    EXPECT_EQ(test::ReadFile(package), "an earlier package");
    EXPECT_EQ(FilesIn(dir.path()), 3u);  // store, image0.bin, job.exp: no half package
}

// Writes that run out of room part-way (a file size limit makes the system
// refuse the rest): the text names the block, and the target keeps its
// earlier content.
TEST_F(ExportPackageTest, WriteFailuresNameTheirBlock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    UseImage(kSlotFlash, Pattern(1000, 1));
    UseImage(kSlotDataFlash, Pattern(1000, 2));
    const auto bytes = Export();
    const ExportHeader h = ExportHeader::Parse(std::span(bytes).first<kExportHeaderLength>());
    test::WriteFile(package, "an earlier package");
    const rlim_t apromAt = h.offset[kBlockAprom];
    struct Row {
        rlim_t limit;
        const char* text;
    } rows[] = {
        {apromAt, "Write APROM data fail\\."},
        {apromAt + 10, "Write APROM data fail, size no match\\."},
        {h.offset[kBlockDataFlash], "Write DataFlash data fail\\."},
        {h.offset[kBlockDataFlash] + 999, "Write DataFlash data fail, size no match\\."},
    };
    auto exportWithin = [&](rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const PackageResult out = ExportAll(package, job, store);
        std::fprintf(stderr, "%s\n", out.text.c_str());
        std::_Exit(out.ok ? 0 : 3);
    };
    for (const Row& r : rows) {
        EXPECT_EXIT(exportWithin(r.limit), ::testing::ExitedWithCode(3), r.text);
        EXPECT_EQ(test::ReadFile(package), "an earlier package");
    }
    EXPECT_EQ(FilesIn(dir.path()), 4u);  // store, two images, job.exp: no half package
}

// Station A exports; station B (its own folders and chips of the same
// names) imports: the same chip, words and images, byte for byte.
TEST_F(ExportPackageTest, JobMovesToAnotherStation) {
    for (const test::FamilyChip& f : test::kFamilyChips) {
        SCOPED_TRACE(f.name);
        job = test::JobFor(chips, f.name);
        UseImage(kSlotFlash, Pattern(4096, 5));
        UseImage(kSlotSpiFlash, Pattern(70000, 6));
        job.images[kSlotLdrom] = {{dir / "not-in-use.bin"}, false};
        Export();

        TempDir stationB;
        Job received;
        const ImportResult r = ImportAll(package, stationB / "BankWriterImport/", chips, received);
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(received.chip, job.chip);
        EXPECT_EQ(received.words, job.words);
        for (int s = kSlotFlash; s <= kSlotDataFlash; ++s) {
            EXPECT_EQ(received.images[s].enabled, job.images[s].enabled) << s;
            if (job.images[s].enabled) {
                EXPECT_EQ(received.images[s].current().rfind(stationB.path(), 0), 0u);
                EXPECT_EQ(ReadBytes(received.images[s].current()),
                          ReadBytes(job.images[s].current()));
            }
        }
        // Saved on station B and loaded again: the same job.
        ASSERT_TRUE(SaveProject(stationB / "job.ini", received).ok);
        Job reloaded;
        ASSERT_TRUE(LoadProject(stationB / "job.ini", chips, reloaded).ok);
        EXPECT_EQ(reloaded, received);
    }
}

// A job imported for good keeps its images beside its project file: a later
// import into another project file leaves it as it was, and an import into
// the same one replaces its images whole (nothing of the earlier package stays).
TEST_F(ExportPackageTest, AKeptJobHasImagesOfItsOwn) {
    UseImage(kSlotFlash, Pattern(4096, 1));
    UseImage(kSlotLdrom, Pattern(512, 2));
    Export();
    const std::string first = dir / "first.exp";
    std::filesystem::rename(package, first);
    job.images[kSlotLdrom].enabled = false;
    UseImage(kSlotFlash, Pattern(2048, 3));
    Export();  // the second package: another APROM image, no LDROM

    Job a, b;
    ASSERT_TRUE(ImportJob(first, dir / "a.ini", chips, a).ok);
    const std::vector<uint8_t> aImage = ReadBytes(a.images[kSlotFlash].current());
    const ImportResult second = ImportJob(package, dir / "b.ini", chips, b);
    ASSERT_TRUE(second.ok) << second.text;
    EXPECT_EQ(second.projectFile, dir / "b.ini");
    EXPECT_EQ(a.images[kSlotFlash].current(), dir / "a.ini.images/TempAPROM.bin");
    EXPECT_EQ(b.images[kSlotFlash].current(), dir / "b.ini.images/TempAPROM.bin");
    EXPECT_EQ(ReadBytes(a.images[kSlotFlash].current()), aImage);
    EXPECT_EQ(aImage, Pattern(4096, 1));
    EXPECT_EQ(ReadBytes(b.images[kSlotFlash].current()), Pattern(2048, 3));
    // The project file names the images there, and loads as the job.
    Job reloaded;
    ASSERT_TRUE(LoadProject(dir / "a.ini", chips, reloaded).ok);
    EXPECT_EQ(reloaded, a);

    // Into the same project file again: the images are the new package's only.
    ASSERT_TRUE(platform::FileExists(dir / "a.ini.images/TempLDROM.bin"));
    ASSERT_TRUE(ImportJob(package, dir / "a.ini", chips, a).ok);
    EXPECT_EQ(ReadBytes(dir / "a.ini.images/TempAPROM.bin"), Pattern(2048, 3));
    EXPECT_FALSE(platform::FileExists(dir / "a.ini.images/TempLDROM.bin"));
    EXPECT_EQ(FilesIn(dir / "a.ini.images"), 2u);  // the image and the package's settings
}

// A failed or stopped import leaves the kept job as it was: its project
// file, its images and the job in memory; nothing half-made stays beside them.
TEST_F(ExportPackageTest, AFailedOrStoppedImportLeavesTheKeptJobAsItWas) {
    UseImage(kSlotFlash, Pattern(4096, 1));
    Export();
    Job kept;
    ASSERT_TRUE(ImportJob(package, dir / "a.ini", chips, kept).ok);
    const std::string projectBefore = test::ReadFile(dir / "a.ini");
    const std::vector<uint8_t> imageBefore = ReadBytes(dir / "a.ini.images/TempAPROM.bin");
    const size_t entries = FilesIn(dir.path());

    UseImage(kSlotFlash, Pattern(8192, 9));
    Export();
    auto bytes = ReadBytes(package);
    bytes.resize(bytes.size() - 1);
    WriteBytes(dir / "cut.exp", bytes);

    int checks = 0;
    Job counted = kept;
    ImportJob(package, dir / "count.ini", chips, counted, [&] { return ++checks, false; });
    std::filesystem::remove_all(dir / "count.ini.images");
    platform::RemoveFile(dir / "count.ini");
    ASSERT_GE(checks, 2);

    struct Attempt {
        std::string name;
        std::string package;
        int stopAt;  // 0: no stop
    };
    std::vector<Attempt> attempts{{"cut package", dir / "cut.exp", 0}};
    for (int stopAt = 1; stopAt <= checks; ++stopAt)
        attempts.push_back({"stop at check " + std::to_string(stopAt), package, stopAt});
    for (const Attempt& attempt : attempts) {
        SCOPED_TRACE(attempt.name);
        Job job2 = kept;
        int calls = 0;
        const ImportResult r = ImportJob(attempt.package, dir / "a.ini", chips, job2,
                                         [&] { return ++calls == attempt.stopAt; });
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.stopped, attempt.stopAt != 0) << r.text;
        EXPECT_EQ(job2, kept);
        EXPECT_EQ(test::ReadFile(dir / "a.ini"), projectBefore);
        EXPECT_EQ(ReadBytes(dir / "a.ini.images/TempAPROM.bin"), imageBefore);
        EXPECT_EQ(FilesIn(dir.path()), entries + 1);  // cut.exp only
    }
}

// An image block that is an object file is extracted with ".obj" in its
// name (the writers read any other name as a raw image, header and all); a
// raw image keeps the ".bin" name.
TEST_F(ExportPackageTest, AnObjectFileIsExtractedAsOne) {
    ObjFileSpec spec;
    spec.BodyName = "U803K";
    spec.Image = Pattern(1000, 5);
    const std::vector<uint8_t> object = BuildObjectFile(spec);
    ASSERT_FALSE(object.empty());
    UseImage(kSlotFlash, object);
    UseImage(kSlotSpiFlash, Pattern(700, 6));
    Export();
    const ImportResult r = Import();
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(ReadBytes(import + "TempAPROM.obj"), object);
    EXPECT_FALSE(platform::FileExists(import + "TempAPROM.bin"));
    EXPECT_EQ(ReadBytes(import + "TempSPIFlash.bin"), Pattern(700, 6));
    EXPECT_EQ(platform::PrivateProfile::GetString("APROM_FILE", "FILE9", "", r.projectFile),
              import + "TempAPROM.obj");
    Job kept;
    ASSERT_TRUE(ImportJob(package, dir / "kept.ini", chips, kept).ok);
    EXPECT_EQ(kept.images[kSlotFlash].current(), dir / "kept.ini.images/TempAPROM.obj");
}

}  // namespace
}  // namespace bw
