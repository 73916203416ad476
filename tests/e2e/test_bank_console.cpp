// Console runs of writer mode 0 with the M4 Bank writer: the real executable
// from a copy of the staged station (with the chip information stand-in),
// against a simulated bench, checking the console lines, the exit status,
// the package left in the store folder and the writer's storage.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/ByteOrder.h"
#include "platform/Paths.h"
#include "support/TestSupport.h"

namespace bw {
namespace {

using test::AllErased;
using test::ExpectInOrder;
using test::ReadBytes;
using test::ReadFile;
using test::RunProgram;
using test::RunResult;
using test::StationCopy;
using test::TempDir;
using test::WriteBytes;
using test::WriteFile;

std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 29 + seed + (i >> 9));
    return v;
}

class BankConsole : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Sim({bench(), "init"}).status, 0);
        station.UsePlainSettings(0);
        aprom = Pattern(5000, 1);
        ldrom = Pattern(0x300, 2);
        dataFlash = Pattern(0x900, 3);
        spi = Pattern(0x2345, 4);
        WriteBytes(work / "aprom.bin", aprom);
        WriteBytes(work / "ldrom.bin", ldrom);
        WriteBytes(work / "df.bin", dataFlash);
        WriteBytes(work / "spi.bin", spi);
    }
    std::string bench() const { return work / "bench"; }
    RunResult Sim(std::vector<std::string> args) {
        auto r = RunProgram(test::BinPath("burnwright-sim"), args);
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    void Attach(const char* model) { Sim({bench(), "attach", "bank-writer", model}); }
    RunResult Burn(std::vector<std::string> args, const std::string& tmpdir = "",
                   const std::string& scale = "0") {
        return RunProgram(station.exe(), args,
                          {{"BURNWRIGHT_SIM", bench()},
                           {"BURNWRIGHT_TIME_SCALE", scale},
                           {"TMPDIR", tmpdir.empty() ? tmp.path() : tmpdir}},
                          station.folder());
    }
    // A full job for `chip`: every image, Data Flash enabled with a 4 KiB
    // Data Flash below 0xF000 + 0x1000.
    RunResult BurnAll(const std::string& chip) {
        return Burn({"/Console", "/Device:" + chip, "/Operation:pv",
                     "/APROMFile:" + work / "aprom.bin", "/LDROMFile:" + work / "ldrom.bin",
                     "/DataFlashFile:" + work / "df.bin", "/SPIFlashFile:" + work / "spi.bin",
                     "/CFG0:0xFFFFFFFE", "/CFG1:0xF000"});
    }
    std::vector<uint8_t> Storage() {
        Sim({bench(), "dump", "bank0", "spi1", work / "dump.bin"});
        return ReadBytes(work / "dump.bin");
    }
    std::string Package() const { return tmp / "StoreData/Temp_PrepareSendBuffer.bin"; }

    TempDir work;
    TempDir tmp;
    StationCopy station;
    std::vector<uint8_t> aprom, ldrom, dataFlash, spi;
};

