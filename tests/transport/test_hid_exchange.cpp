// CHidIO (open, feature and report primitives, their texts and limits) and
// CHidExchange (request header, response check with the busy wait, data
// reports), against a scripted fake dongle.
#include <gtest/gtest.h>

#include <cerrno>
#include <numeric>

#include "FakeHid.h"
#include "platform/Clock.h"
#include "platform/SystemError.h"
#include "transport/HidExchange.h"

namespace bw {
namespace {

using test::FakeDongle;
using test::FakeHidBus;

// Any matching pair will do; the no-match text prints them in hex as 0x7A16:0x5025.
constexpr uint16_t kVid = 0x7A16;
constexpr uint16_t kPid = 0x5025;

// Base of these tests: it scales the platform clock to 0 for the test body and restores 1
// afterwards, so later suites see real timing.
class HidTest : public ::testing::Test {
protected:
    void SetUp() override { platform::Clock::SetScale(0); }  // the 10 ms pauses become 0
    void TearDown() override { platform::Clock::SetScale(1); }
};

// An exchange holding one dongle with 65-byte reports.
class OpenExchange : public HidTest {
protected:
    // The base SetUp runs first so the clock is already scaled for the open; an ASSERT failing
    // here stops the test before its body runs.
    void SetUp() override {
        HidTest::SetUp();
        dongle = bus.Add("/dev/hidraw0", kVid, kPid);
        ASSERT_EQ(hid.Open(kVid, kPid, text), 1) << text;
    }
    FakeHidBus bus;
    std::shared_ptr<FakeDongle> dongle;
    // Declared after bus, so the bus already exists when the exchange is built from its address,
    // and it is destroyed after the exchange.
    CHidExchange hid{&bus};
    std::string text;
};

// ---------------------------------------------------------------- open

TEST_F(HidTest, OpenTakesTheFirstMatchingDeviceInEnumerationOrder) {
    // Of three nodes the first has another vendor and is skipped; hidraw1 is the first match, and
    // bus.opened shows that hidraw2 was never opened.
    FakeHidBus bus;
    bus.Add("/dev/hidraw0", 0x1234, kPid);  // another vendor
    auto first = bus.Add("/dev/hidraw1", kVid, kPid);
    // A distinct feature length proves the capabilities come from the device actually opened.
    first->caps.featureReportByteLength = 33;
    bus.Add("/dev/hidraw2", kVid, kPid);
    CHidIO io(&bus);
    ASSERT_EQ(io.Open(kVid, kPid), 1);
    EXPECT_EQ(io.devicePath(), "/dev/hidraw1");
    EXPECT_EQ(io.capabilities().featureReportByteLength, 33);
    EXPECT_EQ(bus.opened, (std::vector<std::string>{"/dev/hidraw1"}));
}

TEST_F(HidTest, AMatchThatCannotBeOpenedIsPassedOver) {
    FakeHidBus bus;
    // The first match fails to open, so the scan moves on to the next match instead of giving up.
    bus.Add("/dev/hidraw1", kVid, kPid, /*openFails=*/true);
    bus.Add("/dev/hidraw2", kVid, kPid);
    CHidIO io(&bus);
    ASSERT_EQ(io.Open(kVid, kPid), 1);
    EXPECT_EQ(io.devicePath(), "/dev/hidraw2");
}

TEST_F(HidTest, OpenWithoutAMatchFailsWithAText) {
    FakeHidBus bus;
    bus.Add("/dev/hidraw1", kVid, 0x5026);
    CHidIO io(&bus);
    std::string text;
    EXPECT_EQ(io.Open(kVid, kPid, &text), 0);
    EXPECT_FALSE(io.IsOpen());
    EXPECT_EQ(text, "No HID device 0x7A16:0x5025");
    // Once a match exists but cannot be opened, the text becomes the system text of that failure
    // instead of the no-match text.
    bus.Add("/dev/hidraw2", kVid, kPid, /*openFails=*/true);
    EXPECT_EQ(io.Open(kVid, kPid, &text), 0);
    EXPECT_EQ(text, "Permission denied");
}

TEST_F(HidTest, ExchangeCopiesTheReportLengthsAndZeroesThemOnClose) {
    FakeHidBus bus;
    auto d = bus.Add("/dev/hidraw0", kVid, kPid);
    // Reports of 1025 input, 1024 output and 64 feature bytes, as the checks below read them back.
    d->caps = HidCaps{1, 0xFF00, 1025, 1024, 64};
    CHidExchange hid(&bus);
    std::string text;
    ASSERT_EQ(hid.Open(kVid, kPid, text), 1);
    EXPECT_EQ(hid.featureReportByteLength(), 64);
    EXPECT_EQ(hid.inputReportByteLength(), 1025);
    EXPECT_EQ(hid.outputReportByteLength(), 1024);
    hid.Close();
    EXPECT_FALSE(hid.IsOpen());
    EXPECT_EQ(hid.featureReportByteLength(), 0);
    EXPECT_EQ(hid.inputReportByteLength(), 0);
    EXPECT_EQ(hid.outputReportByteLength(), 0);
}

// Each row breaks one limit: a 3-byte feature report cannot hold the request header, and any
// report over 2048 bytes exceeds the exchange's buffers; the open then fails and leaves the
// exchange closed.
TEST_F(HidTest, ExchangeRefusesReportsThatDoNotFitItsBuffers) {
    struct Row {
        const char* name;
        HidCaps caps;
    } rows[] = {
        {"feature report without room for the header", {0, 0, 65, 65, 3}},
        {"feature report over 2048 bytes", {0, 0, 65, 65, 2049}},
        {"input report over 2048 bytes", {0, 0, 4096, 65, 65}},
        {"output report over 2048 bytes", {0, 0, 65, 2049, 65}},
    };
    for (const Row& row : rows) {
        FakeHidBus bus;
        bus.Add("/dev/hidraw0", kVid, kPid)->caps = row.caps;
        CHidExchange hid(&bus);
        std::string text;
        EXPECT_EQ(hid.Open(kVid, kPid, text), 0) << row.name;
        EXPECT_FALSE(hid.IsOpen()) << row.name;
        // rfind with position 0 can match only at the start, so this checks that the text begins
        // with the phrase.
        EXPECT_EQ(text.rfind("Report length is not supported", 0), 0u) << row.name << ": " << text;
    }
}

// ---------------------------------------------------------------- feature reports

TEST_F(OpenExchange, FeatureLengthRules) {
    struct Row {
        const char* name;
        bool set;
        uint32_t length;
        int expected;
        const char* text;
    } rows[] = {
        {"SetFeature of exactly the feature length", true, 65, 1, ""},
        {"SetFeature one byte short", true, 64, 0,
         "Length is not match, dwLen=64, m_Capabilities.FeatureReportByteLength=65"},
        {"SetFeature one byte long", true, 66, 0,
         "Length is not match, dwLen=66, m_Capabilities.FeatureReportByteLength=65"},
        {"GetFeature shorter than the feature length", false, 16, 1, ""},
        {"GetFeature of the feature length", false, 65, 1, ""},
        {"GetFeature longer than the feature length", false, 66, 0,
         "Length is not match, dwLen=66, m_Capabilities.FeatureReportByteLength=65"},
    };
    // 128 bytes leave room for the 66-byte rows.
    uint8_t buffer[128] = {};
    for (const Row& row : rows) {
        std::string t;
        int r = row.set ? hid.io().SetFeature(buffer, row.length, t)
                        : hid.io().GetFeature(buffer, row.length, t);
        EXPECT_EQ(r, row.expected) << row.name;
        EXPECT_EQ(t, row.text) << row.name;
    }
    // Of the three SetFeature rows only the 65-byte one reached the fake; the refused ones sent
    // nothing.
    EXPECT_EQ(dongle->features.size(), 1u) << "only the valid SetFeature reached the device";
}

TEST_F(HidTest, EveryPrimitiveOfAClosedDeviceAsksToOpenIt) {
    // A CHidIO with no bus is never open, so each primitive refuses before touching any device.
    CHidIO io(nullptr);
    uint8_t buffer[65] = {};
    uint32_t moved = 7;
    std::string t[4];
    EXPECT_EQ(io.SetFeature(buffer, 65, t[0]), 0);
    EXPECT_EQ(io.GetFeature(buffer, 65, t[1]), 0);
    EXPECT_EQ(io.WriteReport(buffer, 65, moved, t[2]), 0);
    // The write count is reset from 7 to 0 even though no write was tried.
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(io.ReadReport(buffer, 65, moved, t[3]), 0);
    for (const auto& text : t)
        EXPECT_EQ(text, "Please check to open the device");
}

TEST_F(OpenExchange, FailingFeatureCallGivesTheSystemText) {
    // Makes the fake's SetFeature fail; the returned text is the system error text of that
    // failure.
    dongle->setFeatureResult = -1;
    uint8_t buffer[65] = {};
    EXPECT_EQ(hid.io().SetFeature(buffer, 65, text), 0);
    EXPECT_EQ(text, "Broken pipe");
}

// ---------------------------------------------------------------- output/input reports

TEST_F(OpenExchange, WriteTimeOutKeepsTheWritePendingUntilAWriteCompletesOrClose) {
    // writeResult 0 plays a time-out, 1 a completed write and -1 a failure.
    dongle->writeResult = 0;
    uint8_t report[65] = {};
    uint32_t written = 99;
    EXPECT_EQ(hid.io().WriteReport(report, 65, written, text), 0);
    EXPECT_EQ(text, "WriteFile Timeout");
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(hid.io().writePending());
    // The 1000 ms write limit at a clock scale of 0 comes to 0, which is raised to a 50 ms floor.
    EXPECT_EQ(dongle->lastWriteTimeoutMs, 50) << "the 1000 ms limit, scaled to its floor";
    dongle->writeResult = 1;
    EXPECT_EQ(hid.io().WriteReport(report, 65, written, text), 1);
    EXPECT_EQ(written, 65u);
    EXPECT_FALSE(hid.io().writePending());
    // A pending write left by a time-out is cleared by Close as well as by a later completed
    // write.
    dongle->writeResult = 0;
    hid.io().WriteReport(report, 65, written, text);
    hid.Close();
    EXPECT_FALSE(hid.io().writePending());
}

TEST_F(OpenExchange, WriteFailureClearsPendingAndGivesTheSystemText) {
    dongle->writeResult = -1;
    uint8_t report[65] = {};
    uint32_t written = 0;
    EXPECT_EQ(hid.io().WriteReport(report, 65, written, text), 0);
    EXPECT_EQ(text, "No such device");
    EXPECT_FALSE(hid.io().writePending());
}

TEST_F(OpenExchange, ReadTimeOutGivesTheSystemTimeOutText) {
    uint8_t report[65] = {};
    uint32_t read = 5;
    // No input report is queued, so the read times out, resets the count from 5 to 0 and stays
    // pending.
    EXPECT_EQ(hid.io().ReadReport(report, 65, read, text), 0);
    EXPECT_EQ(text, platform::SystemErrorText(ETIMEDOUT));
    EXPECT_EQ(read, 0u);
    EXPECT_TRUE(hid.io().readPending());
    EXPECT_EQ(dongle->lastReadTimeoutMs, 50);
    // Back at scale 1 the same read hands the full 1000 ms to the fake; TearDown sets 1 again
    // anyway.
    platform::Clock::SetScale(1);
    hid.io().ReadReport(report, 65, read, text);
    EXPECT_EQ(dongle->lastReadTimeoutMs, 1000) << "unscaled, the limit is 1000 ms";
}

// ---------------------------------------------------------------- request and response

TEST_F(OpenExchange, RequestHeaderLengthAndAddressAreLittleEndian) {
    // Traced: byte 0 is 0, byte 1 the fixed 0x5C, bytes 2 and 3 the command 0xE7 and argument
    // 0x50, bytes 4..7 the length 0x00012345 as 45 23 01 00, and bytes 8..11 the address
    // 0x89ABCDEF as EF CD AB 89.
    hid.BeginRequest(0xE7, 0x50);
    hid.PutLengthAndAddress(0x00012345, 0x89ABCDEF);
    ASSERT_EQ(hid.Transact(0, text), 1u) << text;
    ASSERT_EQ(dongle->features.size(), 1u);
    const auto& f = dongle->features[0];
    ASSERT_EQ(f.size(), 65u) << "a request is exactly FeatureReportByteLength long";
    const std::vector<uint8_t> head = {0x00, 0x5C, 0xE7, 0x50, 0x45, 0x23, 0x01,
                                       0x00, 0xEF, 0xCD, 0xAB, 0x89, 0x00};
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 13), head);
}

