// What a production line relies on in an ICP run: images are checked before
// the chip is erased, the exit status says whether everything asked for was
// done, a stop signal ends the run cleanly, and /SetReset reaches the probe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/ObjFile.h"
#include "e2e/IcpBench.h"
#include "platform/ByteOrder.h"

namespace bw {
namespace {

using namespace test;

// ---- damaged object files: refused before the erase ----

struct DamageRow {
    const char* name;
    // Turns a good object file into a damaged one.
    void (*damage)(std::vector<uint8_t>& file);
    const char* stepText;  // the step's own refusal
    const char* reason;    // part of the Error line that says which check failed
};
// The case by its name in the test log.
void PrintTo(const DamageRow& row, std::ostream* os) {
    *os << row.name;
}


void FlipImageByte(std::vector<uint8_t>& f) {
    f[kObjHeaderLength + 1000] ^= 0x01;
}
void FlipTrailerByte(std::vector<uint8_t>& f) {
    f[f.size() - kObjTailLength + 8] ^= 0x40;
}
void Truncate(std::vector<uint8_t>& f) {
    f.resize(f.size() - 100);
}
void LengthPastTheEnd(std::vector<uint8_t>& f) {
    StoreLE32(f.data() + kObjImageLengthOffset, LoadLE32(f.data() + kObjImageLengthOffset) + 4096);
}

class DamagedObject : public IcpConsole, public ::testing::WithParamInterface<DamageRow> {};

TEST_P(DamagedObject, IsRefusedBeforeTheChipIsTouched) {
    AttachDongle("mass");
    // A chip that already holds a good image must keep it.
    auto good = Pattern(30000, 4);
    std::string first = MakeObj("U812H313", good, "good.obj");
    ASSERT_EQ(Burn({"/Console", "/Operation:epv", "/FlashFile:" + first}).status, 0);
    auto before = Dump("flash");

    std::string obj = MakeObj("U812H313", Pattern(30000, 9), "damaged.obj");
    auto bytes = ReadBytes(obj);
    GetParam().damage(bytes);
    WriteBytes(obj, bytes);
    auto r = Burn({"/Console", "/Operation:epv", "/FlashFile:" + obj});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(std::string("Error: ") + GetParam().stepText + " \r\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(GetParam().reason), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Erase Whole Chip"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("All Process Success"), std::string::npos);
    EXPECT_EQ(Dump("flash"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedObject,
    ::testing::Values(DamageRow{"ChangedImageByte", FlipImageByte, "Load Flash Pure Data Fail!!!",
                                "trailer check 0x"},
                      DamageRow{"ChangedTrailerByte", FlipTrailerByte,
                                "Load Flash Pure Data Fail!!!", "trailer check 0x"},
                      DamageRow{"Truncated", Truncate, "Load Flash Pure Data Fail!!!",
                                "reaches beyond the file"},
                      DamageRow{"LengthFieldPastTheEnd", LengthPastTheEnd,
                                "Load Flash Pure Data Fail!!!", "reaches beyond the file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IcpConsole, AnObjectForAnotherChipLeavesTheChipAsItWas) {
    AttachDongle("mass");
    std::string first = MakeObj("U812H313", Pattern(30000, 4), "good.obj");
    ASSERT_EQ(Burn({"/Console", "/Operation:epv", "/FlashFile:" + first}).status, 0);
    auto before = Dump("flash");
    std::string other = MakeObj("U812K404", Pattern(30000, 6), "other.obj");
    auto r = Burn({"/Console", "/Operation:epv", "/FlashFile:" + other});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Error: Forbidden: You are downloading a U812K404 obj file"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Dump("flash"), before);
}

TEST_F(IcpConsole, AnUnreadableFlashFileSaysSo) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    AttachDongle("mass");
    std::string obj = MakeObj("U812H313", Pattern(1000, 1));
    ASSERT_EQ(::chmod(obj.c_str(), 0), 0);
    auto r = Burn({"/Console", "/Operation:epv", "/FlashFile:" + obj});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("cannot be read: Permission denied"), std::string::npos) << r.out;
}

// ---- command lines: refused before the device is touched, or told truly ----

struct CommandRow {
    const char* name;
    // "$OBJ" stands for a good object file, "$DATA" for the path of a data file
    std::vector<std::string> args;
    int status;
    const char* line;  // a line the run must print
};
// The case by its name in the test log.
void PrintTo(const CommandRow& row, std::ostream* os) {
    *os << row.name;
}


class IcpCommandLine : public IcpConsole, public ::testing::WithParamInterface<CommandRow> {};

TEST_P(IcpCommandLine, HasItsExitStatusAndLeavesTheChipAlone) {
    AttachDongle("mass");
    std::string obj = MakeObj("U812H313", Pattern(20000, 3));
    WriteBytes(work / "data.bin", Pattern(4096, 8));
    std::vector<std::string> args{"/Console"};
    for (std::string a : GetParam().args) {
        if (a == "$OBJ")
            a = "/FlashFile:" + obj;
        if (auto at = a.find("$DATA"); at != std::string::npos)
            a.replace(at, 5, work / "data.bin");
        args.push_back(a);
    }
    auto r = Burn(args);
    EXPECT_EQ(r.status, GetParam().status) << r.out;
    EXPECT_NE(r.out.find(GetParam().line), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Erase Whole Chip"), std::string::npos) << r.out;
    EXPECT_TRUE(AllErased(Dump("flash")));
    for (const char* storage : {"spi1", "spi2"})
        EXPECT_TRUE(AllErased(Dump(storage))) << storage;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, IcpCommandLine,
    ::testing::Values(
        CommandRow{"ProgramWithoutAFile",
                   {"/Operation:epv"},
                   2,
                   "Error: /Operation asks to program or verify, but no image file is given"},
        CommandRow{"VerifyWithoutAFile", {"/Operation:v"}, 2, "no image file is given"},
        CommandRow{"EraseWithNoChipSelected",
                   {"/Operation:e"},
                   2,
                   "Error: /Operation asks to erase, but no chip is selected"},
        CommandRow{"UpperCaseLetters",
                   {"/Operation:EPV", "$OBJ"},
                   2,
                   "Error: /Operation names none of the letters e (erase), p (program) and v"},
        CommandRow{"NoLetterAtAll", {"/Operation:x", "$OBJ"}, 2, "nothing would be done"},
        // Two operations: the one the dispatch order would drop is named.
        CommandRow{"DeviceBesideAnOperation",
                   {"/Device:U812H313", "/Operation:epv", "$OBJ"},
                   2,
                   "Error: /Operation would be ignored: the connection check (/Device) does not "
                   "use it."},
        CommandRow{"OfflineFileBesideAnOnlineFlashFile",
                   {"/Operation:pv", "/OfflineExternalFlash:$DATA", "$OBJ"},
                   2,
                   "Error: /FlashFile would be ignored: the offline operation (/Operation with "
                   "/OfflineInternalFlash or /OfflineExternalFlash) does not use it."},
        CommandRow{"FirmwareCheckBesideAnOperation",
                   {"/CheckFWVer:U812H313", "/Operation:epv", "$OBJ"},
                   2,
                   "Error: /CheckFWVer would be ignored: the operation (/Operation) does not use "
                   "it."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IcpConsole, AnOperationWithoutLettersAndWithoutFilesRunsNothingAndSucceeds) {
    AttachDongle("mass");
    auto r = Burn({"/Console", "/Operation:x"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Error:"), std::string::npos) << r.out;
}

TEST_F(IcpConsole, ADroppedSpiFlashFileFailsTheRunAfterTheRest) {
    AttachDongle("mass");
    auto image = Pattern(20000, 3);
    std::string obj = MakeObj("U812H313", image);
    WriteBytes(work / "spi.bin", Pattern(4096, 1));
    auto r = Burn(
        {"/Console", "/Operation:epv", "/FlashFile:" + obj, "/SPIFlashFile:" + (work / "spi.bin")});
    EXPECT_EQ(r.status, 1) << r.out;
    ExpectInOrder(
        r.out, {"Error: Can't support program SPIFlash on ", "Information: All Process Success...",
                "Error: The SPI flash file \"" + (work / "spi.bin") + "\" was not written. \r\n",
                "Information: Terminated to do operation... \r\n"});
    auto flash = Dump("flash");
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

// ---- a refused identity query is told as such ----

TEST_F(IcpConsole, ABusyOrRefusingDongleIsNotTakenForAnUnknownChip) {
    AttachDongle("mass");
    std::string obj = MakeObj("U812H313", Pattern(1000, 1));
    for (const char* fault : {"busy", "status"}) {
        SCOPED_TRACE(fault);
        // Detection and the CID pass; the PDID query is refused.
        Sim({bench(), "fault", "icp0", fault, "50"});
        auto r = Burn({"/Console", "/Operation:epv", "/FlashFile:" + obj});
        Sim({bench(), "fault", "icp0", "clear"});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out.find("Cannot recognize series"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Error: The dongle did not answer the identity query (SCSI status"),
                  std::string::npos)
            << r.out;
        EXPECT_TRUE(AllErased(Dump("flash")));
    }
}

// ---- a stop signal ends the run between blocks ----

TEST_F(IcpConsole, SigintDuringProgrammingEndsTheRunCleanly) {
    AttachDongle("mass");
    std::string obj = MakeObj("U812H313", Pattern(kChipSize, 6));
    std::atomic<bool> sent{false};
    // With the real pauses, the bench is held still (its lock) during the
    // pause before programming; once the run has announced programming and
    // waits for the bench, it is signalled and let go: so the signal is seen
    // mid-programming, however slowly this test reads the output.
    int lockFd = -1;
    auto watch = [&](int pid, const std::string& out) {
        if (lockFd < 0 && !sent && out.find("Blank Check Success!!!") != std::string::npos) {
            lockFd = ::open((bench() + "/bench.lock").c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(lockFd, 0);
            ASSERT_EQ(::flock(lockFd, LOCK_EX), 0);
        }
        if (lockFd >= 0 && out.find("Flash Programming...") != std::string::npos) {
            sent = true;
            ::kill(pid, SIGINT);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::close(lockFd);
            lockFd = -1;
        }
    };
    auto r = RunProgramWatching(
        station.exe(), {"/Console", "/Operation:epv", "/FlashFile:" + obj}, watch,
        {{"BURNWRIGHT_SIM", bench()}, {"BURNWRIGHT_TIME_SCALE", "1"}, {"TMPDIR", tmp.path()}},
        station.folder());
    if (lockFd >= 0)
        ::close(lockFd);
    ASSERT_TRUE(sent.load()) << r.out;
    EXPECT_EQ(r.status, 130) << r.out << r.err;
    EXPECT_NE(r.out.find("Error: Exist external interrupt \r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Error: Stopped by SIGINT (Ctrl-C). \r\n"), std::string::npos) << r.out;
    // Within one block of the signal: the programming got no further than that.
    std::string programming = r.out.substr(r.out.find("Flash Programming..."));
    EXPECT_EQ(programming.find("Progress: 50 %"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Flash Programming Success"), std::string::npos) << r.out;

    // Nothing is left behind: the next run has the writer at once.
    auto again = Burn({"/Console", "/Operation:epv", "/FlashFile:" + obj});
    EXPECT_EQ(again.status, 0) << again.out;
}

// ---- /SetReset reaches the ICE library's device probe ----

TEST_F(IcpConsole, SetResetResetsTheTargetThroughTheIceProbe) {
    Sim({bench(), "attach", "ice-dongle", "--cid", kCid, "--pdid", kPdid});
    auto resets = [&] {
        std::string ini = ReadFile(bench() + "/bench.ini");
        auto at = ini.find("resets=");
        return at == std::string::npos ? 0 : std::stoi(ini.substr(at + 7));
    };
    ASSERT_EQ(Burn({"/Console", "/Device:U812H313"}).status, 0);
    EXPECT_EQ(resets(), 0);
    auto r = Burn({"/Console", "/Device:U812H313", "/SetReset:1"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(resets(), 1);
}

}  // namespace
}  // namespace bw
