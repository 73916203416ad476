// The bench's HID bus and the ICP dongle's report exchange: request feature
// report, response with marker and status, data in output and input reports.
#include <gtest/gtest.h>

#include "SimFixture.h"

namespace bw::sim::test {
namespace {

// Attaches an HID ICP dongle with known firmware 0x0A0B0C0D and cid 0x8941, so the query replies
// can be checked against them.
class HidTest : public BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        AttachRequest r;
        r.kind = DeviceKind::IcpDongle;
        r.transport = Transport::Hid;
        r.firmwareVersion = 0x0A0B0C0D;
        r.cid = 0x8941;
        name_ = Attach(r);
        device_ = OpenHid(name_);
        ASSERT_TRUE(device_);
    }

    void Send(const std::vector<uint8_t>& request) {
        std::string why;
        ASSERT_EQ(device_->SetFeature(request.data(), request.size(), &why),
                  static_cast<int>(request.size()))
            << why;
    }

    // Writes `data` with command 0xE6 and checks every response.
    void WriteMemory(uint32_t address, const std::vector<uint8_t>& data) {
        // The 0xE6 request must be acknowledged with 0x5A/0xF6. The data then goes in output
        // reports of up to 64 bytes after report ID 0, and each report is acknowledged with
        // 0x6A/0xF6. For example, 193 bytes travel as 64, 64, 64 and 1.
        Send(HidRequest(0xE6, 0, static_cast<uint32_t>(data.size()), address));
        auto response = GetResponse(*device_);
        ASSERT_EQ(response[1], 0x5A);
        ASSERT_EQ(response[2], 0xF6);
        for (size_t done = 0; done < data.size();) {
            std::vector<uint8_t> report(kIcpHidReportLength, 0);
            size_t n = std::min<size_t>(64, data.size() - done);
            std::copy(data.begin() + done, data.begin() + done + n, report.begin() + 1);
            std::string why;
            ASSERT_EQ(device_->Write(report.data(), report.size(), 1000, &why), 65) << why;
            response = GetResponse(*device_);
            ASSERT_EQ(response[1], 0x6A);
            ASSERT_EQ(response[2], 0xF6);
            done += n;
        }
    }

    std::vector<uint8_t> ReadMemory(uint32_t address, uint32_t length) {
        // Read request 0xE7 with argument 0x50 must be acknowledged with 0xF7. Each input report
        // carries n - 1 data bytes after its ID, and only the bytes still wanted are taken.
        Send(HidRequest(0xE7, 0x50, length, address));
        auto response = GetResponse(*device_);
        EXPECT_EQ(response[2], 0xF7);
        std::vector<uint8_t> out;
        while (out.size() < length) {
            std::vector<uint8_t> report(kIcpHidReportLength, 0);
            std::string why;
            int n = device_->Read(report.data(), report.size(), 1000, &why);
            EXPECT_GT(n, 1) << why;
            // Without this break, a timed-out read returning 0 would loop forever.
            if (n <= 1)
                break;
            size_t take = std::min<size_t>(n - 1, length - out.size());
            out.insert(out.end(), report.begin() + 1, report.begin() + 1 + take);
            response = GetResponse(*device_);
            EXPECT_EQ(response[1], 0x6A);
        }
        return out;
    }

    std::string name_;
    std::unique_ptr<IHidDevice> device_;
};

// All three report lengths are 65, one ID byte plus 64 data bytes. An HID dongle does not appear
// on the SCSI bus.
TEST_F(HidTest, DongleIsEnumeratedWithItsIdsAndReportLengths) {
    auto list = bench_->hid().Enumerate();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].vendorId, 0x7A16);
    EXPECT_EQ(list[0].productId, 0x5025);
    EXPECT_EQ(list[0].path, name_);
    HidCaps caps = device_->Caps();
    EXPECT_EQ(caps.featureReportByteLength, 65);
    EXPECT_EQ(caps.inputReportByteLength, 65);
    EXPECT_EQ(caps.outputReportByteLength, 65);
    EXPECT_TRUE(bench_->scsi().ListDrives().empty());
}

// Each answer's status is the command plus 0x10: 0xAA gives 0xBA and 0xE4 gives 0xF4. The version
// is big-endian from byte 3, while the cid is little-endian from byte 3.
TEST_F(HidTest, VersionRequestIsAnsweredWithMarker5AAndCommandPlus10) {
    Send(HidRequest(0xAA));
    auto response = GetResponse(*device_);
    EXPECT_EQ(response[0], 0x00);
    EXPECT_EQ(response[1], 0x5A);
    EXPECT_EQ(response[2], 0xBA);
    EXPECT_EQ(LoadBE32(&response[3]), 0x0A0B0C0Du);

    Send(HidRequest(0xE4));
    response = GetResponse(*device_);
    EXPECT_EQ(response[2], 0xF4);
    EXPECT_EQ(LoadLE16(&response[3]), 0x8941);
}