// busy is how many busy answers the fake gives before the real one, marker the byte it puts at
// position 1, and fetches the GetFeature calls expected in all.
struct ResponseRow {
    const char* name;
    int busy;
    uint8_t marker;
    int status;  // -1: command + 0x10
    bool ok;
    const char* text;
    int fetches;
};
// The case by its name in the test log.
void PrintTo(const ResponseRow& row, std::ostream* os) {
    *os << row.name;
}


class Response : public OpenExchange, public ::testing::WithParamInterface<ResponseRow> {};

TEST_P(Response, MarkerStatusAndBusyWait) {
    const ResponseRow& row = GetParam();
    dongle->busy = row.busy;
    dongle->marker = row.marker;
    dongle->status = row.status;
    hid.BeginRequest(0xAA);
    ASSERT_EQ(hid.SendRequest(text), 1);
    // Expects marker 0x5A and status 0xBA, which is command 0xAA plus 0x10, so rows with status -1
    // pass the status check.
    EXPECT_EQ(hid.HidGetResponse(0x5A, 0xBA, 0, text), row.ok ? 1 : 0);
    if (!row.ok) {
        EXPECT_EQ(text, row.text);
    }
    EXPECT_EQ(dongle->getFeatures, row.fetches);
}

// The wait allows 20 fetches: 19 busy answers and then the done one make 20 and succeed, while 20
// or more busy answers fail after the 20th. A wrong marker or status fails on the fetch that shows
// it, so 3 busy answers followed by a wrong status take 4.
INSTANTIATE_TEST_SUITE_P(
    Table, Response,
    ::testing::Values(ResponseRow{"DoneAtOnce", 0, 0x5A, -1, true, "", 1},
                      ResponseRow{"Busy19TimesThenDone", 19, 0x5A, -1, true, "", 20},
                      ResponseRow{"Busy20TimesFails", 20, 0x5A, -1, false, "Chip is busy", 20},
                      ResponseRow{"StaysBusy", 1000, 0x5A, -1, false, "Chip is busy", 20},
                      ResponseRow{"DataMarkerWhereAnswerExpected", 0, 0x6A, -1, false,
                                  "Header check fail, [1]:0x6A", 1},
                      ResponseRow{"WrongStatus", 0, 0x5A, 0x33, false,
                                  "Header check fail, [2]:0x33", 1},
                      ResponseRow{"WrongStatusAfterBusy", 3, 0x5A, 0xFF, false,
                                  "Header check fail, [2]:0xFF", 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenExchange, ReplyBytesComeFromByte3AndTheRestIsZeroed) {
    // 17 reply bytes; a copy of 16 ends at 0x10, the sixteenth.
    dongle->reply = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09,
                     0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11};
    hid.BeginRequest(0xAA);
    ASSERT_EQ(hid.Transact(16, text), 1u);
    EXPECT_EQ(hid.reply()[15], 0x10);
    // A later 2-byte copy clears bytes 2..15 of the 16-byte reply left by the previous one.
    hid.BeginRequest(0xE4);
    ASSERT_EQ(hid.Transact(2, text), 1u);
    const uint8_t expected[16] = {0x01, 0x02};
    EXPECT_EQ(0, std::memcmp(hid.reply(), expected, 16)) << "stale reply bytes are cleared";
    hid.BeginRequest(0xE4);
    // Asking for 100 bytes copies at most the 16 the reply holds and still succeeds.
    ASSERT_EQ(hid.Transact(100, text), 1u) << "a copy length over 16 is bounded";
}

TEST_F(OpenExchange, TransactCodes) {
    // The request begun once is sent by both Transact calls: first the status mismatch is
    // reported, then the failing SetFeature gives kHidRequestNotSent with the system text.
    hid.BeginRequest(0xE9);
    dongle->status = 0x22;
    EXPECT_EQ(hid.Transact(0, text), kHidResponseMismatch);
    dongle->setFeatureResult = -1;
    EXPECT_EQ(hid.Transact(0, text), kHidRequestNotSent);
    EXPECT_EQ(text, "Broken pipe");
}

// ---------------------------------------------------------------- data reports

TEST_F(OpenExchange, WriteDataFillsFullOutputReportsTheLastOneZeroPadded) {
    // 3 × 64 + 1 = 193 bytes fill three output reports and put one byte in a fourth, whose
    // remaining 63 payload bytes are zero; byte 0 of each report is the report id 0.
    const uint32_t perReport = 64;
    std::vector<uint8_t> data(3 * perReport + 1);
    std::iota(data.begin(), data.end(), uint8_t{1});
    hid.BeginRequest(0xE6);
    hid.PutLengthAndAddress(static_cast<uint32_t>(data.size()), 0);
    // The announcing request for 193 bytes at address 0 goes first; WriteData then expects status
    // 0xF6 after each report.
    ASSERT_EQ(hid.Transact(0, text), 1u);
    ASSERT_EQ(hid.WriteData(data.data(), static_cast<uint32_t>(data.size()), 0xF6, text), 1u)
        << text;
    ASSERT_EQ(dongle->writes.size(), 4u);
    std::vector<uint8_t> received;
    for (const auto& w : dongle->writes) {
        ASSERT_EQ(w.size(), 65u) << "every output report has the full report length";
        EXPECT_EQ(w[0], 0) << "report id";
        received.insert(received.end(), w.begin() + 1, w.end());
    }
    EXPECT_TRUE(std::equal(data.begin(), data.end(), received.begin()));
    for (size_t i = data.size(); i < received.size(); ++i)
        ASSERT_EQ(received[i], 0) << "padding of the last report";
    // One GetFeature for the Transact response plus one after each of the four reports.
    EXPECT_EQ(dongle->getFeatures, 1 + 4) << "one response per data report";
}

TEST_F(OpenExchange, WriteDataCodes) {
    // 200 bytes would take four 64-byte reports.
    std::vector<uint8_t> data(200, 0xAB);
    hid.BeginRequest(0xE6);
    ASSERT_EQ(hid.Transact(0, text), 1u);
    // The first report times out, so the transfer returns kHidWriteFailed with the write's text.
    dongle->writeResult = 0;
    EXPECT_EQ(hid.WriteData(data.data(), 200, 0xF6, text), kHidWriteFailed);
    EXPECT_EQ(text, "WriteFile Timeout");
    dongle->writeResult = 1;
    // The fake answers the reports with 0xF6, command 0xE6 plus 0x10, so expecting 0xF7 fails on
    // the first response; only one report was recorded across both calls.
    EXPECT_EQ(hid.WriteData(data.data(), 200, 0xF7, text), kHidResponseMismatch);
    EXPECT_EQ(text, "Header check fail, [2]:0xF6");
    EXPECT_EQ(dongle->writes.size(), 1u) << "the mismatch ended the transfer";
}

TEST_F(OpenExchange, ReadDataCollectsInputReportsFromByte1) {
    // 100 bytes arrive as a full 64-byte payload and a second report with 36 bytes followed by
    // 0xCC filler; ReadData takes the payload from byte 1 and stops at 100 bytes, so the filler
    // never reaches out.
    std::vector<uint8_t> expected(100);
    std::iota(expected.begin(), expected.end(), uint8_t{7});
    for (size_t at = 0; at < expected.size(); at += 64) {
        std::vector<uint8_t> report(65, 0xCC);
        report[0] = 0;
        size_t n = std::min<size_t>(64, expected.size() - at);
        std::copy(expected.begin() + at, expected.begin() + at + n, report.begin() + 1);
        dongle->inputReports.push_back(report);
    }
    hid.BeginRequest(0xE7, CHidExchange::kBulkToHost);
    ASSERT_EQ(hid.Transact(0, text), 1u);
    std::vector<uint8_t> out(100, 0);
    ASSERT_EQ(hid.ReadData(out.data(), 100, 0xF7, text), 1u) << text;
    EXPECT_EQ(out, expected);
    EXPECT_EQ(dongle->reads, 2);
}

TEST_F(OpenExchange, ReadDataEndsOnAnEmptyOrMissingReport) {
    uint8_t out[100];
    hid.BeginRequest(0xE7, CHidExchange::kBulkToHost);
    // A report of the id byte alone has no payload and ends the read; with the queue then empty,
    // the next read times out.
    dongle->inputReports.push_back({0x00});  // the report id alone
    EXPECT_EQ(hid.ReadData(out, 100, 0xF7, text), kHidReadFailed);
    EXPECT_EQ(text, "ReadFile Size is 0");
    EXPECT_EQ(hid.ReadData(out, 100, 0xF7, text), kHidReadFailed);
    EXPECT_EQ(text, platform::SystemErrorText(ETIMEDOUT));
}

}  // namespace
}  // namespace bw
