// Injected faults take effect through the device seams, count down
// persistently and can be cleared.
#include <gtest/gtest.h>

#include <bitset>
#include <thread>

#include "SimFixture.h"
#include "lib/ScsiTarget.h"

namespace bw::sim::test {
namespace {

// Number of bits in which two equally long buffers differ.
size_t BitsDiffering(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Each byte pair is XORed and its set bits counted. For example, 0x0F against 0x0E adds 1.
    // Only the common length is compared, so extra bytes in the longer buffer are ignored.
    size_t bits = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        bits += std::bitset<8>(static_cast<uint8_t>(a[i] ^ b[i])).count();
    return bits;
}

// Attaches an M4 bank with firmware 0x01020304, loads 64 pattern bytes at the start of spi1 and
// opens its SCSI drive. An unfaulted flash read of 64 bytes from address 0 therefore equals
// expected_.
class FaultTest : public BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        bank_ = AttachBank(BankModel::M4, 0x01020304);
        expected_ = Pattern(64, 5);
        bw::test::WriteBytes(dir_ / "image.bin", expected_);
        std::string why;
        ASSERT_TRUE(bench_->Load(bank_, "spi1", dir_ / "image.bin", &why)) << why;
        drive_ = OpenScsi(bank_);
        ASSERT_TRUE(drive_);
    }
    ScsiReply ReadFlash(std::vector<uint8_t>& data) {
        return VendorRead(*drive_, 0x30, 0, data, 64);
    }
    // Returns the remaining fault count as text, taken from the bench description. An empty string
    // means no fault of that kind is pending.
    std::string Setting(FaultKind kind) {
        std::string why;
        auto description = bench_->Describe(&why);
        EXPECT_TRUE(description) << why;
        return FaultSetting(*description->Find(bank_), kind);
    }

    std::string bank_;
    std::vector<uint8_t> expected_;
    std::unique_ptr<IScsiDevice> drive_;
};

// One SCSI fault case: the fault kind, the vendor subcommand to send and a predicate that
// recognises a hit reply.
struct ScsiFaultRow {
    const char* name;
    FaultKind kind;
    uint8_t sub;  // 0x30 flash read (64 bytes) or 0x22 version query (16 bytes)
    // True when the reply shows the fault.
    bool (*hit)(const ScsiReply&, const std::vector<uint8_t>& data,
                const std::vector<uint8_t>& expected);
};
// The case by its name in the test log.
void PrintTo(const ScsiFaultRow& row, std::ostream* os) {
    *os << row.name;
}


class ScsiFault : public FaultTest, public ::testing::WithParamInterface<ScsiFaultRow> {};

