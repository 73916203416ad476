// The bench's mass-storage bus and the firmware of the writer drives, driven
// through the SCSI device seam at the byte level.
#include <gtest/gtest.h>

#include "SimFixture.h"
#include "lib/ScsiTarget.h"

namespace bw::sim::test {
namespace {

// One row per drive kind: the kind and model to attach, and the vendor and product texts its
// firmware must report.
struct IdentityRow {
    const char* name;
    DeviceKind kind;
    BankModel model;
    const char* vendor;
    const char* product;
};
// The case by its name in the test log.
void PrintTo(const IdentityRow& row, std::ostream* os) {
    *os << row.name;
}


class DriveIdentity : public BenchTest, public ::testing::WithParamInterface<IdentityRow> {};

TEST_P(DriveIdentity, ListedOnUsbWithTheTextsOfItsFirmware) {
    AttachRequest r;
    r.kind = GetParam().kind;
    r.model = GetParam().model;
    r.transport = Transport::Mass;
    const std::string name = Attach(r);
    auto drives = bench_->scsi().ListDrives();
    // With one drive attached over the mass-storage transport, the listing must hold exactly that
    // drive, under the path Attach returned.
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].path, name);
    EXPECT_EQ(drives[0].vendor, GetParam().vendor);
    EXPECT_EQ(drives[0].product, GetParam().product);
    EXPECT_TRUE(drives[0].usb);

    // INQUIRY reports the same texts, blank-padded to their fields.
    auto device = OpenScsi(name);
    ASSERT_TRUE(device);
    // 36 bytes match the allocation length in cdb[4]; vendor text sits in bytes 8..15 and product
    // text in bytes 16..31 of standard INQUIRY data.
    std::vector<uint8_t> data(36, 0);
    ScsiRequest inquiry;
    inquiry.cdb[0] = 0x12;
    inquiry.cdb[4] = 36;
    inquiry.direction = ScsiDirection::FromDevice;
    inquiry.data = data.data();
    inquiry.length = 36;
    ScsiReply reply = device->Execute(inquiry);
    ASSERT_TRUE(reply.ok) << reply.errorText;
    EXPECT_EQ(reply.transferred, 36u);
    std::string vendor(data.begin() + 8, data.begin() + 16);
    std::string product(data.begin() + 16, data.begin() + 32);
    // Trailing blanks are cut by keeping everything up to the last non-blank: for "Korvane "
    // find_last_not_of gives 6, so substr keeps 7 characters; an all-blank field gives npos + 1,
    // which wraps to 0 and leaves an empty text.
    EXPECT_EQ(vendor.substr(0, vendor.find_last_not_of(' ') + 1), GetParam().vendor);
    EXPECT_EQ(product.substr(0, product.find_last_not_of(' ') + 1), GetParam().product);
}

// The dongle's vendor text differs from the writers' only in letter case, and the comparison keeps
// case.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriveIdentity,
    ::testing::Values(
        IdentityRow{"IcpDongle", DeviceKind::IcpDongle, BankModel::M4, "korVane",
                    "USB-ICE V1.1 /B5"},
        IdentityRow{"BankM4", DeviceKind::BankWriter, BankModel::M4, "Korvane", "M4 BankWriter1.0"},
        IdentityRow{"BankU812", DeviceKind::BankWriter, BankModel::U812, "Korvane",
                    "U812 Bank Writer"},
        IdentityRow{"BankM0", DeviceKind::BankWriter, BankModel::M0, "Korvane", "M0 Bank Writer"},
        IdentityRow{"BankOtp", DeviceKind::BankWriter, BankModel::Otp, "Korvane",
                    "KaOTP BankWriter"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BenchTest, HidDonglesAndIceDonglesAreNotWriterDrives) {
    // Three devices are attached, but only the U812 writer may appear as a drive.
    AttachIcp(Transport::Hid);
    AttachRequest ice;
    ice.kind = DeviceKind::IceDongle;
    Attach(ice);
    const std::string bank = AttachBank(BankModel::U812);
    auto drives = bench_->scsi().ListDrives();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].path, bank);
    std::string why;
    // Opening the HID dongle by name fails with a reason; an unknown name fails as well.
    EXPECT_FALSE(bench_->scsi().Open("icp0", &why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(bench_->scsi().Open("nothing", &why));
}

TEST_F(BenchTest, BankWriterEchoesItsVersionMostSignificantByteFirst) {
    auto device = OpenScsi(AttachBank(BankModel::M0, 0x01020A0B));
    std::vector<uint8_t> reply;
    ScsiReply r = VendorRead(*device, 0x22, 0, reply, 16);
    ASSERT_TRUE(r.ok) << r.errorText;
    EXPECT_EQ(r.scsiStatus, 0);
    ASSERT_EQ(reply.size(), 16u);
    // Bytes 0 and 1 are 0x06 and the echoed sub-command 0x22, bytes 2..5 the version 0x01020A0B as
    // 01 02 0A 0B, byte 6 zero; the rest are not checked.
    EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 7),
              (std::vector<uint8_t>{0x06, 0x22, 0x01, 0x02, 0x0A, 0x0B, 0x00}));
}

