// The simulated Bank writer boards driven by the product's command classes
// through the bench's mass-storage bus: identification, storages with erase
// and NOR programming, firmware, chip reset and power switches.
#include <gtest/gtest.h>

#include "SimFixture.h"
#include "lib/BankWriterFirmware.h"
#include "writers/bank/BankWriterM4Cmd.h"
#include "writers/bank/BankWriterOTPCmd.h"
#include "writers/bank/BankWriterU812Cmd.h"
#include "writers/bank/BankWriterU8EECmd.h"

namespace bw::sim::test {
namespace {

class BankBoards : public BenchTest {
protected:
    // Returns "" when the description cannot be read, the device is missing or the key is absent.
    std::string Record(const std::string& device, const std::string& key) {
        auto d = bench_->Describe(nullptr);
        EXPECT_TRUE(d);
        const DeviceRecord* r = d ? d->Find(device) : nullptr;
        return r ? r->GetOr(key, "") : "";
    }
};

TEST_F(BankBoards, EachClassFindsOnlyItsOwnBoard) {
    AttachBank(BankModel::M0, 0x02030405);
    CBankWriterM4Cmd m4(bench_->buses());
    // The M4 class does not open the M0 board.
    EXPECT_NE(m4.OpenDevice(), 1);
    AttachBank(BankModel::M4, 0x0A0B0C0D);
    ASSERT_EQ(m4.OpenDevice(), 1);
    std::string text;
    uint32_t version = 0;
    ASSERT_EQ(m4.GetFirmwareVersion(text, &version), 1);
    // The version prints as its four bytes in dotted hex: 0x0A0B0C0D becomes "0A.0B.0C.0D".
    EXPECT_EQ(text, "0A.0B.0C.0D");
    EXPECT_EQ(version, 0x0A0B0C0Du);

    // The U8EE class opens the M0 board.
    CBankWriterU8EECmd m0(bench_->buses());
    ASSERT_EQ(m0.OpenDevice(), 1);
    ASSERT_EQ(m0.GetFirmwareVersion(text), 1);
    EXPECT_EQ(text, "02.03.04.05");
}

TEST_F(BankBoards, M4SectorsMustBeErasedBeforeTheyTakeNewData) {
    AttachBank(BankModel::M4);
    CBankWriterM4Cmd m4(bench_->buses());
    ASSERT_EQ(m4.OpenDevice(), 1);
    auto first = Pattern(0x1000, 1);
    auto second = Pattern(0x1000, 2);
    std::vector<uint8_t> back(0x1000);
    ASSERT_EQ(m4.WriteSPIFlash(first.data(), 0x1000, 0x3000), 1);
    ASSERT_EQ(m4.WriteSPIFlash(second.data(), 0x1000, 0x3000), 1);
    ASSERT_EQ(m4.ReadSPIFlash(back.data(), 0x1000, 0x3000), 1);
    for (size_t i = 0; i < back.size(); ++i)
        ASSERT_EQ(back[i], first[i] & second[i]) << "programming only clears bits, byte " << i;

    // Erasing the 4 KiB sector at 0x3000 lets the second pattern be stored exactly.
    ASSERT_EQ(m4.EraseSPIFlash4K(0x3000), 1);
    ASSERT_EQ(m4.WriteSPIFlash(second.data(), 0x1000, 0x3000), 1);
    ASSERT_EQ(m4.ReadSPIFlash(back.data(), 0x1000, 0x3000), 1);
    EXPECT_EQ(back, second);
    // 0x800000 is 8 MiB, the first sector past the storage's end. The call returns 0x16, not 1.
    EXPECT_EQ(m4.EraseSPIFlash4K(0x800000), 0x16) << "a sector beyond the 8 MiB storage";
}

TEST_F(BankBoards, U812IdentifiesBothStoragesAndErasesThemWhole) {
    AttachBank(BankModel::U812);
    CBankWriterU812Cmd u812(bench_->buses());
    ASSERT_EQ(u812.OpenDevice(), 1);
    std::string one;
    std::string two;
    ASSERT_EQ(u812.GetSPIFlash1DeviceInfo(one), 1);
    ASSERT_EQ(u812.GetSPIFlash2DeviceInfo(two), 1);
    EXPECT_EQ(one, "EF.40.17.00, 8.00 MByte");
    EXPECT_EQ(two, "EF.40.15.00, 2.00 MByte");

    // 0x4001 bytes, one byte past 0x4000, are written into flash 2 at 1 MiB.
    auto data = Pattern(0x4001, 3);
    std::vector<uint8_t> back(data.size());
    ASSERT_EQ(u812.WriteSPIFlash2(data.data(), 0x4001, 0x100000), 1);
    ASSERT_EQ(u812.ReadSPIFlash2(back.data(), 0x4001, 0x100000), 1);
    EXPECT_EQ(back, data);
    // The same data goes into flash 1 at 0, so the erases below can show which flash each one
    // clears.
    ASSERT_EQ(u812.WriteSPIFlash1(data.data(), 0x4001, 0), 1);

    ASSERT_EQ(u812.EraseSPIFlash2(), 1);
    ASSERT_EQ(u812.ReadSPIFlash2(back.data(), 0x4001, 0x100000), 1);
    EXPECT_EQ(back, std::vector<uint8_t>(0x4001, 0xFF));
    ASSERT_EQ(u812.ReadSPIFlash1(back.data(), 0x4001, 0), 1);
    EXPECT_EQ(back, data) << "erasing flash 2 leaves flash 1 alone";
    ASSERT_EQ(u812.EraseSPIFlash1(), 1);
    ASSERT_EQ(u812.ReadSPIFlash1(back.data(), 0x4001, 0), 1);
    EXPECT_EQ(back, std::vector<uint8_t>(0x4001, 0xFF));
}

TEST_F(BankBoards, FirmwareIsReplacedWholeAndResetsAreCounted) {
    const std::string name = AttachBank(BankModel::M0);
    CBankWriterU8EECmd m0(bench_->buses());
    ASSERT_EQ(m0.OpenDevice(), 1);
    auto old = Pattern(0x10000, 4);
    auto fresh = Pattern(0x8800, 5);
    ASSERT_EQ(m0.WriteFirmware(old.data(), 0x10000, 0), 1);
    // The second, shorter image is written over the first without a separate erase.
    ASSERT_EQ(m0.WriteFirmware(fresh.data(), 0x8800, 0), 1);
    std::vector<uint8_t> back(0x10000);
    ASSERT_EQ(m0.ReadFirmware(back.data(), 0x10000, 0), 1);
    EXPECT_TRUE(std::equal(fresh.begin(), fresh.end(), back.begin()));
    // 0x8800 lies in the sector from 0x8000 to 0x8FFF. The rest of that sector, 0x8800 to 0x8FFF,
    // reads 0xFF after the write.
    EXPECT_TRUE(std::all_of(back.begin() + 0x8800, back.begin() + 0x9000, [](uint8_t b) {
        return b == 0xFF;
    })) << "the rest of the last sector written is erased";
    EXPECT_TRUE(std::equal(old.begin() + 0x9000, old.end(), back.begin() + 0x9000))
        << "sectors the image does not touch keep their bytes";

    // The key is absent before any reset and counts up with each ChipReset.
    EXPECT_EQ(Record(name, "resets"), "");
    ASSERT_EQ(m0.ChipReset(), 1);
    ASSERT_EQ(m0.ChipReset(), 1);
    EXPECT_EQ(Record(name, "resets"), "2");
}

TEST_F(BankBoards, OtpPowerSwitchesKeepTheirState) {
    const std::string name = AttachBank(BankModel::Otp);
    CBankWriterOTPCmd otp(bench_->buses());
    ASSERT_EQ(otp.OpenDevice(), 1);
    std::string id;
    ASSERT_EQ(otp.GetSPIFlashDeviceID(id), 1);
    EXPECT_EQ(id, "EF.40.17.00, 8.00 MByte");
    ASSERT_EQ(otp.RunPowerAction(static_cast<int>(OtpPowerAction::VPPB_ENABLE)), 1);
    ASSERT_EQ(otp.SetVDDA(1), 1);
    ASSERT_EQ(otp.SetVDDA(0), 1);
    // VPPB is enabled, VDDA is switched on then off, and VA is never touched, so its key is
    // absent.
    EXPECT_EQ(Record(name, "power.VPPB"), "1");
    EXPECT_EQ(Record(name, "power.VDDA"), "0");
    EXPECT_EQ(Record(name, "power.VA"), "");
}

TEST_F(BankBoards, ASwitchStateOtherThanOnOrOffIsRefused) {
    const std::string name = AttachBank(BankModel::Otp);
    auto device = OpenScsi(name);
    ASSERT_TRUE(device);
    std::vector<uint8_t> reply;
    // Sub-command 0x3A with a state argument of 0x02000000 is refused with SCSI status 2.
    ScsiReply r = VendorRead(*device, 0x3A, 0x02000000, reply, 16);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.scsiStatus, 2) << "CHECK CONDITION";
    r = VendorRead(*device, 0x3A, 0x01000000, reply, 16);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.scsiStatus, 0);
    // In the accepted reply, the first three bytes are 0x4A, the sub-command 0x3A and the state 1.
    EXPECT_EQ(reply[0], 0x4A);
    EXPECT_EQ(reply[1], 0x3A);
    EXPECT_EQ(reply[2], 1);
}