// A 3-byte buffer receives the first 3 bytes of the response. A 66-byte buffer exceeds the 65-byte
// report and fails with -1 and a reason.
TEST_F(HidTest, ShorterGetFeatureGetsTheHeadOfTheResponse) {
    Send(HidRequest(0xAA));
    uint8_t head[3] = {};
    std::string why;
    EXPECT_EQ(device_->GetFeature(head, 3, &why), 3) << why;
    EXPECT_EQ(head[1], 0x5A);
    EXPECT_EQ(head[2], 0xBA);
    uint8_t tooLong[66] = {};
    EXPECT_EQ(device_->GetFeature(tooLong, sizeof tooLong, &why), -1);
    EXPECT_FALSE(why.empty());
}

// The first two polls after erase command 0xE9 answer busy (0x01), the third answers 0xF9, and the
// erased bytes then read 0xFF.
TEST_F(HidTest, EraseReadsBusyBeforeItIsDone) {
    WriteMemory(0, {0x00, 0x01});
    Send(HidRequest(0xE9));
    for (int i = 0; i < 2; ++i) {
        auto busy = GetResponse(*device_);
        EXPECT_EQ(busy[1], 0x5A);
        EXPECT_EQ(busy[2], 0x01) << "poll " << i;
    }
    EXPECT_EQ(GetResponse(*device_)[2], 0xF9);
    EXPECT_EQ(ReadMemory(0, 2), (std::vector<uint8_t>{0xFF, 0xFF}));
}

TEST_F(HidTest, MemoryWrittenInOutputReportsReadsBackFromInputReports) {
    // 3 full reports and one carrying a single byte.
    const auto data = Pattern(3 * 64 + 1, 11);
    WriteMemory(0x1000, data);
    EXPECT_EQ(ReadMemory(0x1000, static_cast<uint32_t>(data.size())), data);
    // Nothing left to read: the device sends nothing.
    std::vector<uint8_t> report(65, 0);
    std::string why;
    EXPECT_EQ(device_->Read(report.data(), report.size(), 10, &why), 0);
    // NOR: writing FF over the data changes nothing.
    WriteMemory(0x1000, std::vector<uint8_t>(data.size(), 0xFF));
    EXPECT_EQ(ReadMemory(0x1000, static_cast<uint32_t>(data.size())), data);
}

TEST_F(HidTest, RefusedRequestsAnswerStatusFF) {
    Send(HidRequest(0x77));  // no such command
    auto response = GetResponse(*device_);
    EXPECT_EQ(response[1], 0x5A);
    EXPECT_EQ(response[2], 0xFF);

    // 0x7FFF0 + 0x100 = 0x800F0, which runs past the end of the flash, so the whole request is
    // refused.
    Send(HidRequest(0xE7, 0x50, 0x100, 0x7FFF0));  // past the end of the flash
    EXPECT_EQ(GetResponse(*device_)[2], 0xFF);

    auto wrongMarker = HidRequest(0xAA);
    // Byte 1 is changed from what HidRequest set, and the request is refused.
    wrongMarker[1] = 0x5D;
    Send(wrongMarker);
    EXPECT_EQ(GetResponse(*device_)[2], 0xFF);

    // A data report with no transfer open is taken but refused.
    std::vector<uint8_t> report(65, 0);
    std::string why;
    EXPECT_EQ(device_->Write(report.data(), report.size(), 1000, &why), 65) << why;
    response = GetResponse(*device_);
    EXPECT_EQ(response[1], 0x6A);
    EXPECT_EQ(response[2], 0xFF);
}

// A 2-byte feature report, a 66-byte output report and a null input buffer are each rejected with
// -1.
TEST_F(HidTest, MalformedReportLengthsAreInvalidArguments) {
    std::string why;
    uint8_t two[2] = {0, 0x5C};
    EXPECT_EQ(device_->SetFeature(two, sizeof two, &why), -1);
    EXPECT_FALSE(why.empty());
    std::vector<uint8_t> big(66, 0);
    EXPECT_EQ(device_->Write(big.data(), big.size(), 1000, &why), -1);
    EXPECT_EQ(device_->Read(nullptr, 65, 1000, &why), -1);
}

}  // namespace
}  // namespace bw::sim::test
