// CU812OnlineICPCmd and CU812OfflineICPCmd against small fake transports: the
// choice of transport, the console lines, the byte orders of the replies and
// the HID command exchange (busy, marker, report layout).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "transport/FakeHid.h"
#include "transport/FakeScsi.h"
#include "writers/icp/U812OfflineICPCmd.h"
#include "writers/icp/U812OnlineICPCmd.h"

namespace bw {
namespace {

using test::FakeDongle;
using test::FakeDrive;
using test::FakeHidBus;
using test::FakeScsiBus;

// The vendor and product ids under which the fake HID bus offers the dongle.
constexpr uint16_t kVid = 0x7A16;
constexpr uint16_t kPid = 0x5025;

// Answers every short query with `reply` (zero-padded) and records requests.
void AnswerQueries(FakeDrive& drive, std::vector<uint8_t> reply) {
    // Every request succeeds with its full length moved. A read is zero-filled first, then the
    // reply is copied in, up to the request length: a two-byte reply to a 16-byte read leaves
    // bytes 2 to 15 as zero. Writes are left untouched.
    drive.answer = [reply](const ScsiRequest& r) {
        ScsiReply out;
        out.ok = true;
        out.transferred = r.length;
        if (r.direction == ScsiDirection::FromDevice && r.data) {
            std::fill(r.data, r.data + r.length, 0);
            std::copy_n(reply.begin(), std::min<size_t>(reply.size(), r.length), r.data);
        }
        return out;
    };
}

class IcpCommandTest : public ::testing::Test {
protected:
    // The clock is scaled to 0 for each test and set back to 1 in TearDown, so later suites run at
    // the normal scale.
    void SetUp() override { platform::Clock::SetScale(0); }
    void TearDown() override { platform::Clock::SetScale(1); }

    // Replaces any earlier command. Console lines are appended to console_ so tests can compare
    // the exact text, including the "\r\n" endings.
    CU812OnlineICPCmd& Online(bool console = true) {
        online_ = std::make_unique<CU812OnlineICPCmd>(
            DeviceBuses{&scsi_, &hid_, {}, {}}, console,
            [this](const std::string& line) { console_ += line; }, "", "");
        return *online_;
    }
    std::shared_ptr<FakeDongle> AddDongle() { return hid_.Add("hid0", kVid, kPid); }
    std::shared_ptr<FakeDrive> AddDrive() {
        // A drive with these inquiry strings is taken as the mass-storage transport; the "M4
        // BankWriter1.0" drive in the HID test is not.
        return scsi_.Add("sg0", "KORVANE", "USB-ICE V1.1 /B5 x");
    }