// With count 2, the first two requests must show the fault and the third must be a normal full
// reply. Afterwards the setting must be empty, showing each request used up exactly one count.
TEST_P(ScsiFault, HitsTwoRequestsThenTheDriveAnswersNormally) {
    const ScsiFaultRow& row = GetParam();
    SetFault(bank_, row.kind, 2);
    const uint32_t length = row.sub == 0x30 ? 64 : 16;
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> data;
        ScsiReply reply = VendorRead(*drive_, row.sub, 0, data, length);
        // Every reply, even a hit one, must have ok set. These faults show only in SCSI status,
        // sense or data, unlike Disconnect, which fails the transport.
        ASSERT_TRUE(reply.ok) << reply.errorText;
        if (i < 2) {
            EXPECT_TRUE(row.hit(reply, data, expected_)) << "request " << i + 1;
        } else {
            EXPECT_EQ(reply.scsiStatus, 0);
            EXPECT_EQ(reply.transferred, length);
            if (row.sub == 0x30) {
                EXPECT_EQ(data, expected_);
            } else {
                // An unfaulted version reply starts with 0x06; the Marker case below looks for
                // exactly this byte being spoiled.
                EXPECT_EQ(data[0], 0x06);
            }
        }
    }
    EXPECT_EQ(Setting(row.kind), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScsiFault,
    ::testing::Values(
        ScsiFaultRow{
            "StatusGivesCheckConditionWithHardwareError", FaultKind::Status, 0x30,
            [](const ScsiReply& r, const std::vector<uint8_t>&, const std::vector<uint8_t>&) {
                // CHECK CONDITION (status 2) with sense key 0x04, hardware error, in byte 2 of
                // fixed-format sense, and no data moved.
                return r.scsiStatus == 2 && r.senseLength >= 14 && r.sense[2] == 0x04 &&
                       r.transferred == 0;
            }},
        ScsiFaultRow{"RecoveredDoesTheWorkAndAddsARecoveredErrorSense", FaultKind::Recovered, 0x30,
                     [](const ScsiReply& r, const std::vector<uint8_t>& data,
                        const std::vector<uint8_t>& expected) {
                         // The full 64 bytes arrive intact, yet the status is still 2, with sense
                         // key 0x01 for a recovered error.
                         return r.scsiStatus == 2 && r.senseLength >= 14 && r.sense[2] == 0x01 &&
                                r.transferred == 64 && data == expected;
                     }},
        ScsiFaultRow{
            "BusyGivesStatusBusy", FaultKind::Busy, 0x30,
            [](const ScsiReply& r, const std::vector<uint8_t>&, const std::vector<uint8_t>&) {
                // SCSI status 8 is BUSY, and nothing is transferred.
                return r.scsiStatus == 8 && r.transferred == 0;
            }},
        ScsiFaultRow{"ShortMovesFewerBytesThanRequested", FaultKind::Short, 0x30,
                     [](const ScsiReply& r, const std::vector<uint8_t>& data,
                        const std::vector<uint8_t>& expected) {
                         // Only 32 of the 64 requested bytes move, and those that come match the
                         // start of the image.
                         return r.scsiStatus == 0 && r.transferred == 32 &&
                                std::equal(data.begin(), data.end(), expected.begin());
                     }},
        ScsiFaultRow{"CorruptFlipsOneBitOfTheReadBack", FaultKind::Corrupt, 0x30,
                     [](const ScsiReply& r, const std::vector<uint8_t>& data,
                        const std::vector<uint8_t>& expected) {
                         // All 64 bytes arrive, but exactly one bit differs from the image.
                         return r.scsiStatus == 0 && r.transferred == 64 &&
                                BitsDiffering(data, expected) == 1;
                     }},
        ScsiFaultRow{
            "MarkerSpoilsTheEchoOfAQuery", FaultKind::Marker, 0x22,
            [](const ScsiReply& r, const std::vector<uint8_t>& data, const std::vector<uint8_t>&) {
                // Byte 0 no longer equals 0x06, while byte 1 still echoes the 0x22 subcommand.
                return r.scsiStatus == 0 && data[0] != 0x06 && data[1] == 0x22;
            }}),
    [](const auto& info) { return std::string(info.param.name); });

// A pending Corrupt count is not used up by a version query. The firmware reads correctly and the
// count stays at "1" until the next flash read takes it.
TEST_F(FaultTest, CorruptSparesQueriesAndWaitsForAMemoryRead) {
    SetFault(bank_, FaultKind::Corrupt, 1);
    std::vector<uint8_t> data;
    VendorRead(*drive_, 0x22, 0, data, 16);
    EXPECT_EQ(LoadBE32(&data[2]), 0x01020304u);
    EXPECT_EQ(Setting(FaultKind::Corrupt), "1");
    ReadFlash(data);
    EXPECT_EQ(BitsDiffering(data, expected_), 1u);
}

// Disconnect with count 2 lets two requests through. The third fails at transport level with EIO
// and "disconnected", and the drive leaves the list and can no longer be opened. ClearFaults
// brings it back, and the handle opened earlier works again.
TEST_F(FaultTest, DisconnectAfterTwoFailsTheThirdRequestAndHidesTheDrive) {
    SetFault(bank_, FaultKind::Disconnect, 2);
    std::vector<uint8_t> data;
    EXPECT_TRUE(ReadFlash(data).ok);
    EXPECT_EQ(bench_->scsi().ListDrives().size(), 1u);
    EXPECT_TRUE(ReadFlash(data).ok);
    ScsiReply third = ReadFlash(data);
    EXPECT_FALSE(third.ok);
    EXPECT_EQ(third.error, EIO);
    EXPECT_NE(third.errorText.find("disconnected"), std::string::npos) << third.errorText;
    EXPECT_TRUE(bench_->scsi().ListDrives().empty());
    std::string why;
    EXPECT_FALSE(bench_->scsi().Open(bank_, &why));

    ASSERT_TRUE(bench_->ClearFaults(bank_, &why)) << why;
    EXPECT_EQ(bench_->scsi().ListDrives().size(), 1u);
    EXPECT_TRUE(ReadFlash(data).ok);
}

