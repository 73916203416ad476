// The simulated UZW speech chip behind the ICP dongle, driven by the
// product's own command class on both transports: frames with a wrong check
// byte are refused, writes leave the chip busy, partial writes keep the rest
// of their page only when it was backed up, and the checksum covers what was
// written.
#include <gtest/gtest.h>

#include <algorithm>

#include "SimFixture.h"
#include "platform/Clock.h"
#include "writers/icp/SpeechFrames.h"
#include "writers/icp/U812OnlineICPCmd.h"

namespace bw::sim::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test runs once per transport, with a speech-chip ICP dongle reached through a command
// object opened in SetUp.
class SpeechChipTest : public BenchTest, public ::testing::WithParamInterface<Transport> {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        // The clock scale is a static setting, so TearDown puts it back to 1 for later tests.
        platform::Clock::SetScale(0);
        AttachRequest r;
        r.kind = DeviceKind::IcpDongle;
        r.transport = GetParam();
        r.speechChip = true;
        name_ = Attach(r);
        // The command methods below report success as 1, as OpenDevice does here.
        cmd_ = std::make_unique<CU812OnlineICPCmd>(bench_->buses(), false, nullptr, "", "");
        ASSERT_EQ(cmd_->OpenDevice(), 1u);
    }
    void TearDown() override {
        cmd_.reset();
        platform::Clock::SetScale(1);
    }
    Bytes Resource() {
        std::string why;
        EXPECT_TRUE(bench_->Dump(name_, "resource", dir_ / "dump.bin", &why)) << why;
        return bw::test::ReadBytes(dir_ / "dump.bin");
    }
    void LoadResource(const Bytes& bytes) {
        bw::test::WriteBytes(dir_ / "load.bin", bytes);
        std::string why;
        // The dongle is closed while the bench loads the resource and reopened after.
        cmd_->CloseDevice();
        ASSERT_TRUE(bench_->Load(name_, "resource", dir_ / "load.bin", &why)) << why;
        ASSERT_EQ(cmd_->OpenDevice(), 1u);
    }
    uint8_t Answer(const Bytes& frame) {
        uint8_t reply = 0;
        // The call must return 1; 0xA5 in the one-byte reply marks a taken frame.
        EXPECT_EQ(
            cmd_->RunUZWCmdTwoWire(frame.data(), static_cast<uint32_t>(frame.size()), &reply, 1),
            1u);
        return reply;
    }

    std::string name_;
    std::unique_ptr<CU812OnlineICPCmd> cmd_;
};

TEST_P(SpeechChipTest, AFrameWithAWrongCheckByteIsNotTaken) {
    // Each pair differs only in its last byte: D7 28 and 7F 01 00 7F are taken, D7 29 and 7F 01 00
    // 7E are not.
    EXPECT_EQ(Answer({0xD7, 0x28}), 0xA5);
    EXPECT_NE(Answer({0xD7, 0x29}), 0xA5);
    EXPECT_NE(Answer({0x7F, 0x01, 0x00, 0x7E}), 0xA5);
    EXPECT_EQ(Answer({0x7F, 0x01, 0x00, 0x7F}), 0xA5);
    // Page writes outside a write start or partial start are not taken either.
    EXPECT_EQ(cmd_->ISPWriteEnd(), 1u);
    const Bytes page(512, 0x42);
    EXPECT_EQ(cmd_->ISPWritePage(0x1000, page.data()), CU812OnlineICPCmd::kSpeechNotAccepted);
}

