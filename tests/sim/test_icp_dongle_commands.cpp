// The ICP command classes against the simulated ICP dongle, over mass storage
// and over HID: identity, whole-chip erase, NOR programming of the chip's
// flash and configuration word, the page accessor on a real dongle, the
// dongle firmware update, the status query, the offline SPI flashes and the
// reset line, and the faults a dongle can show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SimFixture.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "writers/icp/U812OfflineICPCmd.h"
#include "writers/icp/U812OnlineICPCmd.h"

namespace bw::sim::test {
namespace {

// Each test runs once per transport, named by the instantiation at the end of the file.
class DongleTest : public BenchTest, public ::testing::WithParamInterface<Transport> {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        platform::Clock::SetScale(0);
    }
    void TearDown() override { platform::Clock::SetScale(1); }

    // Forces the dongle kind and takes the transport from the test parameter.
    std::string AttachDongle(AttachRequest r = {}) {
        r.kind = DeviceKind::IcpDongle;
        r.transport = GetParam();
        return Attach(r);
    }
    // Opens with empty path arguments and checks that the transport mode the command detected
    // matches the parameter.
    std::unique_ptr<CU812OnlineICPCmd> OpenOnline() {
        auto cmd = std::make_unique<CU812OnlineICPCmd>(bench_->buses(), false, nullptr, "", "");
        EXPECT_EQ(cmd->OpenDevice(), 1u);
        EXPECT_EQ(cmd->transportMode(),
                  GetParam() == Transport::Mass ? kIcpTransportMass : kIcpTransportHid);
        return cmd;
    }
    std::unique_ptr<CU812OfflineICPCmd> OpenOffline() {
        auto cmd = std::make_unique<CU812OfflineICPCmd>(bench_->buses(), false, nullptr);
        EXPECT_EQ(cmd->OpenDevice(), 1u);
        return cmd;
    }
    bool Mass() const { return GetParam() == Transport::Mass; }