// One hit through this bench object takes the count from 3 to 2. A second SimBench on the same
// directory reads "2" and gets exactly two more hits. The counter lives in the bench's stored
// state, not in either object.
TEST_F(FaultTest, CountersAreKeptInTheBenchSoAnotherBenchObjectSeesThem) {
    SetFault(bank_, FaultKind::Status, 3);
    std::vector<uint8_t> data;
    EXPECT_EQ(ReadFlash(data).scsiStatus, 2);
    drive_.reset();  // one run at a time per device: the other bench takes over
    std::string why;
    auto other = SimBench::Open(dir_.path(), &why);
    ASSERT_TRUE(other) << why;
    auto otherDrive = other->scsi().Open(bank_, &why);
    ASSERT_TRUE(otherDrive) << why;
    EXPECT_EQ(Setting(FaultKind::Status), "2");
    EXPECT_EQ(VendorRead(*otherDrive, 0x30, 0, data, 64).scsiStatus, 2);
    EXPECT_EQ(VendorRead(*otherDrive, 0x30, 0, data, 64).scsiStatus, 2);
    EXPECT_EQ(VendorRead(*otherDrive, 0x30, 0, data, 64).scsiStatus, 0);
}

TEST_F(FaultTest, ConcurrentRequestsNeverLoseACounterUpdate) {
    // Two threads on two bench objects and two devices of one description:
    // with the bench lock every request counts exactly once, so each
    // device's 50 requests use up its 50 and neither rewrite loses the other's.
    const std::string second = AttachBank(BankModel::M4, 0x01020304);
    SetFault(bank_, FaultKind::Status, 50);
    SetFault(second, FaultKind::Status, 50);
    std::string why;
    auto other = SimBench::Open(dir_.path(), &why);
    ASSERT_TRUE(other) << why;
    auto otherDrive = other->scsi().Open(second, &why);
    ASSERT_TRUE(otherDrive) << why;
    // Each thread increments only its own element, so the tallies need no lock.
    int hits[2] = {0, 0};
    auto run = [&](IScsiDevice& device, int& count) {
        for (int i = 0; i < 50; ++i) {
            std::vector<uint8_t> data;
            if (VendorRead(device, 0x30, 0, data, 64).scsiStatus == 2)
                ++count;
        }
    };
    std::thread a(run, std::ref(*drive_), std::ref(hits[0]));
    std::thread b(run, std::ref(*otherDrive), std::ref(hits[1]));
    a.join();
    b.join();
    EXPECT_EQ(hits[0], 50);
    EXPECT_EQ(hits[1], 50);
    std::vector<uint8_t> data;
    // Both counters reached exactly zero: neither over-counted into this request nor lost an
    // update.
    EXPECT_EQ(ReadFlash(data).scsiStatus, 0);
    EXPECT_EQ(VendorRead(*otherDrive, 0x30, 0, data, 64).scsiStatus, 0);
}

// Attaches an HID ICP dongle and opens it. Send builds a request feature report and asserts that
// all 65 bytes are accepted.
class HidFaultTest : public BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        name_ = AttachIcp(Transport::Hid);
        device_ = OpenHid(name_);
        ASSERT_TRUE(device_);
    }
    void Send(uint8_t command, uint8_t arg = 0, uint32_t length = 0, uint32_t address = 0) {
        auto request = HidRequest(command, arg, length, address);
        std::string why;
        ASSERT_EQ(device_->SetFeature(request.data(), request.size(), &why), 65) << why;
    }
    std::string name_;
    std::unique_ptr<IHidDevice> device_;
};

