// Console offline runs of the ICP writer: the real executable fills the
// simulated dongle's two SPI flashes, and the dongle's offline button then
// programs the chip on its board from them, so the image is proven by the
// chip it programs, not only by its bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/IcpBench.h"
#include "platform/FileLock.h"

namespace bw {
namespace {

using namespace test;

constexpr size_t kImageSize = 0x120000;

class IcpOffline : public IcpConsole {
protected:
    RunResult Press() {
        return RunProgram(test::BinPath("burnwright-sim"), {bench(), "press", "icp0"});
    }
    std::string DataFile(const std::vector<uint8_t>& data) {
        WriteBytes(work / "data.bin", data);
        return work / "data.bin";
    }
};

class IcpOfflineTransport : public IcpOffline, public ::testing::WithParamInterface<std::string> {};

TEST_P(IcpOfflineTransport, FillsTheWriterWhichThenProgramsTwoChipsAndRefusesTheThird) {
    AttachDongle(GetParam());
    auto image = Pattern(70001, 5);  // odd-sized
    std::string obj = MakeObj("U812H313", image);
    auto data = Pattern(40000, 9);
    auto r = Burn({"/Console", "/OfflineInternalFlash:" + obj,
                   "/OfflineExternalFlash:" + DataFile(data), "/SetLimitCount:2", "/Operation:pv"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ExpectInOrder(r.out, {
                             "Information: Start to do offline operation... \r\n",
                             "Information: Find chip item name U812H313 from object... \r\n",
                             "Information: SPIFlash Programming... \r\n",
                             "Information: SPIFlash Programming Success!!! \r\n",
                             "Information: SPIFlash Verifying Success!!! \r\n",
                             "Information: Process SPI-Flash2 Success!!! \r\n",
                             "Information: SPIFlash 2 Programming \r\n",
                             "Information: Flash Data Programming \r\n",
                             "Information: Reserved Data Programming \r\n",
                             "Information: Information Block Programming \r\n",
                             "Progress: 100 % \r\n",
                             "Information: SPIFlash 2 Programming Success!!! \r\n",
                             "Information: SPIFlash 2 Verifying \r\n",
                             "Information: Flash Data Verifying \r\n",
                             "Information: Reserve Data Verifying \r\n",
                             "Information: Information Block Verifying \r\n",
                             "Information: SPIFlash 2 Verifying Success!!! \r\n",
                             "Information: All Process Success...",
                             "Information: Terminated to do offline operation... \r\n",
                         });
    EXPECT_EQ(r.out.find("Error:"), std::string::npos);
    EXPECT_EQ(r.out.find("Use ICP Interface"), std::string::npos);  // no interface detection
    EXPECT_EQ(Listed("reset"), "1");

    auto spi1 = Dump("spi1");
    ASSERT_GE(spi1.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), spi1.begin()));
    EXPECT_TRUE(AllErased({spi1.begin() + data.size(), spi1.begin() + 0x100000}));
    auto spi2 = Dump("spi2");
    ASSERT_GE(spi2.size(), kImageSize);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), spi2.begin()));
    EXPECT_TRUE(AllErased({spi2.begin() + kImageSize, spi2.end()}));

    for (int press = 0; press < 2; ++press) {
        // A chip with something else on it: the press erases it first.
        WriteBytes(work / "junk.bin", std::vector<uint8_t>(0x1000, 0x00));
        Sim({bench(), "load", "icp0", "flash", work / "junk.bin"});
        auto p = Press();
        EXPECT_EQ(p.status, 0) << p.out << p.err;
        auto flash = Dump("flash");
        ASSERT_GE(flash.size(), image.size());
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin())) << press;
        EXPECT_TRUE(AllErased({flash.begin() + image.size(), flash.end()}));
        auto config = Dump("config");
        EXPECT_EQ(std::vector<uint8_t>(config.begin(), config.begin() + 4),
                  (std::vector<uint8_t>{0x7E, 0xFF, 0xFF, 0xFF}));
    }
    auto p = Press();
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find("the limit count is used up"), std::string::npos) << p.err;
}