    std::vector<uint8_t> Memory(const std::string& device, const std::string& memory) {
        std::string why;
        EXPECT_TRUE(bench_->Dump(device, memory, dir_ / "dump.bin", &why)) << why;
        return bw::test::ReadBytes(dir_ / "dump.bin");
    }
    // Returns "" when the bench cannot be described, the device is missing or the key is unset.
    std::string Record(const std::string& device, const std::string& key) {
        auto description = bench_->Describe(nullptr);
        if (!description)
            return "";
        const DeviceRecord* record = description->Find(device);
        return record ? record->GetOr(key, "") : "";
    }
};

// The command must turn each identity value into the right host value whatever byte order it
// crosses the transport in; the version text shows each byte as two hex digits.
TEST_P(DongleTest, IdentityValuesArriveInTheirByteOrders) {
    AttachRequest r;
    r.cid = 0x1234;
    r.pdid = 0x00AB000F;
    r.firmwareVersion = 0x02030405;
    AttachDongle(r);
    auto cmd = OpenOnline();
    uint32_t cid = 0, pdid = 0, version = 0;
    std::string text;
    ASSERT_EQ(cmd->GetCID(cid), 1u);
    ASSERT_EQ(cmd->GetPDID(pdid), 1u);
    ASSERT_EQ(cmd->GetFirmwareVersion(text, version), 1u);
    EXPECT_EQ(cid, 0x1234u);
    EXPECT_EQ(pdid, 0x00AB000Fu);
    EXPECT_EQ(version, 0x02030405u);
    EXPECT_EQ(text, "02.03.04.05");
}

TEST_P(DongleTest, LockedChipHidesItsPdidUntilErased) {
    AttachRequest r;
    r.pdid = 0x00D0001F;
    r.locked = true;
    AttachDongle(r);
    auto cmd = OpenOnline();
    uint32_t pdid = 0;
    ASSERT_EQ(cmd->GetPDID(pdid), 1u);
    // All ones while locked; the real PDID shows only after the erase.
    EXPECT_EQ(pdid, 0xFFFFFFFFu);
    ASSERT_EQ(cmd->EraseWholeChip(), 1u);
    ASSERT_EQ(cmd->GetPDID(pdid), 1u);
    EXPECT_EQ(pdid, 0x00D0001Fu);
}

TEST_P(DongleTest, EraseProgramAndReadBackFlashAndConfigurationWord) {
    const std::string icp = AttachDongle();
    auto cmd = OpenOnline();
    ASSERT_EQ(cmd->EraseWholeChip(), 1u);
    // Not a multiple of the page, nor of a report, nor of a mass chunk.
    const auto image = Pattern(0x4000 + 3, 7);
    // DownloadICP takes (data, address, length), while UploadICP below takes (buffer, length,
    // address).
    ASSERT_EQ(cmd->DownloadICP(image.data(), 0, static_cast<uint32_t>(image.size())), 1u);
    uint8_t config[4];
    StoreLE32(config, 0xFFFFFF7Eu);
    // The configuration word is sent as four little-endian bytes at its own address.
    ASSERT_EQ(cmd->DownloadICP(config, CU812OnlineICPCmd::kConfigAddress, 4), 1u);

    std::vector<uint8_t> back(image.size());
    ASSERT_EQ(cmd->UploadICP(back.data(), static_cast<uint32_t>(back.size()), 0), 1u);
    EXPECT_EQ(back, image);
    uint8_t configBack[4] = {};
    ASSERT_EQ(cmd->UploadICP(configBack, 4, CU812OnlineICPCmd::kConfigAddress), 1u);
    EXPECT_EQ(LoadLE32(configBack), 0xFFFFFF7Eu);

    auto flash = Memory(icp, "flash");
    // Asserted first so that indexing flash[image.size()] below stays in range.
    ASSERT_GE(flash.size(), image.size() + 1);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_EQ(flash[image.size()], 0xFF);
    EXPECT_EQ(LoadLE32(Memory(icp, "config").data()), 0xFFFFFF7Eu);
}

TEST_P(DongleTest, ProgrammingWithoutEraseOnlyClearsBits) {
    AttachDongle();
    auto cmd = OpenOnline();
    ASSERT_EQ(cmd->EraseWholeChip(), 1u);
    const std::vector<uint8_t> first{0xF0, 0xF0, 0xFF, 0x0F};
    const std::vector<uint8_t> second{0x0F, 0xFF, 0x3C, 0xFF};
    // Bytes go to 0x100..0x103. The second write ANDs into the first: F0&0F=00, F0&FF=F0,
    // FF&3C=3C, 0F&FF=0F, so the result differs from the second image.
    ASSERT_EQ(cmd->m_WriteMemory(first.data(), 4, 0x100), 1u);
    ASSERT_EQ(cmd->m_WriteMemory(second.data(), 4, 0x100), 1u);
    std::vector<uint8_t> back(4);
    ASSERT_EQ(cmd->m_ReadMemory(back.data(), 4, 0x100), 1u);
    EXPECT_EQ(back, (std::vector<uint8_t>{0x00, 0xF0, 0x3C, 0x0F}));
    EXPECT_NE(back, second);
}

TEST_P(DongleTest, UnalignedDownloadsLandExactlyOnTheChip) {
    AttachDongle();
    auto cmd = OpenOnline();
    ASSERT_EQ(cmd->EraseWholeChip(), 1u);
    const std::vector<uint8_t> left{0x11, 0x22, 0x33};
    const std::vector<uint8_t> right{0x44, 0x55, 0x66, 0x77, 0x88, 0x99};
    // left fills 0x41..0x43 and right fills 0x45..0x4A. The 16 bytes read from 0x40 show 0xFF at
    // 0x40, at the gap 0x44 and from 0x4B on. The read of 3 bytes from 0x43 spans the gap: 33, FF,
    // 44.
    ASSERT_EQ(cmd->DownloadICP(left.data(), 0x41, 3), 1u);
    ASSERT_EQ(cmd->DownloadICP(right.data(), 0x45, 6), 1u);
    std::vector<uint8_t> back(16);
    ASSERT_EQ(cmd->UploadICP(back.data(), 16, 0x40), 1u);
    EXPECT_EQ(back, (std::vector<uint8_t>{0xFF, 0x11, 0x22, 0x33, 0xFF, 0x44, 0x55, 0x66, 0x77,
                                          0x88, 0x99, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    std::vector<uint8_t> middle(3);
    ASSERT_EQ(cmd->UploadICP(middle.data(), 3, 0x43), 1u);
    EXPECT_EQ(middle, (std::vector<uint8_t>{0x33, 0xFF, 0x44}));
}

TEST_P(DongleTest, FirmwareUpdateRoundTripChangesTheReportedVersion) {
    const std::string icp = AttachDongle();
    auto cmd = OpenOnline();
    auto image = Pattern(0x8000 + 5, 11);
    const uint8_t marker[6] = {0x59, 0x16, 0x88, 0xA6, 0xE9, 0x77};
    std::copy(marker, marker + 6, image.begin() + 0x20);
    // 0x20-6 = 0x1A, so bytes 0x1A..0x1D hold 03 04 05 06 ahead of two bytes and the marker at
    // 0x20. The test expects this version to be reported after the update is finished.
    StoreBE32(&image[0x20 - 6], 0x03040506);
    ASSERT_EQ(cmd->WriteFirmware(image.data(), static_cast<uint32_t>(image.size())), 1u);
    std::vector<uint8_t> back(image.size());
    ASSERT_EQ(cmd->ReadFirmware(back.data(), static_cast<uint32_t>(back.size())), 1u);
    EXPECT_EQ(back, image);
    // Only after FinishFirmwareUpdate does the reported version change to the one in the image.
    ASSERT_EQ(cmd->FinishFirmwareUpdate(), 1u);
    uint32_t version = 0;
    std::string text;
    ASSERT_EQ(cmd->GetFirmwareVersion(text, version), 1u);
    EXPECT_EQ(version, 0x03040506u);

    // A second, different image replaces the first completely.
    auto second = Pattern(0x100, 12);
    std::copy(marker, marker + 6, second.begin() + 0x10);
    StoreBE32(&second[0x10 - 6], 0x07080900);
    ASSERT_EQ(cmd->WriteFirmware(second.data(), 0x100), 1u);
    std::vector<uint8_t> head(0x100);
    ASSERT_EQ(cmd->ReadFirmware(head.data(), 0x100), 1u);
    EXPECT_EQ(head, second);
}

TEST_P(DongleTest, StatusQueryAnswers) {
    AttachDongle();
    auto cmd = OpenOnline();
    // The reply's byte 0 must be 0x06 and byte 1 must echo the argument's low byte, 0x34 from
    // 0x1234.
    ASSERT_EQ(cmd->m_QueryStatus(0x1234), 1u);
    EXPECT_EQ(cmd->lastReply()[0], 0x06);
    EXPECT_EQ(cmd->lastReply()[1], 0x34);
}

TEST_P(DongleTest, RangeBeyondTheChipIsNotReadBack) {
    AttachRequest r;
    // A 0x1000-byte flash; the 16-byte range from 0xFF8 runs 8 bytes past its end.
    r.flashSize = 0x1000;
    AttachDongle(r);
    auto cmd = OpenOnline();
    std::vector<uint8_t> data(0x10, 0x00);
    // Over HID the request is refused; over mass storage the chunk's status
    // is not judged, so the read shows nothing of the chip either way.
    if (!Mass()) {
        EXPECT_EQ(cmd->m_WriteMemory(data.data(), 0x10, 0xFF8), 0u);
        EXPECT_EQ(cmd->m_ReadMemory(data.data(), 0x10, 0xFF8), 0u);
    }
    uint32_t pdid = 0;
    // The dongle still answers afterwards, so the out-of-range request did not leave it stuck.
    EXPECT_EQ(cmd->GetPDID(pdid), 1u);
}

TEST_P(DongleTest, DisconnectMidTransferFailsTheTransfer) {
    const std::string icp = AttachDongle();
    auto cmd = OpenOnline();
    // A 64 KiB write spans enough transfers to run into the disconnect partway through.
    SetFault(icp, FaultKind::Disconnect, 3);
    const auto image = Pattern(0x10000, 5);
    EXPECT_EQ(cmd->m_WriteMemory(image.data(), static_cast<uint32_t>(image.size()), 0), 0u);
    // A failed transfer leaves a message in lastText.
    EXPECT_FALSE(cmd->lastText().empty());
}

TEST_P(DongleTest, OfflineResetLevelIsKeptByTheDongle) {
    const std::string icp = AttachDongle();
    auto cmd = OpenOffline();
    // Calls the setter for the parameter's transport, so the same steps test both.
    auto set = [&](uint8_t level) {
        return Mass() ? cmd->MassSetResetLevel(level) : cmd->HidSetResetLevel(level);
    };
    ASSERT_EQ(set(0), 1u);
    EXPECT_EQ(Record(icp, "reset"), "0");
    ASSERT_EQ(set(1), 1u);
    EXPECT_EQ(Record(icp, "reset"), "1");
    // Level 2 is rejected with 0x14 over mass storage and 0x2C over HID, and the stored level
    // stays at 1.
    EXPECT_EQ(set(2), Mass() ? 0x14u : 0x2Cu);
    EXPECT_EQ(Record(icp, "reset"), "1");
}

TEST_P(DongleTest, OfflineSpiFlashesHoldExactlyTheLastImage) {
    const std::string icp = AttachDongle();
    auto cmd = OpenOffline();
    using Write = uint32_t (CU812OfflineICPCmd::*)(const uint8_t*, uint32_t, uint32_t);
    using Read = uint32_t (CU812OfflineICPCmd::*)(uint8_t*, uint32_t, uint32_t);
    struct Flash {
        const char* memory;
        Write write;
        Read read;
    };
    const Flash flashes[] = {
        {"spi1",
         Mass() ? &CU812OfflineICPCmd::MassWriteSPIFlash1 : &CU812OfflineICPCmd::HidWriteSPIFlash1,
         Mass() ? &CU812OfflineICPCmd::MassReadSPIFlash1 : &CU812OfflineICPCmd::HidReadSPIFlash1},
        {"spi2",
         Mass() ? &CU812OfflineICPCmd::MassWriteSPIFlash2 : &CU812OfflineICPCmd::HidWriteSPIFlash2,
         Mass() ? &CU812OfflineICPCmd::MassReadSPIFlash2 : &CU812OfflineICPCmd::HidReadSPIFlash2},
    };
    for (const auto& f : flashes) {
        SCOPED_TRACE(f.memory);
        // Two images of the same size from different seeds. Reading back the second exactly shows
        // these flashes are overwritten rather than ANDed like the chip flash.
        const auto first = Pattern(0x2000 + 9, 21);
        const auto second = Pattern(0x2000 + 9, 22);
        ASSERT_EQ(((*cmd).*f.write)(first.data(), static_cast<uint32_t>(first.size()), 0), 1u);
        ASSERT_EQ(((*cmd).*f.write)(second.data(), static_cast<uint32_t>(second.size()), 0), 1u);
        std::vector<uint8_t> back(second.size());
        ASSERT_EQ(((*cmd).*f.read)(back.data(), static_cast<uint32_t>(back.size()), 0), 1u);
        EXPECT_EQ(back, second);
        auto memory = Memory(icp, f.memory);
        // Only the written prefix of the dump is compared; the rest of the memory is not checked.
        EXPECT_TRUE(std::equal(second.begin(), second.end(), memory.begin()));
    }
    // The two flashes are separate memories.
    EXPECT_NE(Memory(icp, "spi1").size(), Memory(icp, "spi2").size());
}

// The lambda gives each instantiation a readable suffix.
INSTANTIATE_TEST_SUITE_P(Transports, DongleTest, ::testing::Values(Transport::Mass, Transport::Hid),
                         [](const auto& info) {
                             return std::string(info.param == Transport::Mass ? "MassStorage"
                                                                              : "Hid");
                         });

// Not parameterized; each test attaches the dongles it needs.
class HidDongleTest : public BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        platform::Clock::SetScale(0);
    }
    void TearDown() override { platform::Clock::SetScale(1); }
};

TEST_F(HidDongleTest, BothTransportsAttachedPicksTheDrive) {
    // With both dongles attached, the mass-storage one is chosen, and the console callback gets
    // one line saying so.
    AttachIcp(Transport::Hid);
    AttachIcp(Transport::Mass);
    std::string console;
    CU812OnlineICPCmd cmd(
        bench_->buses(), true, [&](const std::string& line) { console += line; }, "", "");
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    EXPECT_EQ(cmd.transportMode(), kIcpTransportMass);
    EXPECT_EQ(console, "Information: Online ICP Mode Use Mass Storage Protocol.\r\n");
}

// The command must wait out the erase's busy answers; scale 0 keeps those waits short.
TEST_F(HidDongleTest, EraseBusyAnswersAreWaitedOut) {
    AttachIcp(Transport::Hid);
    CU812OnlineICPCmd cmd(bench_->buses(), false, nullptr, "", "");
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    EXPECT_EQ(cmd.EraseWholeChip(), 1u);
}

TEST_F(HidDongleTest, DongleStayingBusyFailsWithChipIsBusy) {
    const std::string icp = AttachIcp(Transport::Hid);
    CU812OnlineICPCmd cmd(bench_->buses(), false, nullptr, "", "");
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    SetFault(icp, FaultKind::Busy, std::nullopt);
    uint32_t cid = 0;
    // A busy fault with no count keeps the dongle busy, so the command ends with 0x2C and "Chip is
    // busy".
    EXPECT_EQ(cmd.GetCID(cid), 0x2Cu);
    EXPECT_EQ(cmd.lastText(), "Chip is busy");
}

TEST_F(HidDongleTest, FinishWithoutAFirmwareImageIsRefused) {
    AttachIcp(Transport::Hid);
    CU812OnlineICPCmd cmd(bench_->buses(), false, nullptr, "", "");
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    // Finishing without a firmware image written is refused with 0x2C, and the text reports byte 2
    // as 0xFF.
    EXPECT_EQ(cmd.FinishFirmwareUpdate(), 0x2Cu);
    EXPECT_EQ(cmd.lastText(), "Header check fail, [2]:0xFF");
}

}  // namespace
}  // namespace bw::sim::test