// One HID response fault case: the kind and the marker and status bytes a hit response carries.
struct HidResponseFaultRow {
    const char* name;
    FaultKind kind;
    uint8_t marker;  // what the hit response carries in byte 1
    uint8_t status;  // ... and in byte 2
};
// The case by its name in the test log.
void PrintTo(const HidResponseFaultRow& row, std::ostream* os) {
    *os << row.name;
}


class HidResponseFault : public HidFaultTest,
                         public ::testing::WithParamInterface<HidResponseFaultRow> {};

// Faults here are counted per response read, not per request. A single 0xAA request gives three
// spoiled GetResponse results, and the fourth read is the normal 0x5A/0xBA answer.
TEST_P(HidResponseFault, HitsThreeResponsesThenTheAnswerComes) {
    SetFault(name_, GetParam().kind, 3);
    Send(0xAA);
    for (int i = 0; i < 3; ++i) {
        auto response = GetResponse(*device_);
        EXPECT_EQ(response[1], GetParam().marker) << "response " << i + 1;
        EXPECT_EQ(response[2], GetParam().status) << "response " << i + 1;
    }
    auto response = GetResponse(*device_);
    EXPECT_EQ(response[1], 0x5A);
    EXPECT_EQ(response[2], 0xBA);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HidResponseFault,
    ::testing::Values(HidResponseFaultRow{"BusyAnswersBusy", FaultKind::Busy, 0x5A, 0x01},
                      HidResponseFaultRow{"MarkerAnswers6A", FaultKind::Marker, 0x6A, 0xBA},
                      HidResponseFaultRow{"StatusAnswersFailure", FaultKind::Status, 0x5A, 0xFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidFaultTest, ShortAndCorruptSpoilInputReports) {
    std::string why;
    bw::test::WriteBytes(dir_ / "flash.bin", Pattern(128, 9));
    ASSERT_TRUE(bench_->Load(name_, "flash", dir_ / "flash.bin", &why)) << why;
    // Both faults have count 1, so both fall on the first input report.
    SetFault(name_, FaultKind::Short, 1);
    SetFault(name_, FaultKind::Corrupt, 1);
    Send(0xE7, 0x50, 128, 0);
    // The response to the read request is read and discarded before the data reports are read.
    GetResponse(*device_);
    std::vector<uint8_t> report(65, 0);
    // First report: short (fewer bytes than asked) and corrupt.
    int n = device_->Read(report.data(), report.size(), 1000, &why);
    // 33 means the report ID byte plus 32 data bytes, half a full report.
    EXPECT_EQ(n, 33) << why;
    auto expected = Pattern(128, 9);
    EXPECT_EQ(BitsDiffering(std::vector<uint8_t>(report.begin() + 1, report.begin() + 33),
                            std::vector<uint8_t>(expected.begin(), expected.begin() + 32)),
              1u);
    // The stream goes on after the 32 bytes that came.
    n = device_->Read(report.data(), report.size(), 1000, &why);
    EXPECT_EQ(n, 65) << why;
    EXPECT_EQ(std::vector<uint8_t>(report.begin() + 1, report.end()),
              std::vector<uint8_t>(expected.begin() + 32, expected.begin() + 96));
}

// With count 1, the request feature report still goes through. Every later report operation then
// fails with -1, and the dongle can no longer be enumerated or opened.
TEST_F(HidFaultTest, DisconnectFailsEveryReportOperationAndHidesTheDongle) {
    SetFault(name_, FaultKind::Disconnect, 1);
    Send(0xAA);
    std::vector<uint8_t> report(65, 0);
    std::string why;
    EXPECT_EQ(device_->GetFeature(report.data(), report.size(), &why), -1);
    EXPECT_NE(why.find("disconnected"), std::string::npos) << why;
    EXPECT_EQ(device_->Write(report.data(), report.size(), 100, &why), -1);
    EXPECT_TRUE(bench_->hid().Enumerate().empty());
    EXPECT_FALSE(bench_->hid().Open(name_, &why));
}

}  // namespace
}  // namespace bw::sim::test