    FakeScsiBus scsi_;
    FakeHidBus hid_;
    std::string console_;
    std::unique_ptr<CU812OnlineICPCmd> online_;
};

// With both attached, the drive wins, and the HID dongle is never opened.
TEST_F(IcpCommandTest, DrivePreferredOverHidWhenBothAreAttached) {
    AddDongle();
    AddDrive();
    auto& cmd = Online();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    EXPECT_EQ(cmd.transportMode(), kIcpTransportMass);
    EXPECT_EQ(console_, "Information: Online ICP Mode Use Mass Storage Protocol.\r\n");
    EXPECT_TRUE(hid_.opened.empty());
}

// The only drive present has other inquiry strings, so the command falls back to HID and prints
// the three 65-byte report lengths. CloseDevice returns the mode to none and the lengths to 0.
TEST_F(IcpCommandTest, HidFallbackPrintsProtocolAndReportLengths) {
    AddDongle();
    scsi_.Add("sg0", "Korvane", "M4 BankWriter1.0");
    auto& cmd = Online();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    EXPECT_EQ(cmd.transportMode(), kIcpTransportHid);
    EXPECT_EQ(console_,
              "Information: Online ICP Mode Use HID Protocol.\r\n"
              "Information: FeatureReportByteLength:65, InputReportByteLength:65, "
              "OutputReportByteLength:65.\r\n");
    cmd.CloseDevice();
    EXPECT_EQ(cmd.transportMode(), kIcpTransportNone);
    EXPECT_EQ(cmd.link().hid().featureReportByteLength(), 0);
}

TEST_F(IcpCommandTest, WindowModeWritesNoConsoleLines) {
    AddDongle();
    auto& cmd = Online(false);
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    EXPECT_TRUE(console_.empty());
}

// With no device, OpenDevice returns 0, and each operation returns 0 without any I/O.
TEST_F(IcpCommandTest, NoDeviceMeansModeZeroAndNoIo) {
    auto& cmd = Online();
    EXPECT_EQ(cmd.OpenDevice(), 0u);
    uint32_t value = 0;
    std::string text;
    uint8_t buffer[8] = {};
    EXPECT_EQ(cmd.GetCID(value), 0u);
    EXPECT_EQ(cmd.GetPDID(value), 0u);
    EXPECT_EQ(cmd.GetFirmwareVersion(text, value), 0u);
    EXPECT_EQ(cmd.EraseWholeChip(), 0u);
    EXPECT_EQ(cmd.m_ReadMemory(buffer, 8, 0), 0u);
    EXPECT_EQ(cmd.m_WriteMemory(buffer, 8, 0), 0u);
    EXPECT_EQ(cmd.m_QueryStatus(1), 0u);
    EXPECT_EQ(cmd.FinishFirmwareUpdate(), 0u);
}

// The same reply bytes 12 34 56 78 read as each value's own byte order.
class IcpByteOrderTest : public IcpCommandTest, public ::testing::WithParamInterface<bool> {};

// CID takes two bytes, least significant first: 12 34 gives 0x3412. PDID takes four bytes, least
// significant first: 0x78563412. The version takes four bytes, most significant first: 0x12345678.
// The fifth byte is ignored.
TEST_P(IcpByteOrderTest, CidTwoBytesLsbFirstPdidFourLsbFirstVersionMsbFirst) {
    const std::vector<uint8_t> reply{0x12, 0x34, 0x56, 0x78, 0x9A};
    if (GetParam()) {
        AnswerQueries(*AddDrive(), reply);
    } else {
        AddDongle()->reply = reply;
    }
    auto& cmd = Online();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    uint32_t cid = 0, pdid = 0, version = 0;
    std::string text;
    ASSERT_EQ(cmd.GetCID(cid), 1u);
    ASSERT_EQ(cmd.GetPDID(pdid), 1u);
    ASSERT_EQ(cmd.GetFirmwareVersion(text, version), 1u);
    EXPECT_EQ(cid, 0x3412u);
    EXPECT_EQ(pdid, 0x78563412u);
    EXPECT_EQ(version, 0x12345678u);
    EXPECT_EQ(text, "12.34.56.78");
}

// True runs over the mass-storage drive, false over the HID dongle.
INSTANTIATE_TEST_SUITE_P(Transports, IcpByteOrderTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "MassStorage" : "Hid"; });

// A status query is command byte 0x06 with sub-command 0xE8 in cdb[1], its argument in the address
// field and a 2-byte read. EraseWholeChip uses sub-command 0xE9, a length of 16 and address 0.
TEST_F(IcpCommandTest, MassQueriesCarrySubCommandAndArgument) {
    auto drive = AddDrive();
    AnswerQueries(*drive, {0x06, 0x01});
    auto& cmd = Online();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    ASSERT_EQ(cmd.m_QueryStatus(0x11223344), 1u);
    const auto& status = drive->requests.back();
    EXPECT_EQ(status.cdb[0], 0x06);
    EXPECT_EQ(status.cdb[1], 0xE8);
    EXPECT_EQ(status.Address(), 0x11223344u);
    EXPECT_EQ(status.length, 2u);
    EXPECT_EQ(status.direction, ScsiDirection::FromDevice);

    ASSERT_EQ(cmd.EraseWholeChip(), 1u);
    EXPECT_EQ(drive->requests.back().cdb[1], 0xE9);
    EXPECT_EQ(drive->requests.back().length, 16u);
    EXPECT_EQ(drive->requests.back().Address(), 0u);
}

// Nineteen busy answers followed by a real one still succeed, because the command polls up to 20
// times.
TEST_F(IcpCommandTest, HidBusyNineteenTimesThenDoneSucceeds) {
    auto dongle = AddDongle();
    dongle->reply = {0x48, 0x89};
    auto& cmd = Online();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    dongle->busy = 19;
    uint32_t cid = 0;
    EXPECT_EQ(cmd.GetCID(cid), 1u);
    EXPECT_EQ(cid, 0x8948u);
}

// A dongle that stays busy is polled 20 times, then the call fails with 0x2C and "Chip is busy".
TEST_F(IcpCommandTest, HidStayingBusyFailsWithChipIsBusy) {
    auto dongle = AddDongle();
    auto& cmd = Online();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    dongle->busy = 1000;
    uint32_t cid = 0;
    EXPECT_EQ(cmd.GetCID(cid), 0x2Cu);
    EXPECT_EQ(cmd.lastText(), "Chip is busy");
    EXPECT_EQ(dongle->getFeatures, 20);
}

// A wrong byte at index 1 of the reply fails with 0x2C, and the text names the index and the
// value.
TEST_F(IcpCommandTest, HidWrongMarkerIsNamedInTheText) {
    auto dongle = AddDongle();
    dongle->marker = 0x6A;
    auto& cmd = Online();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    uint32_t pdid = 0;
    EXPECT_EQ(cmd.GetPDID(pdid), 0x2Cu);
    EXPECT_EQ(cmd.lastText(), "Header check fail, [1]:0x6A");
}

// A SetFeature that fails returns 0x2F. Once it succeeds, a bad status byte at index 2 returns
// 0x2C and names that byte.
TEST_F(IcpCommandTest, HidEraseRequestNotSentIs2F) {
    auto dongle = AddDongle();
    auto& cmd = Online();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    dongle->setFeatureResult = -1;
    EXPECT_EQ(cmd.EraseWholeChip(), 0x2Fu);
    dongle->setFeatureResult = 1;
    dongle->status = 0xFF;
    EXPECT_EQ(cmd.EraseWholeChip(), 0x2Cu);
    EXPECT_EQ(cmd.lastText(), "Header check fail, [2]:0xFF");
}

// Each report carries 64 data bytes after its report id, so 193 bytes take four 65-byte reports.
// writes[2][64] is data byte 191 (value 192), writes[3][1] is byte 192 (value 193), and the rest
// of the last report is zero. The request holds marker 0x5C, command 0xE6, then length and address
// little-endian.
TEST_F(IcpCommandTest, HidWriteOfThreeReportsPlusOneByteSendsFourFullReports) {
    auto dongle = AddDongle();
    auto& cmd = Online();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    const uint32_t length = 3 * (65 - 1) + 1;
    std::vector<uint8_t> data(length);
    for (uint32_t i = 0; i < length; ++i)
        data[i] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(cmd.m_WriteMemory(data.data(), length, 0x1234), 1u);

    ASSERT_EQ(dongle->features.size(), 1u);
    const auto& request = dongle->features[0];
    ASSERT_EQ(request.size(), 65u);
    EXPECT_EQ(request[0], 0x00);
    EXPECT_EQ(request[1], 0x5C);
    EXPECT_EQ(request[2], 0xE6);
    EXPECT_EQ(request[3], 0x00);
    EXPECT_EQ(LoadLE32(&request[4]), length);
    EXPECT_EQ(LoadLE32(&request[8]), 0x1234u);

    ASSERT_EQ(dongle->writes.size(), 4u);
    for (const auto& report : dongle->writes) {
        EXPECT_EQ(report.size(), 65u);
        EXPECT_EQ(report[0], 0x00);
    }
    EXPECT_EQ(dongle->writes[0][1], 1);
    EXPECT_EQ(dongle->writes[2][64], static_cast<uint8_t>(192));
    EXPECT_EQ(dongle->writes[3][1], static_cast<uint8_t>(193));
    EXPECT_EQ(dongle->writes[3][2], 0);
}

// A report write that moves nothing makes m_WriteMemory return 0 and WriteFirmware return 0x33.
TEST_F(IcpCommandTest, HidWriteReportMovingNothingEndsTheTransfer) {
    auto dongle = AddDongle();
    auto& cmd = Online();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    dongle->writeResult = 0;
    uint8_t data[100] = {};
    EXPECT_EQ(cmd.m_WriteMemory(data, sizeof data, 0), 0u);
    EXPECT_EQ(cmd.WriteFirmware(data, sizeof data), 0x33u);
}

// The request is command 0xE7 with 0x50 in byte 3. The first report fills out[0..63]. The
// following empty report stops the read with 0 and "ReadFile Size is 0". ReadFirmware's failure
// code is 0x32.
TEST_F(IcpCommandTest, HidReadAsksForBulkDataAndStopsOnAnEmptyReport) {
    auto dongle = AddDongle();
    auto& cmd = Online();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    std::vector<uint8_t> report(65, 0);
    for (size_t i = 1; i < report.size(); ++i)
        report[i] = static_cast<uint8_t>(i);
    dongle->inputReports.push_back(report);
    dongle->inputReports.push_back({0x00});  // the report id alone: no data
    std::vector<uint8_t> out(100, 0);
    EXPECT_EQ(cmd.m_ReadMemory(out.data(), 100, 0x200000), 0u);
    EXPECT_EQ(cmd.lastText(), "ReadFile Size is 0");
    const auto& request = dongle->features[0];
    EXPECT_EQ(request[2], 0xE7);
    EXPECT_EQ(request[3], 0x50);
    EXPECT_EQ(LoadLE32(&request[4]), 100u);
    EXPECT_EQ(LoadLE32(&request[8]), 0x200000u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[63], 64);
    EXPECT_EQ(cmd.ReadFirmware(out.data(), 10), 0x32u);
}

// Over HID, the status argument goes little-endian into bytes 8 to 11, where the address would be.
TEST_F(IcpCommandTest, HidStatusQueryCarriesTheArgumentInTheAddressField) {
    auto dongle = AddDongle();
    auto& cmd = Online();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    ASSERT_EQ(cmd.m_QueryStatus(0xA1B2C3D4), 1u);
    EXPECT_EQ(dongle->features.back()[2], 0xE8);
    EXPECT_EQ(LoadLE32(&dongle->features.back()[8]), 0xA1B2C3D4u);
}

// ---- offline class ----

class OfflineCommandTest : public IcpCommandTest {
protected:
    // Takes no trailing strings, unlike the online command.
    CU812OfflineICPCmd& Offline() {
        offline_ = std::make_unique<CU812OfflineICPCmd>(
            DeviceBuses{&scsi_, &hid_, {}, {}}, true,
            [this](const std::string& line) { console_ += line; });
        return *offline_;
    }
    std::unique_ptr<CU812OfflineICPCmd> offline_;
};

TEST_F(OfflineCommandTest, OpenNamesTheOfflineMode) {
    AddDrive();
    auto& cmd = Offline();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    EXPECT_EQ(console_, "Information: Offline ICP Mode Use Mass Storage Protocol.\r\n");
}

struct ResetReplyRow {
    const char* name;
    std::vector<uint8_t> reply;
    uint32_t expected;
};
// The case by its name in the test log.
void PrintTo(const ResetReplyRow& row, std::ostream* os) {
    *os << row.name;
}


class ResetLevelReplyTest : public OfflineCommandTest,
                            public ::testing::WithParamInterface<ResetReplyRow> {};

// Sends sub-command 0xAE with the level in cdb[2] as a 16-byte read. Only a reply starting BE 06
// succeeds; any other reply, including an all-zero one, gives 0x14.
TEST_P(ResetLevelReplyTest, MassResetLevelNeedsTheBe06Reply) {
    auto drive = AddDrive();
    AnswerQueries(*drive, GetParam().reply);
    auto& cmd = Offline();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    EXPECT_EQ(cmd.MassSetResetLevel(1), GetParam().expected);
    const auto& request = drive->requests.back();
    EXPECT_EQ(request.cdb[1], 0xAE);
    EXPECT_EQ(request.cdb[2], 1);
    EXPECT_EQ(request.length, 16u);
}

INSTANTIATE_TEST_SUITE_P(Replies, ResetLevelReplyTest,
                         ::testing::Values(ResetReplyRow{"EchoAndAckSucceeds", {0xBE, 0x06}, 1},
                                           ResetReplyRow{"WrongEchoIs14", {0xBF, 0x06}, 0x14},
                                           ResetReplyRow{"MissingAckIs14", {0xBE, 0x00}, 0x14},
                                           ResetReplyRow{"EmptyReplyIs14", {}, 0x14}),
                         [](const auto& info) { return std::string(info.param.name); });

// Command 0xAE goes in byte 2 and the level in byte 3. A reply status of 0xAF instead of the
// expected one fails with 0x2C.
TEST_F(OfflineCommandTest, HidResetLevelSendsTheLevelInByteThree) {
    auto dongle = AddDongle();
    auto& cmd = Offline();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    ASSERT_EQ(cmd.HidSetResetLevel(0), 1u);
    EXPECT_EQ(dongle->features.back()[2], 0xAE);
    EXPECT_EQ(dongle->features.back()[3], 0);
    dongle->status = 0xAF;
    EXPECT_EQ(cmd.HidSetResetLevel(1), 0x2Cu);
}

// With no transport opened, Mass calls return 5, and Hid calls return 0x2A and set the "Please
// check" text.
TEST_F(OfflineCommandTest, ClosedTransportsRefuseWithTheirCodes) {
    auto& cmd = Offline();
    uint8_t buffer[16] = {};
    std::string text;
    uint32_t version = 0;
    EXPECT_EQ(cmd.MassReadSPIFlash1(buffer, 16, 0), 5u);
    EXPECT_EQ(cmd.MassSetResetLevel(0), 5u);
    EXPECT_EQ(cmd.HidReadSPIFlash2(buffer, 16, 0), 0x2Au);
    EXPECT_EQ(cmd.HidGetFirmwareVersion(text, version), 0x2Au);
    EXPECT_EQ(text, "Please check to open the device");
}

// One HID SPI command, with its expected command byte. Write selects which member pointer is used;
// the other pointer is null.
struct SpiCommandRow {
    const char* name;
    uint8_t code;
    bool write;
    uint32_t (CU812OfflineICPCmd::*hidWrite)(const uint8_t*, uint32_t, uint32_t);
    uint32_t (CU812OfflineICPCmd::*hidRead)(uint8_t*, uint32_t, uint32_t);
};
// The case by its name in the test log.
void PrintTo(const SpiCommandRow& row, std::ostream* os) {
    *os << row.name;
}


class OfflineSpiCodeTest : public OfflineCommandTest,
                           public ::testing::WithParamInterface<SpiCommandRow> {};

// A write puts 0x00 in byte 3. A read puts 0x50 there, and its 10 bytes come from one queued
// report filled with 0xAB.
TEST_P(OfflineSpiCodeTest, HidSpiCommandUsesItsCode) {
    auto dongle = AddDongle();
    auto& cmd = Offline();
    ASSERT_EQ(cmd.OpenDevice(), 1u);
    uint8_t data[10] = {};
    const auto& row = GetParam();
    if (row.write) {
        ASSERT_EQ((cmd.*row.hidWrite)(data, 10, 0x100), 1u);
        EXPECT_EQ(dongle->features.back()[3], 0x00);
    } else {
        std::vector<uint8_t> report(65, 0xAB);
        report[0] = 0;
        dongle->inputReports.push_back(report);
        ASSERT_EQ((cmd.*row.hidRead)(data, 10, 0x100), 1u);
        EXPECT_EQ(dongle->features.back()[3], 0x50);
        EXPECT_EQ(data[9], 0xAB);
    }
    EXPECT_EQ(dongle->features.back()[2], row.code);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, OfflineSpiCodeTest,
    ::testing::Values(
        SpiCommandRow{"WriteSpi1Is42", 0x42, true, &CU812OfflineICPCmd::HidWriteSPIFlash1, nullptr},
        SpiCommandRow{"ReadSpi1Is41", 0x41, false, nullptr, &CU812OfflineICPCmd::HidReadSPIFlash1},
        SpiCommandRow{"WriteSpi2Is45", 0x45, true, &CU812OfflineICPCmd::HidWriteSPIFlash2, nullptr},
        SpiCommandRow{"ReadSpi2Is44", 0x44, false, nullptr, &CU812OfflineICPCmd::HidReadSPIFlash2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bw