TEST_F(BankConsole, ProgramAndVerifyLeaveThePackageInTheWriter) {
    Attach("m4");
    auto r = BurnAll("P27333SD");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ExpectInOrder(
        r.out,
        {"Information: Check Connection.... \r\n", "Information: Connect \r\n",
         "Information: Firmware Version: 01.00.00.00 \r\n", "Information: Erase Sector... \r\n",
         "Progress: 100 % \r\n", "Information: Erase All Sector Success!!! \r\n",
         "Information: Write SPIFlash Sector... \r\n", "Information: File Write Success!!! \r\n",
         "Information: Verify SPIFlash Sector... \r\n",
         "Information: SPIFlash File Verify Success!!! \r\n",
         "Information: All Process Success!!! \r\n", "Information: APROM Total Size CRC:0x",
         "Information: SPIFlash Total Size CRC:0x",
         "Information: Terminated to do operation... \r\n"});
    EXPECT_EQ(r.out.find("Error:"), std::string::npos) << r.out;

    const auto package = ReadBytes(Package());
    ASSERT_EQ(package.size(), 0xA000u) << "0x4000 + 0x400 + 0x2000 + 0xA00 + 0x2400, to 4 KiB";
    const auto storage = Storage();
    ASSERT_EQ(storage.size(), 0x800000u);
    EXPECT_TRUE(std::equal(package.begin(), package.end(), storage.begin()));
    EXPECT_TRUE(AllErased({storage.begin() + static_cast<long>(package.size()), storage.end()}));

    // The information block carries the chip and the command line's words.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&package[0x10])), "P27333SD");
    EXPECT_EQ(LoadLE32(&package[0x20]), 0x20273331u);
    EXPECT_EQ(LoadLE32(&package[0x160]), 0xFFFFFFFEu);
    EXPECT_EQ(LoadLE32(&package[0x164]), 0xF000u);
    EXPECT_EQ(LoadLE32(&package[0x168]), 0x1Fu) << "four images and Program Config";
    EXPECT_EQ(LoadLE32(&package[0x130]), 0x20000u - 0x1000u) << "APROM less the Data Flash";
    EXPECT_TRUE(std::equal(ldrom.begin(), ldrom.end(), package.begin() + 0x4000));
    EXPECT_TRUE(std::equal(aprom.begin(), aprom.end(), package.begin() + 0x4400));
    EXPECT_TRUE(std::equal(dataFlash.begin(), dataFlash.end(), package.begin() + 0x6400));
    EXPECT_EQ(LoadLE32(&package[0x110]), 0x6E00u);
    EXPECT_TRUE(std::equal(spi.begin(), spi.end(), package.begin() + 0x6E00));
}

TEST_F(BankConsole, AWriterOfTheOtherFamilyIsNamedAtTheConnectionCheck) {
    Attach("m0");
    auto r = BurnAll("P27333SD");
    EXPECT_EQ(r.status, 1);
    ExpectInOrder(r.out, {"Information: Check Connection.... \r\n", "Error: Disconnect \r\n",
                          "Error: Current chip is not match with this board. \r\n",
                          "Information: Terminated to do operation... \r\n"});
    EXPECT_EQ(r.out.find("All Process Success"), std::string::npos);
    EXPECT_FALSE(platform::FileExists(Package()));
    EXPECT_NE(r.out.find("Information: The writer attached reports \"Korvane M0 Bank Writer\", "
                         "not \"Korvane M4 BankWriter1.0\". \r\n"),
              std::string::npos)
        << r.out;
}

TEST_F(BankConsole, NoWriterSaysWhatWasLookedFor) {
    auto r = BurnAll("P27333SD");
    EXPECT_EQ(r.status, 1);
    ExpectInOrder(r.out, {"Error: Disconnect \r\n",
                          "Information: No writer found: looked for a USB drive of vendor "
                          "\"Korvane\" and product \"M4 BankWriter1.0\". SCSI generic nodes "
                          "seen: none. \r\n"});
}