TEST_F(BenchTest, BankWriterSpiFlashReadsBackWhatWasWrittenInChunks) {
    auto device = OpenScsi(AttachBank(BankModel::U812));
    // 0x4000 + 0x3E00 + 0x201 = 0x8001 bytes, so from 0x10000 the last byte lands at 0x18000.
    const auto data = Pattern(0x4000 + 0x3E00 + 0x201);
    // As the transport chunks it: 0x4000, 0x3E00, 0x201 at running addresses.
    uint32_t address = 0x10000, done = 0;
    // Chunks go to 0x10000, 0x14000 and 0x17E00, and each write must report its whole chunk
    // transferred.
    for (uint32_t chunk : {0x4000u, 0x3E00u, 0x201u}) {
        std::vector<uint8_t> piece(data.begin() + done, data.begin() + done + chunk);
        ScsiReply r = VendorWrite(*device, 0x32, address + done, piece);
        ASSERT_TRUE(r.ok && r.scsiStatus == 0) << r.errorText;
        EXPECT_EQ(r.transferred, chunk);
        done += chunk;
    }
    std::vector<uint8_t> back;
    // One read over all 0x8001 bytes must match, so neighbouring chunks neither overlap nor leave
    // gaps.
    ScsiReply r = VendorRead(*device, 0x30, address, back, done);
    ASSERT_TRUE(r.ok && r.scsiStatus == 0) << r.errorText;
    EXPECT_EQ(back, data);
    // The byte just below the written range still reads 0xFF.
    VendorRead(*device, 0x30, address - 1, back, 1);
    EXPECT_EQ(back, std::vector<uint8_t>{0xFF});
}

TEST_F(BenchTest, BankWriterFlashProgramsLikeNorAndSectorEraseRestoresFF) {
    auto device = OpenScsi(AttachBank(BankModel::M4));
    // Programming only clears bits, so the 0xFF write after 0x00 leaves 0x00; the bytes
    // 0x1FFF..0x2001 straddle the sector boundary at 0x2000.
    ASSERT_EQ(VendorWrite(*device, 0x32, 0x1FFF, {0x00, 0x00, 0x00}).scsiStatus, 0);
    ASSERT_EQ(VendorWrite(*device, 0x32, 0x1FFF, {0xFF, 0xFF, 0xFF}).scsiStatus, 0);
    std::vector<uint8_t> back;
    VendorRead(*device, 0x30, 0x1FFF, back, 3);
    EXPECT_EQ(back, (std::vector<uint8_t>{0x00, 0x00, 0x00}));

    // Erase the sector holding 0x2001 (0x2000..0x2FFF): the byte before stays.
    std::vector<uint8_t> reply;
    ScsiReply r = VendorRead(*device, 0x28, 0x2001, reply, 4);
    ASSERT_TRUE(r.ok && r.scsiStatus == 0) << r.errorText;
    EXPECT_EQ(reply, (std::vector<uint8_t>{0x06, 0x28, 0x00, 0x00}));
    VendorRead(*device, 0x30, 0x1FFF, back, 3);
    // 0x1FFF keeps 0x00 while 0x2000 and 0x2001 are 0xFF again: the erase covered the sector from
    // its aligned start, not from 0x2001.
    EXPECT_EQ(back, (std::vector<uint8_t>{0x00, 0xFF, 0xFF}));

    // A sector beyond the flash: the board answers, but not with 06 28 00.
    VendorRead(*device, 0x28, 0x800000, reply, 4);
    // The failure shows only in reply byte 2, 0x01 where the good erase gave 0x00.
    EXPECT_EQ(reply[2], 0x01);
}