TEST_P(SpeechChipTest, PartialWritesKeepTheirPageOnlyWhenBackedUp) {
    Bytes background(0x40000);
    // i * 7 + 3 cut to a byte, so any byte erased or moved shows in the final comparison.
    for (size_t i = 0; i < background.size(); ++i)
        background[i] = static_cast<uint8_t>(i * 7 + 3);
    LoadResource(background);
    const Bytes data{1, 2, 3, 4, 5};
    ASSERT_EQ(cmd_->ISPWritePartialStart(), 1u);
    // 0x1010..0x1014 backed up first; 0x2010.. without.
    ASSERT_EQ(cmd_->ISPWritePartialBackup(0x1010), 1u);
    ASSERT_EQ(cmd_->ISPWritePartial(0x1010, data.data(), 5), 1u);
    ASSERT_EQ(cmd_->ISPWritePartial(0x2010, data.data(), 5), 1u);
    uint8_t back[5] = {};
    ASSERT_EQ(cmd_->ISPReadPartial(0x2010, back, 5), 1u);
    EXPECT_EQ(Bytes(back, back + 5), data);
    ASSERT_EQ(cmd_->ISPWriteEnd(), 1u);
    // The sum of what was written: twice 1 + 2 + 3 + 4 + 5.
    EXPECT_EQ(cmd_->ISPChecksum(0x00, 30), 1u);
    EXPECT_EQ(cmd_->ISPChecksum(0x00, 31), CU812OnlineICPCmd::kSpeechChecksum);

    Bytes expected = background;
    std::copy(data.begin(), data.end(), expected.begin() + 0x1010);
    // The 0x200-byte page 0x2000..0x21FF ends up 0xFF apart from the five written bytes; the page
    // at 0x1000 keeps its background.
    std::fill(expected.begin() + 0x2000, expected.begin() + 0x2200, 0xFF);
    std::copy(data.begin(), data.end(), expected.begin() + 0x2010);
    EXPECT_EQ(Resource(), expected);
}

TEST_P(SpeechChipTest, AWriteLeavesTheChipBusyForAPoll) {
    Bytes page(512);
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(cmd_->ISPWriteStart(0x12345678, 0x8953405F), 1u);
    ASSERT_EQ(cmd_->ISPWritePage(0x0200, page.data()), 1u);
    uint8_t status = 0;
    // The mass-storage transport reads 0xC0 first, then 0x40; on HID the first poll already reads
    // 0x40.
    if (GetParam() == Transport::Mass) {
        // Nothing waited after the write on this transport.
        ASSERT_EQ(cmd_->ISPReadStatus(status), 1u);
        EXPECT_EQ(status, 0xC0);
    }
    ASSERT_EQ(cmd_->ISPReadStatus(status), 1u);
    EXPECT_EQ(status, 0x40);
    Bytes back(512);
    ASSERT_EQ(cmd_->ISPReadPage(0x0200, back.data()), 1u);
    EXPECT_EQ(back, page);
    EXPECT_EQ(cmd_->ISPWriteEnd(), 1u);
    CU812OnlineICPCmd::SpeechArea user;
    ASSERT_EQ(cmd_->ISPGetUserSpaceInformation(user), 1u);
    EXPECT_EQ(user.address, 0x40000u);
    EXPECT_EQ(user.space, 0x1000u);
    ASSERT_EQ(cmd_->ISPReadResourceIndex(1), 1u);
    CU812OnlineICPCmd::SpeechArea res;
    ASSERT_EQ(cmd_->ISPReadResourceInformation(res), 1u);
    // The figures add up: 0x3100 lies 0x100 below the page boundary 0x3200, and 0x100 + 9 × 0x200
    // + 0x80 = 0x1380.
    EXPECT_EQ(res.address, 0x3100u);
    EXPECT_EQ(res.space, 0x1380u);
    EXPECT_EQ(res.firstPageBytes, 0x100u);
    EXPECT_EQ(res.pageCount, 9u);
    EXPECT_EQ(res.lastPageBytes, 0x80u);
    EXPECT_EQ(cmd_->ISPReadResourceIndex(40), CU812OnlineICPCmd::kSpeechNotAccepted);
}

INSTANTIATE_TEST_SUITE_P(Transports, SpeechChipTest,
                         ::testing::Values(Transport::Mass, Transport::Hid), [](const auto& info) {
                             return std::string(info.param == Transport::Mass ? "mass" : "hid");
                         });

}  // namespace
}  // namespace bw::sim::test