// Two runs on one writer started 100 ms apart, each with its own images and
// temporary folder: one writes its package, the other waits as long as a
// page waits for its lock and is refused; the writer holds the first one's
// package. A slow writer and half-speed pauses make the download outlast
// that wait (1000 ms here).
TEST_F(BankConsole, TwoRunsOnOneWriterOneRunsTheOtherIsRefused) {
    Attach("m4");
    Sim({bench(), "latency", "bank0", "150"});
    TempDir tmps[2];
    std::string aproms[2] = {work / "a.bin", work / "b.bin"};
    WriteBytes(aproms[0], Pattern(5000, 31));
    WriteBytes(aproms[1], Pattern(5000, 32));
    RunResult runs[2];
    std::chrono::milliseconds took[2]{};
    auto burn = [&](int i) {
        auto start = std::chrono::steady_clock::now();
        runs[i] = Burn({"/Console", "/Device:P27333SD", "/Operation:pv", "/APROMFile:" + aproms[i],
                        "/CFG0:0xFFFFFFFE", "/CFG1:0xF000"},
                       tmps[i].path(), "0.5");
        took[i] = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    };
    std::thread first(burn, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::thread second(burn, 1);
    first.join();
    second.join();

    ASSERT_EQ(runs[0].status + runs[1].status, 1) << runs[0].out << "----\n" << runs[1].out;
    const int winner = runs[0].status == 0 ? 0 : 1;
    const RunResult& refused = runs[1 - winner];
    EXPECT_NE(refused.out.find("Error: Already other process access \r\n"), std::string::npos)
        << refused.out;
    EXPECT_EQ(refused.out.find("Erase Sector"), std::string::npos) << refused.out;
    EXPECT_LT(took[1 - winner].count(), 2500) << "the refusal comes after a bounded wait";
    const auto package = ReadBytes(tmps[winner] / "StoreData/Temp_PrepareSendBuffer.bin");
    ASSERT_FALSE(package.empty());
    const auto storage = Storage();
    ASSERT_GE(storage.size(), package.size());
    EXPECT_TRUE(std::equal(package.begin(), package.end(), storage.begin()));
}

// A write chunk the writer refuses fails the download even without verify;
// RECOVERED ERROR answers do not.
TEST_F(BankConsole, ARefusedWriteChunkFailsTheRunWithoutVerify) {
    Attach("m4");
    struct Row {
        const char* name;
        std::vector<std::string> fault;
        bool succeeds;
    } rows[] = {
        // Two connection-check queries, the open's echo, ten sector erases and
        // the first chunk pass; the second chunk is refused.
        {"Busy", {"busy", "1", "--after", "14"}, false},
        {"CheckCondition", {"status", "1", "--after", "14"}, false},
        {"RecoveredError", {"recovered"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Sim({bench(), "fault", "bank0", "clear"});
        std::vector<std::string> args{bench(), "fault", "bank0"};
        args.insert(args.end(), row.fault.begin(), row.fault.end());
        Sim(args);
        auto r = Burn({"/Console", "/Device:P27333SD", "/Operation:p",
                       "/APROMFile:" + work / "aprom.bin", "/LDROMFile:" + work / "ldrom.bin",
                       "/DataFlashFile:" + work / "df.bin", "/SPIFlashFile:" + work / "spi.bin",
                       "/CFG0:0xFFFFFFFE", "/CFG1:0xF000"});
        if (row.succeeds) {
            EXPECT_EQ(r.status, 0) << r.out;
            const auto package = ReadBytes(Package());
            const auto storage = Storage();
            EXPECT_TRUE(std::equal(package.begin(), package.end(), storage.begin()));
        } else {
            EXPECT_EQ(r.status, 1) << r.out;
            ExpectInOrder(r.out, {"Information: Erase All Sector Success!!! \r\n",
                                  "Error: SPIFlash Sector Write Fail!!! \r\n"});
            EXPECT_EQ(r.out.find("All Process Success"), std::string::npos) << r.out;
        }
    }
}

TEST_F(BankConsole, WithoutTheChipInformationLibraryNothingIsWritten) {
    Attach("m4");
    std::filesystem::remove(station / "GetChipInformation.so");
    auto r = BurnAll("U803O5B");
    EXPECT_EQ(r.status, 1);
    ExpectInOrder(r.out, {"Information: Connect \r\n", "Error: Can't get chip information. \r\n",
                          "Information: Terminated to do operation... \r\n"});
    EXPECT_FALSE(platform::FileExists(Package()));
    const auto storage = Storage();
    EXPECT_TRUE(AllErased({storage.begin(), storage.begin() + 0x10000}));
}

TEST_F(BankConsole, ImagesLargerThanTheChipAreRefusedEachOnItsOwnLine) {
    Attach("m4");
    WriteBytes(work / "aprom.bin", Pattern(0x4001, 5));
    WriteBytes(work / "ldrom.bin", Pattern(0x801, 6));
    auto r = Burn({"/Console", "/Device:U803Q2A", "/Operation:p",
                   "/APROMFile:" + work / "aprom.bin", "/LDROMFile:" + work / "ldrom.bin"});
    EXPECT_EQ(r.status, 1);
    ExpectInOrder(r.out, {"Error: APROM File size need smaller than 16384 \r\n"
                          "Error: LDROM File size need smaller than 2048 \r\n",
                          "Information: Terminated to do operation... \r\n"});
    const auto storage = Storage();
    EXPECT_TRUE(AllErased({storage.begin(), storage.begin() + 0x10000}));
}

// A chip database with one more chip in the second page's list whose series
// belongs to the speech chips: no Bank page serves it.
TEST_F(BankConsole, AChipOfTheSpeechSeriesRunsNoPageAndWritesNothing) {
    Attach("m4");
    std::string db = ReadFile(std::string(BURNWRIGHT_SOURCE_DIR) + "/data/ChipProperty.ini");
    const std::string list = "AvailableChips = {P27333SD,";
    const size_t at = db.find(list);
    ASSERT_NE(at, std::string::npos);
    db.replace(at, list.size(), "AvailableChips = {SPEECH9, P27333SD,");
    db +=
        "\n[SPEECH9]\nApRomSize = 65536\nChipPID = 0x00C0131F\nChipIDMask = 0xFFFFFFFF\n"
        "DefaultCfg = {0xFFFFFFFF, 0x00010000}\nHasExtSPIFlash = 0\n"
        "UCID = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}\nHasDataFlash = FALSE\n"
        "LdRomSize = 4096\nBYPASS = 0\nSeriesEnum = 0x00900003\nErasePageSize = 0x200\n";
    WriteFile(station / "ChipProperty.cfg", db);
    auto r =
        Burn({"/Console", "/Device:SPEECH9", "/Operation:pv", "/APROMFile:" + work / "aprom.bin"});
    EXPECT_EQ(r.status, 1) << r.out;
    ExpectInOrder(r.out, {"Information: Support to detect the chip item SPEECH9 \r\n",
                          "Information: Terminated to do operation... \r\n"});
    EXPECT_EQ(r.out.find("Check Connection"), std::string::npos) << r.out;
    EXPECT_FALSE(platform::FileExists(Package()));
}

// The first page's chips go to the M0 writer: the SPI Flash image into its
// storage flash 1, the chip image into storage flash 2. The expected chip
// image is put together here from the files, field by field.
TEST_F(BankConsole, AFirstPageChipWritesBothStoragesOfTheM0Writer) {
    Attach("m0");
    auto r =
        Burn({"/Console", "/Device:U803F6A", "/Operation:pv", "/APROMFile:" + work / "aprom.bin",
              "/LDROMFile:" + work / "ldrom.bin", "/DataFlashFile:" + work / "df.bin",
              "/SPIFlashFile:" + work / "spi.bin", "/CFG0:0xFFFFFF7E", "/CFG1:0xE000"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Every image is checked (the chip image built) before a storage is written.
    ExpectInOrder(r.out,
                  {"Information: Connect \r\n", "Information: Process APROM Data Success!!! \r\n",
                   "Information: Process LDROM Data Success!!! \r\n",
                   "Information: Process DataFlash Data Success!!! \r\n",
                   "Information: Process Information Block Success!!! \r\n",
                   "Information: SPIFlash Programming Success!!! \r\n",
                   "Information: SPIFlash Verifying Success!!! \r\n",
                   "Information: APROM Data Programming \r\n",
                   "Information: Information Block Programming \r\n",
                   "Information: SPIFlash 2 Programming Success!!! \r\n",
                   "Information: SPIFlash 2 Verifying Success!!! \r\n",
                   "Information: All Process Success!!! \r\n",
                   "Information: Terminated to do operation... \r\n"});
    EXPECT_EQ(r.out.find("Error:"), std::string::npos) << r.out;

    Sim({bench(), "dump", "bank0", "spi1", work / "spi1.bin"});
    Sim({bench(), "dump", "bank0", "spi2", work / "spi2.bin"});
    const auto spi1 = ReadBytes(work / "spi1.bin");
    const auto spi2 = ReadBytes(work / "spi2.bin");
    ASSERT_GE(spi1.size(), spi.size());
    EXPECT_TRUE(std::equal(spi.begin(), spi.end(), spi1.begin()));
    EXPECT_TRUE(AllErased({spi1.begin() + static_cast<long>(spi.size()), spi1.end()}));

    std::vector<uint8_t> expected(0x64000, 0xFF);
    std::copy(aprom.begin(), aprom.end(), expected.begin());
    std::copy(ldrom.begin(), ldrom.end(), expected.begin() + 0x40000);
    std::copy(dataFlash.begin(), dataFlash.end(), expected.begin() + 0xE000);
    const uint32_t info[] = {0x10803F6A, 0,      5000, 0x900,      0x300,
                             8,          0x2345, 0x1F, 0xFFFFFF7E, 0xE000};
    for (size_t i = 0; i < std::size(info); ++i)
        StoreLE32(&expected[0x60000 + 4 * i], info[i]);
    ASSERT_GE(spi2.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), spi2.begin()));
    EXPECT_EQ(LoadLE32(&spi2[0x60020]), 0xFFFFFF7Eu) << "the word of /CFG0";
    EXPECT_TRUE(AllErased({spi2.begin() + 0x64000, spi2.end()}));
}

// Every series of the first page: /CFG0 and /CFG1 reach the words that
// series' information block carries (a single word for the U805 series,
// none for the U803 generation with SPI flash in the package, where a word
// the series does not carry refuses the line).
TEST_F(BankConsole, EachFirstPageSeriesCarriesItsWordsInTheInformationBlock) {
    struct Row {
        const char* chip;
        uint32_t pid;
        uint32_t config0, config1;
    };
    const Row rows[] = {
        {"U892F4A", 0x10892F4A, 0xFFFFFF7E, 0xC000},
        {"U803F3A", 0x10803F3A, 0xFFFFFF7E, 0xC000},
        {"U803G5A", 0x10803A5C, 0xFFFFFFFF, 0xFFFFFFFF},
        {"U805M398", 0x10805398, 0xFFFFFF7E, 0xFFFFFFFF},
        {"U805K16", 0x10805A16, 0xFFFFFF7E, 0xFFFFFFFF},
        {"U808F1A", 0x10808F1A, 0xFFFFFF7E, 0xC000},
    };
    Attach("m0");
    for (const Row& row : rows) {
        // A word the series does not carry would be dropped: the line that
        // gives it is refused before the writer is touched.
        const bool takes0 = row.config0 != 0xFFFFFFFF;
        const bool takes1 = row.config1 != 0xFFFFFFFF;
        std::vector<std::string> args{"/Console", std::string("/Device:") + row.chip,
                                      "/Operation:pv", "/APROMFile:" + work / "aprom.bin"};
        for (const char* word : {"/CFG0:0xFFFFFF7E", "/CFG1:0xC000"}) {
            const bool taken = word[4] == '0' ? takes0 : takes1;
            if (taken) {
                args.push_back(word);
                continue;
            }
            auto extra = args;
            extra.push_back(word);
            auto refused = Burn(extra);
            EXPECT_EQ(refused.status, 2) << row.chip << refused.out;
            EXPECT_NE(refused.out.find(std::string("Error: ") + std::string(word, 5) +
                                       " would be ignored: "),
                      std::string::npos)
                << row.chip << refused.out;
        }
        auto r = Burn(args);
        EXPECT_EQ(r.status, 0) << row.chip << r.out;
        Sim({bench(), "dump", "bank0", "spi2", work / "spi2.bin"});
        const auto spi2 = ReadBytes(work / "spi2.bin");
        ASSERT_GE(spi2.size(), 0x64000u);
        EXPECT_EQ(LoadLE32(&spi2[0x60000]), row.pid) << row.chip;
        EXPECT_EQ(LoadLE32(&spi2[0x60008]), 5000u) << row.chip;
        EXPECT_EQ(LoadLE32(&spi2[0x6001C]), 0x09u) << row.chip << ": APROM and the fixed bit";
        EXPECT_EQ(LoadLE32(&spi2[0x60020]), row.config0) << row.chip;
        EXPECT_EQ(LoadLE32(&spi2[0x60024]), row.config1) << row.chip;
        EXPECT_TRUE(std::equal(aprom.begin(), aprom.end(), spi2.begin())) << row.chip;
    }
}

TEST_F(BankConsole, AFirstPageDataFlashOverlappingTheApromIsRefused) {
    Attach("m0");
    auto r =
        Burn({"/Console", "/Device:U803F6A", "/Operation:pv", "/APROMFile:" + work / "aprom.bin",
              "/DataFlashFile:" + work / "df.bin", "/CFG0:0xFFFFFFFE", "/CFG1:0x1000"});
    EXPECT_EQ(r.status, 1) << r.out;
    ExpectInOrder(r.out, {"Information: Process APROM Data Success!!! \r\n",
                          "Error: DataFlash Start Address is overlapping with APROM Data!!! \r\n",
                          "Information: Terminated to do operation... \r\n"});
    EXPECT_EQ(r.out.find("Programming"), std::string::npos) << r.out;
    Sim({bench(), "dump", "bank0", "spi2", work / "spi2.bin"});
    EXPECT_TRUE(AllErased(ReadBytes(work / "spi2.bin")));
}

// A refused Data Flash (too big for the address /CFG1 gives it) must not
// leave the writer with the new SPI Flash image beside the old chip image.
TEST_F(BankConsole, AFirstPageImageRefusedLateLeavesBothStoragesAlone) {
    Attach("m0");
    auto r = Burn({"/Console", "/Device:U803F6A", "/Operation:pv",
                   "/APROMFile:" + work / "aprom.bin", "/DataFlashFile:" + work / "df.bin",
                   "/SPIFlashFile:" + work / "spi.bin", "/CFG0:0xFFFFFFFE", "/CFG1:0xF800"});
    EXPECT_EQ(r.status, 1) << r.out;
    ExpectInOrder(r.out, {"Information: Process APROM Data Success!!! \r\n",
                          "Error: DataFlash is too big!!! \r\n",
                          "Information: Terminated to do operation... \r\n"});
    EXPECT_EQ(r.out.find("SPIFlash Programming"), std::string::npos) << r.out;
    for (const char* storage : {"spi1", "spi2"}) {
        Sim({bench(), "dump", "bank0", storage, work / "storage.bin"});
        EXPECT_TRUE(AllErased(ReadBytes(work / "storage.bin"))) << storage;
    }
}

TEST_F(BankConsole, WithoutADeviceNothingRuns) {
    Attach("m4");
    auto r = Burn({"/Console", "/Operation:pv", "/APROMFile:" + work / "aprom.bin"});
    // A command line that names no chip is refused before any writer is touched.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("Error: No chip item is selected"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Information: Terminated Please use the /Device to set the chip item. "
                         "\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("to do operation"), std::string::npos);
}

// ---- files of a run are the run's own ----

// Two runs at once on two writers, sharing the station and the temporary
// folder (and so the one package name): each writer gets its own package.
// Real pauses keep the runs side by side from building to verifying.
TEST_F(BankConsole, TwoRunsAtOnceEachSendTheirOwnPackage) {
    struct Run {
        TempDir bench;
        std::vector<uint8_t> aprom;
        RunResult result;
    } runs[2];
    for (int i = 0; i < 2; ++i) {
        Run& run = runs[i];
        ASSERT_EQ(Sim({run.bench.path(), "init"}).status, 0);
        Sim({run.bench.path(), "attach", "bank-writer", "m4"});
        run.aprom = Pattern(0x3000 + 0x1000 * i, static_cast<uint8_t>(40 + i));
        WriteBytes(work / ("own" + std::to_string(i) + ".bin"), run.aprom);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            runs[i].result =
                RunProgram(station.exe(),
                           {"/Console", "/Device:P27333SD", "/Operation:pv",
                            "/APROMFile:" + work / ("own" + std::to_string(i) + ".bin")},
                           {{"BURNWRIGHT_SIM", runs[i].bench.path()},
                            {"BURNWRIGHT_TIME_SCALE", "1"},
                            {"TMPDIR", tmp.path()}},
                           station.folder());
        });
    }
    for (auto& t : threads)
        t.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("run " + std::to_string(i));
        const Run& run = runs[i];
        EXPECT_EQ(run.result.status, 0) << run.result.out;
        EXPECT_NE(run.result.out.find("Information: SPIFlash File Verify Success!!! \r\n"),
                  std::string::npos);
        Sim({run.bench.path(), "dump", "bank0", "spi1", work / "dump.bin"});
        const auto storage = ReadBytes(work / "dump.bin");
        ASSERT_GE(storage.size(), 0x4000 + run.aprom.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&storage[0x10])), "P27333SD");
        EXPECT_EQ(LoadLE32(&storage[0x134]), run.aprom.size()) << "its own information block";
        EXPECT_TRUE(std::equal(run.aprom.begin(), run.aprom.end(), storage.begin() + 0x4000))
            << "its own APROM";
        EXPECT_TRUE(AllErased({storage.begin() + 0x4000 + static_cast<long>(run.aprom.size()),
                               storage.begin() + 0x10000}));
    }
    // The name shows one whole package, the one that was renamed last.
    const auto shown = ReadBytes(Package());
    EXPECT_TRUE(shown.size() == 0x7000u || shown.size() == 0x8000u) << shown.size();
}