TEST_F(BenchTest, UnknownSubCommandOrOpcodeIsACheckConditionWithIllegalRequest) {
    auto device = OpenScsi(AttachBank(BankModel::U812));  // no 0x28 on this board
    std::vector<uint8_t> reply;
    // The sub-command the M4 board accepts: the transport succeeds, but the command ends in CHECK
    // CONDITION with nothing moved.
    ScsiReply r = VendorRead(*device, 0x28, 0, reply, 4);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.scsiStatus, kScsiCheckCondition);
    EXPECT_EQ(r.transferred, 0u);
    ASSERT_GE(r.senseLength, 14);
    // Fixed-format sense: response code 0x70, sense key in byte 2, additional sense code in byte
    // 12.
    EXPECT_EQ(r.sense[0], 0x70);
    EXPECT_EQ(r.sense[2], kSenseIllegalRequest);
    EXPECT_EQ(r.sense[12], 0x24);

    // A READ(10) with only its opcode set; an unknown opcode gives code 0x20, which tells it apart
    // from the unknown sub-command's 0x24.
    ScsiRequest read10;
    read10.cdb[0] = 0x28;
    r = device->Execute(read10);
    EXPECT_EQ(r.scsiStatus, kScsiCheckCondition);
    EXPECT_EQ(r.sense[12], 0x20);

    // A read beyond the flash: LBA out of range.
    r = VendorRead(*device, 0x30, 0x7FFFF0, reply, 0x20);
    EXPECT_EQ(r.scsiStatus, kScsiCheckCondition);
    EXPECT_EQ(r.sense[12], 0x21);
    // A write command sent as a read.
    r = VendorRead(*device, 0x32, 0, reply, 0x10);
    EXPECT_EQ(r.scsiStatus, kScsiCheckCondition);
}

TEST_F(BenchTest, IcpDongleAnswersVersionCidAndPdid) {
    AttachRequest r;
    r.kind = DeviceKind::IcpDongle;
    r.transport = Transport::Mass;
    r.cid = 0x8996;
    r.pdid = 0x00D10123;
    r.firmwareVersion = 0x20240517;
    auto device = OpenScsi(Attach(r));
    std::vector<uint8_t> reply;
    VendorRead(*device, 0xAA, 0, reply, 16);
    EXPECT_EQ(LoadBE32(reply.data()), 0x20240517u);
    VendorRead(*device, 0xE4, 0, reply, 16);
    // The CID comes back little-endian in two bytes, 0x96 then 0x89, with byte 2 zero.
    EXPECT_EQ(reply[0] + 256 * reply[1], 0x8996);
    EXPECT_EQ(reply[2], 0);
    VendorRead(*device, 0xE5, 0, reply, 16);
    EXPECT_EQ(LoadLE32(reply.data()), 0x00D10123u);
}

TEST_F(BenchTest, LockedChipReadsPdidAllOnesUntilTheWholeChipIsErased) {
    auto device = OpenScsi(AttachIcp(Transport::Mass, /*locked=*/true));
    std::vector<uint8_t> reply;
    VendorRead(*device, 0xE5, 0, reply, 16);
    EXPECT_EQ(LoadLE32(reply.data()), 0xFFFFFFFFu);
    VendorRead(*device, 0xE7, kIcpConfigAddress, reply, 4);
    // All bits read one except bit 0; a cleared bit 0 is the locked state, as the next test shows.
    EXPECT_EQ(LoadLE32(reply.data()), 0xFFFFFFFEu);

    // After the whole-chip erase the PDID reads the default again and the configuration word is
    // all ones.
    ASSERT_EQ(VendorRead(*device, 0xE9, 0, reply, 16).scsiStatus, 0);
    VendorRead(*device, 0xE5, 0, reply, 16);
    EXPECT_EQ(LoadLE32(reply.data()), kDefaultPdid);
    VendorRead(*device, 0xE7, kIcpConfigAddress, reply, 4);
    EXPECT_EQ(LoadLE32(reply.data()), 0xFFFFFFFFu);
}

TEST_F(BenchTest, IcpChipAddressSpaceMapsFlashAndConfigurationWord) {
    auto device = OpenScsi(AttachIcp(Transport::Mass));
    const auto image = Pattern(0x800, 7);
    ASSERT_EQ(VendorWrite(*device, 0xE6, 0x100, image).scsiStatus, 0);
    // 7E FF FF FF stored little-endian is 0xFFFFFF7E, whose bit 0 is clear.
    ASSERT_EQ(VendorWrite(*device, 0xE6, kIcpConfigAddress, {0x7E, 0xFF, 0xFF, 0xFF}).scsiStatus,
              0);
    std::vector<uint8_t> back;
    VendorRead(*device, 0xE7, 0x100, back, 0x800);
    EXPECT_EQ(back, image);

    std::string why;
    // The configuration dump starts with the word written at kIcpConfigAddress.
    ASSERT_TRUE(bench_->Dump("icp0", "config", dir_ / "config.bin", &why)) << why;
    auto config = bw::test::ReadBytes(dir_ / "config.bin");
    ASSERT_EQ(config.size(), kConfigMemorySize);
    EXPECT_EQ(LoadLE32(config.data()), 0xFFFFFF7Eu);

    // Bit 0 cleared: the chip is locked now.
    VendorRead(*device, 0xE5, 0, back, 16);
    EXPECT_EQ(LoadLE32(back.data()), 0xFFFFFFFFu);

    // Between the end of the flash and the configuration words nothing answers.
    ScsiReply r = VendorRead(*device, 0xE7, 0x100000, back, 16);
    EXPECT_EQ(r.scsiStatus, kScsiCheckCondition);
    // A transfer running off the end of the flash is refused whole.
    r = VendorWrite(*device, 0xE6, 0x80000 - 2, {0, 0, 0, 0});
    EXPECT_EQ(r.scsiStatus, kScsiCheckCondition);
}