INSTANTIATE_TEST_SUITE_P(Dongle, IcpOfflineTransport, ::testing::Values("mass", "hid"),
                         [](const auto& info) { return info.param; });

TEST_F(IcpOffline, VerifyOnlyComparesTheFirstSpiFlashAndNeverTouchesTheSecond) {
    AttachDongle("mass");
    auto data = Pattern(30000, 4);
    std::string file = DataFile(data);
    Sim({bench(), "load", "icp0", "spi1", file});
    // The object file names the chip (whose SPI flash the writer fills).
    std::string obj = MakeObj("U812H313", Pattern(100, 1));
    auto r = Burn({"/Console", "/OfflineInternalFlash:" + obj, "/OfflineExternalFlash:" + file,
                   "/Operation:v"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ExpectInOrder(r.out, {"Information: SPIFlash Verifying Success!!! \r\n",
                          "Information: All Process Success..."});
    EXPECT_EQ(r.out.find("SPIFlash 2"), std::string::npos) << r.out;
    EXPECT_TRUE(AllErased(Dump("spi2")));

    data[12345] ^= 0x10;
    WriteBytes(work / "other.bin", data);
    r = Burn({"/Console", "/OfflineInternalFlash:" + obj,
              "/OfflineExternalFlash:" + (work / "other.bin"), "/Operation:v"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Error: SPIFlash Verifying Fail!!! \r\n"), std::string::npos) << r.out;
}

TEST_F(IcpOffline, PressRefusesAnotherChipOrADamagedImage) {
    AttachDongle("hid");
    auto image = Pattern(5000, 2);
    std::string obj = MakeObj("U812H313", image);
    auto r = Burn({"/Console", "/OfflineInternalFlash:" + obj, "/Operation:p"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Press().status, 0);  // no limit: as often as wanted
    EXPECT_EQ(Press().status, 0);

    // One bit of the flash image changed: its checksum no longer matches.
    auto spi2 = Dump("spi2");
    spi2[100] ^= 0x01;
    WriteBytes(work / "spi2.bin", spi2);
    Sim({bench(), "load", "icp0", "spi2", work / "spi2.bin"});
    auto p = Press();
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find("checksum of the flash image"), std::string::npos) << p.err;

    // A limit whose copies disagree (one complement changed) is not trusted.
    r = Burn({"/Console", "/OfflineInternalFlash:" + obj, "/SetLimitCount:5", "/Operation:p"});
    ASSERT_EQ(r.status, 0) << r.out;
    spi2 = Dump("spi2");
    spi2[0x103004] ^= 0x01;
    WriteBytes(work / "spi2.bin", spi2);
    Sim({bench(), "load", "icp0", "spi2", work / "spi2.bin"});
    p = Press();
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find("the limit count copies do not agree"), std::string::npos) << p.err;

    // A board with another chip.
    ASSERT_EQ(Sim({bench(), "init"}).status, 0);
    Sim({bench(), "attach", "icp-dongle", "--transport", "mass", "--cid", kCid, "--pdid",
         "00A3131E"});
    r = Burn({"/Console", "/OfflineInternalFlash:" + obj, "/Operation:p"});
    ASSERT_EQ(r.status, 0) << r.out;
    p = Press();
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find("is not the image's ChipPID 0x00A3131F"), std::string::npos) << p.err;
    EXPECT_TRUE(AllErased(Dump("flash")));
}

TEST_F(IcpOffline, AnSpiFlashFileWithoutAChipIsRefusedWithoutTouchingTheWriter) {
    AttachDongle("mass");
    auto r =
        Burn({"/Console", "/OfflineExternalFlash:" + DataFile(Pattern(100, 1)), "/Operation:p"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Error: Can't support program SPIFlash on"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("All Process Success"), std::string::npos) << r.out;
    EXPECT_TRUE(AllErased(Dump("spi1")));
}

TEST_F(IcpOffline, RequestsThatCannotDoWhatTheyAskAreRefusedBeforeAnyDevice) {
    AttachDongle("mass");
    std::string obj = MakeObj("U812H313", Pattern(100, 1));
    struct Row {
        std::vector<std::string> args;
        const char* why;
    } rows[] = {
        {{"/Console", "/OfflineInternalFlash:" + obj, "/Operation:e"}, "has no erase of its own"},
        {{"/Console", "/OfflineInternalFlash:" + obj, "/Operation:v"},
         "no /OfflineExternalFlash file is given"},
        {{"/Console", "/OfflineInternalFlash:" + obj, "/SetLimitCount:4294967295", "/Operation:p"},
         "Limit Number Range 1 ~ 4294967294"},
    };
    for (const auto& row : rows) {
        auto r = Burn(row.args);
        EXPECT_EQ(r.status, 2) << row.why << r.out;
        EXPECT_NE(r.out.find(row.why), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("offline operation"), std::string::npos) << r.out;
    }
    EXPECT_TRUE(AllErased(Dump("spi2")));
    EXPECT_EQ(Listed("reset"), "1");
}

// An offline run on a dongle another run holds says so as every run does,
// and which writer it is, instead of a bare "Open Device Fail!!!".
TEST_F(IcpOffline, ADongleAnotherRunHoldsIsSaidSo) {
    AttachDongle("mass");
    std::string obj = MakeObj("U812H313", Pattern(7000, 3));
    platform::FileLock held;
    ASSERT_EQ(held.LockFile(bench() + "/icp0.lock"), platform::FileLock::Result::Locked);
    auto r = Burn({"/Console", "/OfflineInternalFlash:" + obj, "/Operation:pv"});
    EXPECT_EQ(r.status, 1);
    ExpectInOrder(r.out, {"Error: Already other process access \r\n",
                          "Information: Another run holds \"icp0\": wait until it ends, or "
                          "choose another writer with /Writer (/ListWriters lists them). \r\n",
                          "Information: Terminated to do offline operation... \r\n"});
    EXPECT_EQ(r.out.find("Open Device Fail"), std::string::npos) << r.out;
}

// A dongle that leaves the bus part-way through the second SPI flash: the
// request count of a whole run is measured first (the bench counts the
// requests a "disconnect" fault lets through), then the dongle is made to
// leave after half of them, and after all but the last two (the last write
// and the release of the reset line). Over mass storage, where one request is
// one block; the page's own tests inject faults at exact requests of both
// transports.
TEST_F(IcpOffline, ADongleLostDuringTheSecondSpiFlashEndsTheRunWithStatusOne) {
    AttachDongle("mass");
    std::string obj = MakeObj("U812H313", Pattern(70000, 3));
    const std::vector<std::string> args{"/Console", "/OfflineInternalFlash:" + obj, "/Operation:p"};
    const uint32_t plenty = 1000000;
    Sim({bench(), "fault", "icp0", "disconnect", std::to_string(plenty)});
    ASSERT_EQ(Burn(args).status, 0);
    const uint32_t total = plenty - static_cast<uint32_t>(std::stoul(Listed("fault.disconnect")));
    struct Row {
        uint32_t answered;
        const char* text;
    } rows[] = {
        {total / 2, "Error: Reserved Data Programming Fail!!! \r\n"},
        {total - 2, "Error: Information Block Programming Fail!!! \r\n"},
    };
    for (const auto& row : rows) {
        Sim({bench(), "fault", "icp0", "clear"});
        Sim({bench(), "fault", "icp0", "disconnect", std::to_string(row.answered)});
        auto r = Burn(args);
        EXPECT_EQ(r.status, 1) << row.answered << r.out;
        EXPECT_NE(r.out.find(row.text), std::string::npos) << total << " " << row.answered << r.out;
        EXPECT_EQ(r.out.find("All Process Success"), std::string::npos);
        EXPECT_EQ(Listed("reset"), "0");  // held: only a good run releases it
    }
}

}  // namespace
}  // namespace bw