// ---- folders others can write into ----

// Another user plants a link where the package would go; the link points at
// a file of this user. The run must never write through it: either it works
// in a folder of its own, or it refuses the folder, saying which and why.
struct HostileRow {
    const char* label;
    bool sharedTmpdir;          // TMPDIR is a shared sticky folder (else this user's own)
    const char* plantedFolder;  // relative to TMPDIR; gets the planted link
    bool anotherUser;           // the planted folder belongs to another user (else a link)
    const char* refusedFolder;  // relative to TMPDIR; empty: the run works elsewhere
    const char* reason;
};
// The case by its name in the test log.
void PrintTo(const HostileRow& row, std::ostream* os) {
    *os << row.label;
}


class HostileFolder : public BankConsole, public ::testing::WithParamInterface<HostileRow> {};

TEST_P(HostileFolder, NothingIsWrittenThroughAPlantedLink) {
    const HostileRow& row = GetParam();
    Attach("m4");
    const std::string uid = std::to_string(::geteuid());
    std::string tmpdir = tmp.path();
    if (row.sharedTmpdir) {
        tmpdir = tmp / "shared";
        std::filesystem::create_directory(tmpdir);
        ::chmod(tmpdir.c_str(), 01777);
    }
    std::string planted = tmpdir + "/" + row.plantedFolder;
    const size_t at = planted.find("<uid>");
    if (at != std::string::npos)
        planted.replace(at, 5, uid);
    std::filesystem::create_directories(planted);
    ::chmod(planted.c_str(), 0777);
    WriteFile(work / "victim.txt", "this user's file");
    std::filesystem::create_symlink(work / "victim.txt", planted + "/Temp_PrepareSendBuffer.bin");
    if (row.anotherUser) {
        for (std::string p = planted; p.size() > tmpdir.size(); p = platform::FolderOf(p)) {
            if (!test::GiveToAnotherUser(p))
                GTEST_SKIP() << "playing another user needs root";
        }
        ASSERT_TRUE(test::GiveToAnotherUser(planted + "/Temp_PrepareSendBuffer.bin"));
    } else {
        // This user's own folder, swapped for a link to the planted one.
        std::filesystem::rename(planted, planted + ".real");
        std::filesystem::create_directory_symlink(planted + ".real", planted);
    }

    auto r = RunProgram(
        station.exe(),
        {"/Console", "/Device:P27333SD", "/Operation:pv", "/APROMFile:" + work / "aprom.bin"},
        {{"BURNWRIGHT_SIM", bench()}, {"BURNWRIGHT_TIME_SCALE", "0"}, {"TMPDIR", tmpdir}},
        station.folder());
    EXPECT_EQ(ReadFile(work / "victim.txt"), "this user's file");
    const std::string store = tmpdir + "/burnwright-" + uid + "/StoreData/";
    if (*row.refusedFolder == '\0') {
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(platform::FileExists(store + "Temp_PrepareSendBuffer.bin"))
            << "the package is in this user's own folder";
        return;
    }
    std::string refused = tmpdir + "/" + row.refusedFolder;
    const size_t mark = refused.find("<uid>");
    if (mark != std::string::npos)
        refused.replace(mark, 5, uid);
    EXPECT_EQ(r.status, 1) << r.out;
    ExpectInOrder(r.out,
                  {"Information: Connect \r\n",
                   "Error: Cannot use the folder " + refused + ": " + row.reason + " \r\n",
                   "Error: Create File Fail, ", "Information: Terminated to do operation... \r\n"});
    const auto storage = Storage();
    EXPECT_TRUE(AllErased({storage.begin(), storage.begin() + 0x10000}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileFolder,
    ::testing::Values(
        HostileRow{"StoreDataOfAnotherUserInASharedTmpdir", true, "StoreData", true, "", ""},
        HostileRow{"AnotherUserTookThisUsersFolderName", true, "burnwright-<uid>/StoreData", true,
                   "burnwright-<uid>", "it belongs to another user"},
        HostileRow{"StoreDataOfAnotherUserInThisUsersTmpdir", false, "StoreData", true, "StoreData",
                   "it belongs to another user"},
        HostileRow{"StoreDataIsALink", false, "StoreData", false, "StoreData", "it is a link"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace bw
