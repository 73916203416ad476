// Console production runs of the ICP writer: the real executable from a copy
// of the staged station, against a simulated bench, checking the console
// lines, the exit status and the simulated memories.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "e2e/IcpBench.h"
#include "log/StrFormat.h"
#include "platform/SharedMemorySection.h"

namespace bw {
namespace {

using namespace test;

class IcpConsoleTransport : public IcpConsole, public ::testing::WithParamInterface<std::string> {};

TEST_P(IcpConsoleTransport, EraseProgramVerifyWritesTheImageAndTheConfigurationWord) {
    AttachDongle(GetParam());
    auto image = Pattern(70000, 3);  // four full blocks and a short one
    std::string obj = MakeObj("U812H313", image);
    auto r = Burn({"/Console", "/Operation:epv", "/FlashFile:" + obj});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ExpectInOrder(r.out, {
                             "Information: Start to do operation... \r\n",
                             "Information: Find chip item name U812H313 from object... \r\n",
                             "Information: Use ICP Interface (BP00,BP01) \r\n",
                             "Information: Erase Whole Chip... \r\n",
                             "Information: Blank Check... \r\n",
                             "Progress: 0 % \r\n",
                             "Progress: 100 % \r\n",
                             "Information: Load Flash Pure Data... \r\n",
                             "Information: Flash Programming... \r\n",
                             "Progress: 0 % \r\n",
                             "Progress: 23 % \r\n",
                             "Progress: 100 % \r\n",
                             "Information: Flash Programming Success!!! \r\n",
                             "Information: Flash Verifying... \r\n",
                             "Information: Flash Verifying Success!!! \r\n",
                             "Information: Programming Configuration Setting Success!!! \r\n",
                             "Information: Verifying Configuration Setting Success!!! \r\n",
                             "Information: All Process Success...",
                             " sec \r\n",
                             "Information: Terminated to do operation... \r\n",
                         });
    EXPECT_EQ(r.out.find("Error:"), std::string::npos);
    auto flash = Dump("flash");
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_TRUE(AllErased({flash.begin() + image.size(), flash.end()}));
    auto config = Dump("config");
    ASSERT_GE(config.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(config.begin(), config.begin() + 4),
              (std::vector<uint8_t>{0x7E, 0xFF, 0xFF, 0xFF}));
}

// Two runs on one dongle started 100 ms apart: the one that opens it first
// keeps it to the end; the other waits as long as a page waits for its own
// lock and is refused without touching the chip. Pauses at half speed make
// the first run hold the dongle longer than that wait (1000 ms here).
TEST_P(IcpConsoleTransport, TwoRunsOnOneDongleOneRunsTheOtherIsRefused) {
    AttachDongle(GetParam());
    // Small images: over HID every report has its settling pause.
    const std::vector<std::vector<uint8_t>> images{Pattern(5000, 21), Pattern(5000, 22)};
    const std::string objs[2] = {MakeObj("U812H313", images[0], "a.obj"),
                                 MakeObj("U812H313", images[1], "b.obj")};
    RunResult runs[2];
    std::chrono::milliseconds took[2]{};
    auto burn = [&](int i) {
        auto start = std::chrono::steady_clock::now();
        runs[i] = Burn({"/Console", "/Operation:pv", "/FlashFile:" + objs[i]},
                       {{"BURNWRIGHT_TIME_SCALE", "0.5"}});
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
    EXPECT_EQ(refused.out.find("Programming..."), std::string::npos) << refused.out;
    EXPECT_LT(took[1 - winner].count(), 2500) << "the refusal comes after a bounded wait";
    EXPECT_NE(runs[winner].out.find("Information: All Process Success..."), std::string::npos);
    auto flash = Dump("flash");
    ASSERT_GE(flash.size(), images[winner].size());
    EXPECT_TRUE(std::equal(images[winner].begin(), images[winner].end(), flash.begin()));
}

// A write chunk the dongle refuses (BUSY, CHECK CONDITION) fails the run
// even without verify; a chunk answered RECOVERED ERROR went through.
struct ChunkFaultRow {
    const char* name;
    std::vector<std::string> fault;  // after "fault icp0"
    bool succeeds;
};
// The case by its name in the test log.
void PrintTo(const ChunkFaultRow& row, std::ostream* os) {
    *os << row.name;
}

class IcpConsoleChunkFault : public IcpConsole,
                             public ::testing::WithParamInterface<ChunkFaultRow> {};

TEST_P(IcpConsoleChunkFault, DecidesTheRunWithoutVerify) {
    AttachDongle("mass");
    const auto image = Pattern(70000, 13);
    std::string obj = MakeObj("U812H313", image);
    std::vector<std::string> args{bench(), "fault", "icp0"};
    args.insert(args.end(), GetParam().fault.begin(), GetParam().fault.end());
    Sim(args);
    auto r = Burn({"/Console", "/Operation:p", "/FlashFile:" + obj});
    if (GetParam().succeeds) {
        EXPECT_EQ(r.status, 0) << r.out;
        auto flash = Dump("flash");
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    } else {
        EXPECT_EQ(r.status, 1) << r.out;
        ExpectInOrder(r.out, {"Information: Flash Programming... \r\n",
                              "Error: DownloadICP Fail Address:0x"});
        EXPECT_EQ(r.out.find("Flash Programming Success"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("All Process Success"), std::string::npos) << r.out;
    }
}

// The detection and the checks send three queries first; --after lets them
// and two data chunks through, so the fault lands on the third chunk.
INSTANTIATE_TEST_SUITE_P(
    Faults, IcpConsoleChunkFault,
    ::testing::Values(ChunkFaultRow{"Busy", {"busy", "1", "--after", "5"}, false},
                      ChunkFaultRow{"CheckCondition", {"status", "8", "--after", "5"}, false},
                      ChunkFaultRow{"RecoveredError", {"recovered"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Dongle, IcpConsoleTransport, ::testing::Values("mass", "hid"),
                         [](const auto& info) { return info.param; });

TEST_F(IcpConsole, AnIceDongleRunsTheIceSequence) {
    Sim({bench(), "attach", "ice-dongle", "--cid", kCid, "--pdid", kPdid});
    auto image = Pattern(50000, 8);
    std::string obj = MakeObj("U812H313", image);
    auto r = Burn({"/Console", "/Operation:epv", "/FlashFile:" + obj});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ExpectInOrder(r.out, {
                             "Information: Use ICP Interface (ICECLK,ICEDATA) \r\n",
                             "Information: Allowed: You are downloading a U812H313 obj file, and "
                             "the download target chip is compatible with this obj file. \r\n",
                             "Information: Erasing Start... \r\n",
                             "Information: Erasing End... \r\n",
                             "Information: Enable LDO33 Success!!! \r\n",
                             "Information: Flash Programming Success!!! \r\n",
                             "Information: Flash Verifying Success!!! \r\n",
                             "Information: Programming Configuration Setting Success!!! \r\n",
                             "Information: Verifying Configuration Setting Success!!! \r\n",
                             "Information: All Process Success...",
                             "Information: Terminated to do operation... \r\n",
                         });
    Sim({bench(), "dump", "ice0", "flash", work / "dump.bin"});
    auto flash = ReadBytes(work / "dump.bin");
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    Sim({bench(), "dump", "ice0", "config", work / "dump.bin"});
    auto config = ReadBytes(work / "dump.bin");
    ASSERT_GE(config.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(config.begin(), config.begin() + 4),
              (std::vector<uint8_t>{0x7E, 0xFF, 0xFF, 0xFF}));
}

TEST_F(IcpConsole, NoDongleSaysWhatWasLookedFor) {
    auto r =
        Burn({"/Console", "/Operation:epv", "/FlashFile:" + MakeObj("U812H313", Pattern(100, 1))});
    EXPECT_EQ(r.status, 1);
    ExpectInOrder(r.out, {"Error: Open Device Fail!!! \r\n",
                          "Information: No writer found: looked for a USB drive of vendor "
                          "\"korVane\" and product \"USB-ICE V1.1 /B5\", or a HID device "
                          "0x7A16:0x5025. SCSI generic nodes seen: none. hidraw nodes seen: none. "
                          "\r\n"});
}

TEST_F(IcpConsole, DeviceCheckNamesDongleAndBoard) {
    AttachDongle("mass");
    auto r = Burn({"/Console", "/Device:U812H313", "/SetReset:1"});
    EXPECT_EQ(r.status, 0) << r.out;
    ExpectInOrder(r.out, {"Information: Device Valid. \r\n",
                          "Information: Dongle Connect. ChipBoard Connect. Board:U812H313. \r\n",
                          "Information: Terminated to check connection... \r\n"});

    // A board of another chip: the dongle answers, the device is not valid.
    r = Burn({"/Console", "/Device:U812K404"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: Device Invalid. \r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Information: The chip board reports CID 0x8941 (U812H313); U812K404 "
                         "needs 0x"),
              std::string::npos)
        << r.out;
}

TEST_F(IcpConsole, DeviceCheckAndFreeRunThroughTheIceDongle) {
    Sim({bench(), "attach", "ice-dongle", "--cid", kCid, "--pdid", kPdid});
    auto r = Burn({"/Console", "/Device:U812H313"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Information: Dongle Connect. ChipBoard Connect. Board:U812H313. \r\n"),
              std::string::npos)
        << r.out;
    r = Burn({"/Console", "/PureRun:U812H313"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Information: FreeRun \r\n"), std::string::npos) << r.out;
}

TEST_F(IcpConsole, FreeRunWithoutAnIceDongleFails) {
    AttachDongle("mass");
    auto r = Burn({"/Console", "/PureRun:U812H313"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: FreeRun \r\n"), std::string::npos) << r.out;
}

struct RefusalRow {
    const char* name;
    const char* body;
    size_t imageSize;
    const char* line;
};
// The case by its name in the test log.
void PrintTo(const RefusalRow& row, std::ostream* os) {
    *os << row.name;
}

class IcpConsoleRefusal : public IcpConsole, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(IcpConsoleRefusal, RefusesWithItsTextAndWritesNothing) {
    AttachDongle("mass");
    const auto& row = GetParam();
    std::string obj = MakeObj(row.body, Pattern(row.imageSize, 9));
    auto r = Burn({"/Console", "/Operation:epv", "/FlashFile:" + obj});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(row.line), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Information: Terminated to do operation... \r\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Erase Whole Chip"), std::string::npos);
    EXPECT_TRUE(AllErased(Dump("flash")));
}

INSTANTIATE_TEST_SUITE_P(
    Checks, IcpConsoleRefusal,
    ::testing::Values(
        RefusalRow{"ObjectOfAnotherSeries", "U812K404", 1000,
                   "Error: Forbidden: You are downloading a U812K404 obj file, but the download "
                   "target chip MAINBODY_H313 is not compatible with this obj file. \r\n"},
        RefusalRow{"ImageOneByteLargerThanTheChip", "U812H313", kChipSize + 1,
                   "Error: Forbidden: The obj file is too large to download to target chip.(Obj:"
                   "131073 Bytes, Chip:131072 Bytes) \r\n"},
        RefusalRow{"UnknownChipInTheObject", "NOSUCHCHIP", 1000,
                   "Error: Can't find chip item name from object... \r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A board whose answers carry a wrong marker: the run says the answer is no
// valid answer instead of a chip size computed from it, and writes nothing.
TEST_F(IcpConsole, ABoardAnswerThatIsNoAnswerIsSaidSo) {
    AttachDongle("mass");
    std::string obj = MakeObj("U812H313", Pattern(98304, 3));
    Sim({bench(), "fault", "icp0", "marker"});
    auto r = Burn({"/Console", "/Operation:epv", "/FlashFile:" + obj});
    EXPECT_EQ(r.status, 1);
    ExpectInOrder(r.out, {"Error: The chip board's answer is not valid: CID 0x8915 is no chip "
                          "board of this writer. \r\n",
                          "Information: Terminated to do operation... \r\n"});
    EXPECT_EQ(r.out.find("too large"), std::string::npos) << r.out;
    Sim({bench(), "fault", "icp0", "clear"});
    EXPECT_TRUE(AllErased(Dump("flash")));
}

// Jobs that stay put: a package imported for good keeps its images beside
// its project file, the saved job runs from the console (/Project with
// /Operation), and a later import into another project file does not change
// it. Its object file keeps ".obj" in its name, so it is programmed as an
// object file: its image, not its header.
TEST_F(IcpConsole, AnImportedJobStaysAsItWasAndRunsFromTheConsole) {
    AttachDongle("mass");
    const auto first = Pattern(30000, 1);
    const auto second = Pattern(30000, 2);
    auto package = [&](const std::vector<uint8_t>& image, const std::string& name) {
        const std::string obj = MakeObj("U812H313", image, name + ".obj");
        test::WriteFile(
            work / (name + ".ini"),
            "[CHIP_INFO]\nChip_Name=U812H313\n[APROM_FILE]\nFILE0=" + obj + "\nEnable=1\n");
        auto r = Burn({"/Console", "/Project:" + work / (name + ".ini"),
                       "/Export:" + work / (name + ".exp")});
        EXPECT_EQ(r.status, 0) << r.out;
        return work / (name + ".exp");
    };
    const std::string firstPackage = package(first, "first");
    const std::string secondPackage = package(second, "second");
    auto kept = Burn({"/Console", "/Import:" + firstPackage, "/Project:" + work / "kept.ini"});
    ASSERT_EQ(kept.status, 0) << kept.out;
    ExpectInOrder(kept.out,
                  {"Information: All Data Import Success. \r\n",
                   "Information: Its images are in \"" + work / "kept.ini.images" + "\" \r\n"});
    ASSERT_EQ(
        Burn({"/Console", "/Import:" + secondPackage, "/Project:" + work / "other.ini"}).status, 0);

    auto run = Burn({"/Console", "/Project:" + work / "kept.ini", "/Operation:epv"});
    EXPECT_EQ(run.status, 0) << run.out;
    ExpectInOrder(run.out, {"Information: Find the file on \"" +
                                work / "kept.ini.images/TempAPROM.obj" + "\" \r\n",
                            "Information: All Process Success..."});
    // The chip holds the first job's image (not the object file's bytes).
    auto flash = Dump("flash");
    EXPECT_TRUE(std::equal(first.begin(), first.end(), flash.begin()));
}

TEST_F(IcpConsole, AnImageExactlyAsLargeAsTheChipIsAccepted) {
    AttachDongle("mass");
    std::string obj = MakeObj("U812H313", Pattern(kChipSize, 1));
    auto r = Burn({"/Console", "/Operation:pv", "/FlashFile:" + obj});
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST_F(IcpConsole, ABinImageIsNotAnObjectFile) {
    AttachDongle("mass");
    WriteBytes(work / "flash.bin", Pattern(4096, 2));
    auto r = Burn({"/Console", "/Operation:epv", "/FlashFile:" + (work / "flash.bin")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: Can't find chip item name from object... \r\n"),
              std::string::npos);
    EXPECT_TRUE(AllErased(Dump("flash")));
}

// An image file that names no chip item: the line after the specified one
// says why (not an object file, and why not; or the body name no chip item
// matches, with where the chip items are listed).
struct NoChipItemRow {
    const char* name;
    const char* fileName;
    std::string content;             // the file's bytes, unless an object file is made
    const char* objBody;             // make an object file for this body name instead
    std::vector<std::string> lines;  // after "Can't find chip item name...", FILE for the path
};

void PrintTo(const NoChipItemRow& row, std::ostream* os) {
    *os << row.name;
}

class IcpConsoleNoChipItem : public IcpConsole,
                             public ::testing::WithParamInterface<NoChipItemRow> {};

TEST_P(IcpConsoleNoChipItem, SaysWhyTheFileNamesNoChip) {
    AttachDongle("mass");
    const auto& row = GetParam();
    std::string file = work / row.fileName;
    if (row.objBody)
        file = MakeObj(row.objBody, Pattern(1000, 9), row.fileName);
    else
        test::WriteFile(file, row.content);
    auto r = Burn({"/Console", "/Operation:epv", "/FlashFile:" + file});
    EXPECT_EQ(r.status, 1);
    std::vector<std::string> lines{"Error: Can't find chip item name from object... \r\n"};
    for (std::string line : row.lines) {
        if (const size_t at = line.find("FILE"); at != std::string::npos)
            line.replace(at, 4, file);
        lines.push_back(line);
    }
    lines.push_back("Information: Terminated to do operation... \r\n");
    test::ExpectInOrder(r.out, lines);
    EXPECT_TRUE(AllErased(Dump("flash")));
}

INSTANTIATE_TEST_SUITE_P(
    Files, IcpConsoleNoChipItem,
    ::testing::Values(
        NoChipItemRow{"TextFile",
                      "notes.obj",
                      "U812H313 job, see the wiki\n",
                      nullptr,
                      {"Error: \"FILE\" is not an object file: it is 27 bytes long, shorter than "
                       "the 256-byte header of an object file. \r\n"}},
        NoChipItemRow{"EmptyFile",
                      "empty.obj",
                      "",
                      nullptr,
                      {"Error: \"FILE\" is not an object file: it is empty. \r\n"}},
        NoChipItemRow{"RawImage",
                      "flash.bin",
                      std::string(4096, '\x5A'),
                      nullptr,
                      {"Error: \"FILE\" is not an object file: it has no object header "
                       "signature (\"QZ\" at its start), so it is a raw image (.bin) or another "
                       "kind of file. \r\n"}},
        NoChipItemRow{"UnknownChipItem",
                      "other.obj",
                      "",
                      "NOSUCHCHIP",
                      {"Error: The object file \"FILE\" is made for \"NOSUCHCHIP\", which is no "
                       "chip item of this writer mode. \r\n",
                       "Information: /Console /ListChips lists the chip items of this writer "
                       "mode. \r\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IcpConsole, ProgrammingWithoutEraseShowsUpInVerify) {
    AttachDongle("mass");
    std::string first = MakeObj("U812H313", Pattern(20000, 1), "first.obj");
    ASSERT_EQ(Burn({"/Console", "/Operation:epv", "/FlashFile:" + first}).status, 0);
    std::string second = MakeObj("U812H313", Pattern(20000, 2), "second.obj");
    auto r = Burn({"/Console", "/Operation:pv", "/FlashFile:" + second});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: Flash Verifying Fail, Address:0x0, Size:0x4000 \r\n"),
              std::string::npos)
        << r.out;
}

// A failed verify says what the chip held: the first differing address with
// the bytes expected and found, and how many bytes of the block differ. A
// bit flipped on every read (the chip was programmed right) lands in the
// middle of the first block.
TEST_F(IcpConsole, AFailedVerifyNamesTheFirstDifferenceAndCountsTheBytes) {
    AttachDongle("mass");
    const auto image = Pattern(40000, 4);
    std::string obj = MakeObj("U812H313", image);
    ASSERT_EQ(Burn({"/Console", "/Operation:ep", "/FlashFile:" + obj}).status, 0);
    Sim({bench(), "fault", "icp0", "corrupt"});
    auto r = Burn({"/Console", "/Operation:v", "/FlashFile:" + obj});
    EXPECT_EQ(r.status, 1);
    ExpectInOrder(r.out, {"Error: Flash Verifying Fail, Address:0x0, Size:0x4000 \r\n",
                          StrFormat("Error: First difference at address 0x2000: expected 0x%02X, "
                                    "found 0x%02X; 1 of the 16384 bytes of this block differ. \r\n",
                                    image[0x2000], image[0x2000] ^ 1),
                          "Information: Terminated to do operation... \r\n"});
}

// A read that fails during verify: when the dongle no longer answers at all,
// or let the read run out its time limit, the line after "UploadICP Fail,
// ..." says so; a dongle that only refused that one read still answers, and
// no such line follows. The first verify
// read is the request after those of a run that only programs (its last
// request, the configuration word, comes after the verify).
TEST_F(IcpConsole, AWriterLostDuringVerifyIsToldApartFromOneRefusedRead) {
    AttachDongle("mass");
    std::string obj = MakeObj("U812H313", Pattern(40000, 6));
    const uint32_t programOnly = RequestsOf({"/Console", "/Operation:p", "/FlashFile:" + obj});
    struct Row {
        const char* name;
        std::vector<std::string> fault;
        bool stoppedAnswering;
    } rows[] = {
        {"disconnected", {"disconnect", std::to_string(programOnly - 1)}, true},
        {"one busy answer", {"busy", "1", "--after", std::to_string(programOnly - 1)}, false},
        // A read that ran out its time limit: the drive is not asked again
        // (that would wait as long once more), even though this one would
        // have answered.
        {"timed out", {"freeze", "1", "--after", std::to_string(programOnly - 1)}, true},
    };
    const std::string lost = "Error: The writer stopped answering (disconnected or reset). \r\n";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Sim({bench(), "fault", "icp0", "clear"});
        std::vector<std::string> args{bench(), "fault", "icp0"};
        args.insert(args.end(), row.fault.begin(), row.fault.end());
        Sim(args);
        auto r = Burn({"/Console", "/Operation:pv", "/FlashFile:" + obj});
        EXPECT_EQ(r.status, 1);
        ExpectInOrder(r.out, {"Information: Flash Verifying... \r\n",
                              "Error: UploadICP Fail, Address:0x0, Size:0x4000 \r\n"});
        EXPECT_EQ(r.out.find(lost) != std::string::npos, row.stoppedAnswering) << r.out;
    }
}

TEST_F(IcpConsole, ADeviceThatVanishesMidProgrammingFailsTheStep) {
    AttachDongle("mass");
    std::string obj = MakeObj("U812H313", Pattern(kChipSize, 5));
    // Let the detection, the checks and the erase through; the dongle then
    // disappears during programming.
    Sim({bench(), "fault", "icp0", "disconnect", "14"});
    auto r = Burn({"/Console", "/Operation:epv", "/FlashFile:" + obj});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Information: Flash Programming... \r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error: DownloadICP Fail Address:0x"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("All Process Success"), std::string::npos);
    EXPECT_NE(r.out.find("Information: Terminated to do operation... \r\n"), std::string::npos);
}

TEST_F(IcpConsole, StoreMiddleDataWritesWhatWasSent) {
    station.UsePlainSettings(1, "Store=1");
    AttachDongle("mass");
    auto image = Pattern(40000, 7);
    std::string obj = MakeObj("U812H313", image);
    auto r = Burn({"/Console", "/Operation:epv", "/FlashFile:" + obj});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadBytes(tmp / "StoreData/Temp_OnlineICPFlash.bin"), image);
    EXPECT_EQ(ReadBytes(tmp / "StoreData/Temp_OnlineICPCfg.bin"),
              (std::vector<uint8_t>{0x7E, 0xFF, 0xFF, 0xFF}));
}

TEST_F(IcpConsole, ARefusedStoreFolderStopsAMiddleDataRunBeforeTheChip) {
    station.UsePlainSettings(1, "Store=1");
    AttachDongle("mass");
    std::string obj = MakeObj("U812H313", Pattern(40000, 8));
    std::filesystem::create_directory(work / "elsewhere");
    std::filesystem::create_directory_symlink(work / "elsewhere", tmp / "StoreData");
    auto r = Burn({"/Console", "/Operation:epv", "/FlashFile:" + obj});
    EXPECT_EQ(r.status, 1) << r.out;
    ExpectInOrder(r.out,
                  {"Information: Start to do operation... \r\n",
                   "Error: Cannot use the folder " + tmp / "StoreData" + ": it is a link \r\n",
                   "Information: Terminated to do operation... \r\n"});
    EXPECT_EQ(r.out.find("Erase Whole Chip"), std::string::npos) << r.out;
    EXPECT_TRUE(std::filesystem::is_empty(work / "elsewhere"));
}

// Both interrupt channels and another user's section in one test: they
// share the section's fixed name.
TEST_F(IcpConsole, AnExternalInterruptStopsTheRun) {
    AttachDongle("mass");
    std::string obj = MakeObj("U812H313", Pattern(kChipSize, 4));
    struct Channel {
        const char* name;
        std::vector<std::string> command;
    } channels[] = {
        {"shared memory", {"set"}},
        {"interrupt file", {"file", "set", station / "KaInterrupt.ini"}},
    };
    for (const auto& channel : channels) {
        SCOPED_TRACE(channel.name);
        RunResult run;
        std::atomic<bool> done{false};
        // Real pauses: the run waits a second after its checks, which leaves
        // the watchers time to see the request before the data moves.
        std::thread burn([&] {
            run = Burn({"/Console", "/Operation:epv", "/FlashFile:" + obj, "/EnableInterrupt"},
                       {{"BURNWRIGHT_TIME_SCALE", "1"}});
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < deadline) {
            auto r = RunProgram(test::BinPath("burnwright-interrupt"), channel.command);
            if (r.status == 0)
                break;  // the run is watching and has the request
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        burn.join();
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_NE(run.out.find("Error: Exist external interrupt \r\n"), std::string::npos)
            << run.out;
        RunProgram(test::BinPath("burnwright-interrupt"), {"clear"});
    }

    // A section of that name made by another user, who keeps asking for an
    // interrupt all through the run: the run says it goes on without the
    // section, and cannot be stopped through it.
    SCOPED_TRACE("another user's section");
    if (::geteuid() != 0)
        GTEST_SKIP() << "playing another user needs root";
    const char* kName = "Global\\BurnwrightSharedMemory";
    platform::SharedMemorySection::Remove(kName);
    platform::SharedMemorySection foreign;
    ASSERT_TRUE(foreign.Create(kName, 273));
    std::memcpy(foreign.data(), "sharedmemory", 12);
    ASSERT_EQ(::chown("/dev/shm/BurnwrightSharedMemory", test::kAnotherUser, test::kAnotherUser),
              0);
    ASSERT_EQ(::chmod("/dev/shm/BurnwrightSharedMemory", 0666), 0);
    std::atomic<bool> stop{false};
    std::thread owner([&] {
        while (!stop) {
            std::atomic_ref<uint8_t>(foreign.data()[17]).store(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    RunResult run = Burn({"/Console", "/Operation:epv", "/FlashFile:" + obj, "/EnableInterrupt"},
                         {{"BURNWRIGHT_TIME_SCALE", "1"}});
    stop = true;
    owner.join();
    platform::SharedMemorySection::Remove(kName);
    EXPECT_EQ(run.status, 0) << run.out;
    ExpectInOrder(run.out,
                  {"Warning: The shared memory \"Global\\BurnwrightSharedMemory\" belongs to "
                   "another user; this run goes on without the shared-memory interrupt "
                   "(the interrupt file still works). \r\n",
                   "Information: All Process Success..."});
    EXPECT_EQ(run.out.find("Exist external interrupt"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace bw