struct MissingRow {
    const char* name;
    BankModel model;
    // The vendor sub-command sent by VendorRead with an argument of 0.
    uint8_t sub;
};
// The case by its name in the test log.
void PrintTo(const MissingRow& row, std::ostream* os) {
    *os << row.name;
}


class MissingCommand : public BankBoards, public ::testing::WithParamInterface<MissingRow> {};

// Each row sends a sub-command that its board lacks. The transport succeeds, but the board answers
// with status 2.
TEST_P(MissingCommand, ABoardRefusesWhatItDoesNotHave) {
    const std::string name = AttachBank(GetParam().model);
    auto device = OpenScsi(name);
    ASSERT_TRUE(device);
    std::vector<uint8_t> reply;
    ScsiReply r = VendorRead(*device, GetParam().sub, 0, reply, 16);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.scsiStatus, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, MissingCommand,
    ::testing::Values(MissingRow{"M4HasNoIdentification", BankModel::M4, 0x23},
                      MissingRow{"M4HasNoChipReset", BankModel::M4, 0x38},
                      MissingRow{"U812HasNoSectorErase", BankModel::U812, 0x28},
                      MissingRow{"U812HasNoPowerSwitch", BankModel::U812, 0x3A},
                      MissingRow{"OtpHasNoSecondFlash", BankModel::Otp, 0x40}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bw::sim::test