TEST_F(BenchTest, EraseWholeChipErasesFlashOnly) {
    AttachRequest r;
    r.kind = DeviceKind::IcpDongle;
    r.transport = Transport::Mass;
    auto device = OpenScsi(Attach(r));
    ASSERT_EQ(VendorWrite(*device, 0xE6, 0x10, {0x00, 0x12}).scsiStatus, 0);
    std::string why;
    bw::test::WriteBytes(dir_ / "spi.bin", {0x01, 0x02});
    // spi1 is filled through the bench and must still hold 01 02 after the flash erase.
    ASSERT_TRUE(bench_->Load("icp0", "spi1", dir_ / "spi.bin", &why)) << why;
    std::vector<uint8_t> back;
    ASSERT_EQ(VendorRead(*device, 0xE9, 0, back, 16).scsiStatus, 0);
    VendorRead(*device, 0xE7, 0x10, back, 2);
    EXPECT_EQ(back, (std::vector<uint8_t>{0xFF, 0xFF}));
    ASSERT_TRUE(bench_->Dump("icp0", "spi1", dir_ / "spi-out.bin", &why)) << why;
    auto spi = bw::test::ReadBytes(dir_ / "spi-out.bin");
    ASSERT_GE(spi.size(), 2u);
    EXPECT_EQ(spi[0], 0x01);
    EXPECT_EQ(spi[1], 0x02);
}

TEST_F(BenchTest, TwoBenchObjectsOnOneFolderSeeTheSameChip) {
    const std::string name = AttachBank(BankModel::M4);
    std::string why;
    auto other = SimBench::Open(dir_.path(), &why);
    ASSERT_TRUE(other) << why;
    auto writer = OpenScsi(name);
    const auto data = Pattern(300, 3);
    // Bytes written through bench_ must read back through other, so chip state lives with the
    // folder, not with one bench object.
    ASSERT_EQ(VendorWrite(*writer, 0x32, 0x4000, data).scsiStatus, 0);
    // Without this reset the open through other would be refused as busy.
    writer.reset();  // the device serves one run at a time
    auto reader = other->scsi().Open(name, &why);
    ASSERT_TRUE(reader) << why;
    std::vector<uint8_t> back;
    VendorRead(*reader, 0x30, 0x4000, back, 300);
    EXPECT_EQ(back, data);
}

// A simulated writer serves one run at a time, whichever process or bench
// object opens it; another writer of the bench stays free meanwhile.
TEST_F(BenchTest, AnOpenDeviceIsBusyForEveryOtherOpenerUntilClosed) {
    const std::string scsiName = AttachBank(BankModel::M4);
    const std::string hidName = AttachIcp(Transport::Hid);
    std::string why;
    auto other = SimBench::Open(dir_.path(), &why);
    ASSERT_TRUE(other) << why;
    auto first = OpenScsi(scsiName);
    auto firstHid = OpenHid(hidName);
    // status starts at Opened so the next check shows that Open set it to Busy.
    DeviceOpenStatus status = DeviceOpenStatus::Opened;
    EXPECT_FALSE(other->scsi().Open(scsiName, &why, &status));
    EXPECT_EQ(status, DeviceOpenStatus::Busy) << why;
    EXPECT_FALSE(other->hid().Open(hidName, &why, &status));
    EXPECT_EQ(status, DeviceOpenStatus::Busy) << why;
    const std::string second = AttachBank(BankModel::M4);
    // status still holds Busy here, so reading Opened shows the successful Open set it.
    EXPECT_TRUE(other->scsi().Open(second, &why, &status)) << why;
    EXPECT_EQ(status, DeviceOpenStatus::Opened);
    // Once both handles from bench_ are released, other can open the same two devices.
    first.reset();
    firstHid.reset();
    EXPECT_TRUE(other->scsi().Open(scsiName, &why));
    EXPECT_TRUE(other->hid().Open(hidName, &why));
}

TEST_F(BenchTest, OpenDeviceOutlivesItsBenchObject) {
    const std::string name = AttachBank(BankModel::M4, 0xA1B2C3D4);
    auto device = OpenScsi(name);
    // The bench object is destroyed while the handle stays open, and the handle must still answer.
    bench_.reset();
    std::vector<uint8_t> reply;
    ScsiReply r = VendorRead(*device, 0x22, 0, reply, 16);
    ASSERT_TRUE(r.ok) << r.errorText;
    // The version sits at reply bytes 2..5, highest byte first, as on the M0 board.
    EXPECT_EQ(LoadBE32(&reply[2]), 0xA1B2C3D4u);
}

}  // namespace
}  // namespace bw::sim::test
