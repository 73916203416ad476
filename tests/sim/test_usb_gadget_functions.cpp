// The bench's writers as USB functions (burnwright-gadget): the FunctionFS
// descriptor blocks and events, the bulk-only transport over the bench's
// mass-storage drives and the HID control requests over its HID dongle.
#include <gtest/gtest.h>

#include <algorithm>

#include "SimFixture.h"
#include "lib/BulkOnlyTarget.h"
#include "lib/HidGadgetFunction.h"
#include "lib/UsbFunctionDescriptors.h"
#include "transport/HidReportDescriptor.h"

namespace bw::sim::test {
namespace {

// --- descriptors and events -------------------------------------------------

struct EndpointRow {
    const char* name;
    std::vector<uint8_t> block;
    uint8_t interfaceClass;
    // Compared with the full-speed list EndpointsAt gathers: three bytes per endpoint, the packet
    // size divided by 4.
    std::vector<uint8_t> endpoints;  // address, attributes, full-speed packet, high-speed packet
};

class FunctionBlock : public ::testing::TestWithParam<EndpointRow> {};

// The descriptors at `at`: one speed's interface, optional HID descriptor and endpoints.
size_t EndpointsAt(const std::vector<uint8_t>& b, size_t at, std::vector<uint8_t>& found) {
    // b[at + 4] is the interface's endpoint count; each descriptor's first byte is its length,
    // which moves at on.
    const size_t count = b[at + 4];
    at += b[at];  // the interface
    // 0x21 is the HID descriptor type; only the HID block has one.
    if (b[at + 1] == 0x21)
        at += b[at];  // the HID class descriptor
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(b[at], 7);
        EXPECT_EQ(b[at + 1], 5);
        found.insert(found.end(), {b[at + 2], b[at + 3]});
        // Storing the packet size over 4 lets 512 fit a byte as 128.
        found.push_back(static_cast<uint8_t>(LoadLE16(&b[at + 4]) >> 2));
        at += b[at];
    }
    // The offset just past the last endpoint, where the next speed's interface starts.
    return at;
}

TEST_P(FunctionBlock, HeaderCountsTheBlockAndBothSpeedsListTheSameEndpoints) {
    const std::vector<uint8_t>& b = GetParam().block;
    ASSERT_GE(b.size(), 20u);
    EXPECT_EQ(LoadLE32(&b[0]), 3u) << "format 2";
    // The header's total length must equal the block's own size.
    EXPECT_EQ(LoadLE32(&b[4]), b.size());
    EXPECT_EQ(LoadLE32(&b[8]), 3u) << "full and high speed";
    const uint32_t count = LoadLE32(&b[12]);
    // Both speeds must list the same number of descriptors.
    EXPECT_EQ(LoadLE32(&b[16]), count);
    // The first descriptor is an interface (length 9, type 4); b[25] is its class byte at offset
    // 5.
    EXPECT_EQ(b[20], 9);
    EXPECT_EQ(b[21], 4);
    EXPECT_EQ(b[25], GetParam().interfaceClass);
    std::vector<uint8_t> full;
    std::vector<uint8_t> high;
    const size_t end = EndpointsAt(b, 20, full);
    // The high-speed walk must end exactly at the block's end.
    EXPECT_EQ(EndpointsAt(b, end, high), b.size());
    // Packet sizes (in units of 4 bytes) differ only for bulk endpoints.
    EXPECT_EQ(full, GetParam().endpoints);
    ASSERT_EQ(high.size(), full.size());
    for (size_t i = 0; i < full.size(); i += 3) {
        EXPECT_EQ(high[i], full[i]);
        // Bulk endpoints (attributes 2) get 512 bytes at high speed, stored as 128, so mass
        // storage goes from 16 to 128 while the HID interrupt endpoint keeps 16.
        EXPECT_EQ(high[i + 2], full[i + 1] == 2 ? 512 / 4 : full[i + 2]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FunctionBlock,
    ::testing::Values(
        EndpointRow{"MassStorage", BulkOnlyDescriptors(), 0x08, {0x81, 2, 64 / 4, 0x02, 2, 64 / 4}},
        EndpointRow{"Hid", HidDescriptors(33, 64), 0x03, {0x81, 3, 64 / 4}}),
    [](const auto& info) { return info.param.name; });

TEST(FunctionDescriptors, HidDescriptorNamesTheReportDescriptorLength) {
    const auto b = HidDescriptors(0x1234, 64);
    // The HID descriptor follows the 20-byte header and the 9-byte interface descriptor.
    const size_t hid = 20 + 9;
    EXPECT_EQ(b[hid + 1], 0x21);
    // bcdHID at offset 2, class descriptor count at 5, their type at 6, report descriptor length
    // at 7.
    EXPECT_EQ(LoadLE16(&b[hid + 2]), 0x0111);
    EXPECT_EQ(b[hid + 5], 1) << "one class descriptor";
    EXPECT_EQ(b[hid + 6], 0x22) << "a report descriptor";
    EXPECT_EQ(LoadLE16(&b[hid + 7]), 0x1234);
}

TEST(FunctionDescriptors, StringsBlockCarriesOneTerminatedString) {
    const auto b = FunctionStrings("Bench");
    // 16 bytes of header, 2 for the language code, and "Bench" with its terminating zero in 6.
    ASSERT_EQ(b.size(), 16u + 2 + 6);
    EXPECT_EQ(LoadLE32(&b[0]), 2u);
    EXPECT_EQ(LoadLE32(&b[4]), b.size());
    EXPECT_EQ(LoadLE16(&b[16]), 0x0409);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[18])), "Bench");
}

TEST(FunctionEvents, WholeEventsAreParsedLittleEndianAndOthersLeftOut) {
    // Each event is 12 bytes: 8 of setup data, the type byte and 3 padding bytes. Type 4 is a
    // setup, type 9 is dropped, type 2 is kept as Enable, and the three trailing bytes make no
    // whole event.
    std::vector<uint8_t> raw = {
        0xA1, 0x01, 0x00, 0x03, 0x02, 0x00, 0x40, 0x00, 4, 0, 0, 0,  // SETUP
        0,    0,    0,    0,    0,    0,    0,    0,    9, 0, 0, 0,  // ?
        0,    0,    0,    0,    0,    0,    0,    0,    2, 0, 0, 0,  // ENABLE
        1,    2,    3};                                              // a partial event
    auto events = ParseFunctionEvents(raw.data(), raw.size());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, FunctionEvent::Setup);
    EXPECT_EQ(events[0].setup.requestType, 0xA1);
    EXPECT_EQ(events[0].setup.request, 0x01);
    // Little-endian: 00 03 is 0x0300, 02 00 is 2, 40 00 is 64.
    EXPECT_EQ(events[0].setup.value, 0x0300);
    EXPECT_EQ(events[0].setup.index, 2);
    EXPECT_EQ(events[0].setup.length, 64);
    // Bit 7 of 0xA1 is set, so the data stage goes to the host.
    EXPECT_TRUE(events[0].setup.ToHost());
    EXPECT_EQ(events[1].type, FunctionEvent::Enable);
    // A null buffer yields no events even with a length of 24.
    EXPECT_TRUE(ParseFunctionEvents(nullptr, 24).empty());
}

// --- bulk-only transport -----------------------------------------------------

std::vector<uint8_t> Wrapper(uint32_t tag, uint32_t length, bool toHost,
                             const std::vector<uint8_t>& cdb) {
    // Zero-filled, so the LUN in byte 13 and unused CDB bytes stay 0.
    std::vector<uint8_t> w(kCommandWrapperSize, 0);
    // The bulk-only command signature, stored little-endian.
    StoreLE32(&w[0], 0x43425355);
    StoreLE32(&w[4], tag);
    StoreLE32(&w[8], length);
    w[12] = toHost ? 0x80 : 0x00;
    // Byte 14 holds the CDB length; the CDB itself starts at byte 15.
    w[14] = static_cast<uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), w.begin() + 15);
    return w;
}

struct WrapperRow {
    const char* name;
    std::vector<uint8_t> bytes;
    bool valid;
};

class CommandWrappers : public ::testing::TestWithParam<WrapperRow> {};

TEST_P(CommandWrappers, OnlyAWholeSignedWrapperForLunZeroIsACommand) {
    const auto& bytes = GetParam().bytes;
    EXPECT_EQ(ParseCommandWrapper(bytes.data(), bytes.size()).has_value(), GetParam().valid);
}

// w is taken by value, so kInquiry itself stays unchanged.
std::vector<uint8_t> Changed(std::vector<uint8_t> w, size_t at, uint8_t value) {
    w[at] = value;
    return w;
}

std::vector<uint8_t> Longer(std::vector<uint8_t> w) {
    w.push_back(0);
    return w;
}

// An INQUIRY of 36 bytes to the host with tag 7, the base for the invalid rows.
const std::vector<uint8_t> kInquiry = Wrapper(7, 36, true, {0x12, 0, 0, 0, 36, 0});

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandWrappers,
    ::testing::Values(WrapperRow{"Inquiry", kInquiry, true},
                      WrapperRow{"SixteenByteCdb",
                                 Wrapper(1, 0, false, std::vector<uint8_t>(16, 6)), true},
                      WrapperRow{"OneByteShort", {kInquiry.begin(), kInquiry.end() - 1}, false},
                      WrapperRow{"OneByteLong", Longer(kInquiry), false},
                      WrapperRow{"WrongSignature", Changed(kInquiry, 3, 0x44), false},
                      WrapperRow{"SecondLun", Changed(kInquiry, 13, 1), false},
                      WrapperRow{"EmptyCdb", Changed(kInquiry, 14, 0), false},
                      WrapperRow{"CdbOf17Bytes", Changed(kInquiry, 14, 17), false}),
    [](const auto& info) { return info.param.name; });

TEST(CommandWrappers, FieldsAreReadLittleEndianAndTheCdbTailIsZero) {
    auto w = Wrapper(0x01020304, 0x4000, true, {0x06, 0xE7, 0, 0, 0x10, 0});
    auto c = ParseCommandWrapper(w.data(), w.size());
    ASSERT_TRUE(c);
    EXPECT_EQ(c->tag, 0x01020304u);
    EXPECT_EQ(c->dataLength, 0x4000u);
    EXPECT_TRUE(c->toHost);
    EXPECT_EQ(c->cdbLength, 6);
    EXPECT_EQ(c->cdb[1], 0xE7);
    // Only the six given CDB bytes are copied; bytes 6..15 read 0.
    EXPECT_TRUE(std::all_of(c->cdb + 6, c->cdb + 16, [](uint8_t b) { return b == 0; }));
}

TEST(CommandWrappers, StatusWrapperIsSignedTaggedWithResidueAndStatus) {
    auto s = StatusWrapper(0xA1B2C3D4, 448, BulkOnlyStatus::Failed);
    // The status signature, the tag, 448 as the residue, and status byte 1 for Failed.
    EXPECT_EQ(LoadLE32(&s[0]), 0x53425355u);
    EXPECT_EQ(LoadLE32(&s[4]), 0xA1B2C3D4u);
    EXPECT_EQ(LoadLE32(&s[8]), 448u);
    EXPECT_EQ(s[12], 1);
}

class BulkOnly : public BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        name_ = AttachIcp(Transport::Mass);
        device_ = OpenScsi(name_);
        ASSERT_TRUE(device_);
        // target_ is declared after device_, so it is destroyed first.
        target_ = std::make_unique<BulkOnlyTarget>(*device_);
    }
    BulkOnlyOutcome Run(uint32_t length, bool toHost, const std::vector<uint8_t>& cdb,
                        std::vector<uint8_t>& buffer) {
        // Every command uses tag 1; buffer carries data out, or receives data in.
        auto w = Wrapper(1, length, toHost, cdb);
        auto command = ParseCommandWrapper(w.data(), w.size());
        EXPECT_TRUE(command);
        return target_->Run(*command, buffer);
    }
    // REQUEST SENSE of 18 bytes: the sense key, ASC and ASCQ.
    std::vector<uint8_t> Sense() {
        std::vector<uint8_t> data;
        auto out = Run(18, true, {0x03, 0, 0, 0, 18, 0}, data);
        EXPECT_EQ(out.status, BulkOnlyStatus::Passed);
        EXPECT_EQ(out.dataIn, 18u);
        // Key in the low four bits of byte 2, ASC in byte 12, ASCQ in byte 13.
        return {static_cast<uint8_t>(data[2] & 0x0F), data[12], data[13]};
    }
    std::vector<uint8_t> Flash(size_t n) {
        std::string why;
        EXPECT_TRUE(bench_->Dump(name_, "flash", dir_ / "flash.bin", &why)) << why;
        auto bytes = bw::test::ReadBytes(dir_ / "flash.bin");
        // Cut to n bytes, or fewer when the dump is shorter.
        bytes.resize(std::min(bytes.size(), n));
        return bytes;
    }

    std::string name_;
    std::unique_ptr<IScsiDevice> device_;
    std::unique_ptr<BulkOnlyTarget> target_;
};

TEST_F(BulkOnly, InquiryAndVendorCommandsMoveTheirDataThroughTheDevice) {
    std::vector<uint8_t> data;
    auto out = Run(36, true, {0x12, 0, 0, 0, 36, 0}, data);
    EXPECT_EQ(out.status, BulkOnlyStatus::Passed);
    EXPECT_EQ(out.dataIn, 36u);
    EXPECT_EQ(out.residue, 0u);
    EXPECT_EQ(std::string(data.begin() + 8, data.begin() + 15), "korVane");

    // Chip memory written with 0xE6 (data out) reads back with 0xE7 (data in).
    auto image = Pattern(0x4000, 3);
    std::vector<uint8_t> buffer = image;
    // CDB 06 E6 with a zero address writes from 0, so the dump's first 0x4000 bytes must equal the
    // image.
    out = Run(0x4000, false, {0x06, 0xE6, 0, 0, 0, 0}, buffer);
    EXPECT_EQ(out.status, BulkOnlyStatus::Passed);
    EXPECT_EQ(out.residue, 0u);
    EXPECT_EQ(Flash(image.size()), image);
    out = Run(0x4000, true, {0x06, 0xE7, 0, 0, 0, 0}, buffer);
    EXPECT_EQ(out.dataIn, 0x4000u);
    // The target refills the reused buffer; dataIn gives how many bytes are valid.
    buffer.resize(out.dataIn);
    EXPECT_EQ(buffer, image);
}

TEST_F(BulkOnly, AFailedCommandLeavesItsSenseForTheNextRequestSenseOnly) {
    std::vector<uint8_t> data;
    // READ(10) is no command of a writer drive.
    auto out = Run(512, true, {0x28, 0, 0, 0, 0, 0, 0, 0, 1, 0}, data);
    EXPECT_EQ(out.status, BulkOnlyStatus::Failed);
    EXPECT_EQ(out.dataIn, 0u);
    // Nothing moved, so the whole 512 becomes the residue.
    EXPECT_EQ(out.residue, 512u);
    EXPECT_EQ(Sense(), (std::vector<uint8_t>{0x05, 0x20, 0x00}));
    // Sense key 5 with code 0x20; the next REQUEST SENSE reads all zeros.
    EXPECT_EQ(Sense(), (std::vector<uint8_t>{0x00, 0x00, 0x00})) << "handed out once";

    // A shorter allocation gets the head of the sense data.
    Run(0, false, {0x06, 0x77, 0, 0, 0, 0}, data);
    // The wrapper asks 18 bytes but the CDB allocates 8: 8 come back and 18 − 8 = 10 is the
    // residue.
    out = Run(18, true, {0x03, 0, 0, 0, 8, 0}, data);
    EXPECT_EQ(out.dataIn, 8u);
    EXPECT_EQ(out.residue, 10u);
    EXPECT_EQ(data[2], 0x05);
    // A shortened REQUEST SENSE still takes the sense, so the next reads zeros.
    EXPECT_EQ(Sense(), (std::vector<uint8_t>{0x00, 0x00, 0x00}));
}

TEST_F(BulkOnly, BusyBecomesNotReadySenseAndAShortAnswerLeavesAResidue) {
    // A Busy fault fails the next command with sense key 2, ASC 04, ASCQ 01.
    SetFault(name_, FaultKind::Busy, 1);
    std::vector<uint8_t> data;
    auto out = Run(16, true, {0x06, 0xAA, 0, 0, 0, 0}, data);
    EXPECT_EQ(out.status, BulkOnlyStatus::Failed);
    EXPECT_EQ(Sense(), (std::vector<uint8_t>{0x02, 0x04, 0x01}));

    SetFault(name_, FaultKind::Short, 1);
    // A Short fault returns 0x200 of 0x400: the command still passes and the missing 0x200 is the
    // residue.
    out = Run(0x400, true, {0x06, 0xE7, 0, 0, 0, 0}, data);
    EXPECT_EQ(out.status, BulkOnlyStatus::Passed);
    EXPECT_EQ(out.dataIn, 0x200u);
    EXPECT_EQ(out.residue, 0x200u);
}

TEST_F(BulkOnly, AnOverlongDataPhaseNeverReachesTheDevice) {
    std::vector<uint8_t> data(BulkOnlyTarget::kMaxTransfer + 1, 0x00);
    auto out = Run(BulkOnlyTarget::kMaxTransfer + 1, false, {0x06, 0xE6, 0, 0, 0, 0}, data);
    EXPECT_EQ(out.status, BulkOnlyStatus::Failed);
    // Refused before any data is taken: the residue is the whole length, the sense key 5 with code
    // 0x24.
    EXPECT_EQ(out.residue, BulkOnlyTarget::kMaxTransfer + 1);
    EXPECT_EQ(Sense(), (std::vector<uint8_t>{0x05, 0x24, 0x00}));
    // The flash start still reads 0xFF, so none of the zero buffer was written.
    EXPECT_EQ(Flash(16), std::vector<uint8_t>(16, 0xFF));
}

TEST_F(BulkOnly, ADisconnectedDeviceIsGone) {
    SetFault(name_, FaultKind::Disconnect, std::nullopt);
    std::vector<uint8_t> data;
    auto out = Run(16, true, {0x06, 0xAA, 0, 0, 0, 0}, data);
    // Instead of a wrapper status the device is reported gone, with a reason.
    EXPECT_TRUE(out.gone);
    EXPECT_FALSE(out.why.empty());
}

// --- HID ------------------------------------------------------------------------

constexpr uint8_t kGetReport = 0x01;
constexpr uint8_t kSetReport = 0x09;

SetupPacket ControlRequest(uint8_t type, uint8_t request, uint16_t value, uint16_t length) {
    SetupPacket s;
    s.requestType = type;
    s.request = request;
    s.value = value;
    s.length = length;
    return s;
}
// GET_REPORT to the host; value 0x0300 is report type 3 in the high byte and report id 0 in the
// low byte.
const SetupPacket kGetFeature = ControlRequest(0xA1, kGetReport, 0x0300, 64);

class HidFunctionTest : public BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        name_ = AttachIcp(Transport::Hid);
        device_ = OpenHid(name_);
        ASSERT_TRUE(device_);
        function_ = std::make_unique<HidGadgetFunction>(*device_);
    }
    // SET_REPORT(Feature) of a request: the 64 bytes after the report id.
    void Request(uint8_t command, uint8_t arg = 0, uint32_t length = 0, uint32_t address = 0) {
        auto report = HidRequest(command, arg, length, address);
        auto s = ControlRequest(0x21, kSetReport, 0x0300, 64);
        // TakesData must approve the request before its data stage goes to Control.
        ASSERT_TRUE(function_->TakesData(s));
        auto answer = function_->Control(s, report.data() + 1, 64);
        ASSERT_EQ(answer.kind, ControlAnswer::Kind::Done);
    }
    std::vector<uint8_t> Response() {
        auto answer = function_->Control(kGetFeature);
        EXPECT_EQ(answer.kind, ControlAnswer::Kind::Data);
        EXPECT_EQ(answer.data.size(), 64u);
        return answer.data;
    }

    std::string name_;
    std::unique_ptr<IHidDevice> device_;
    std::unique_ptr<HidGadgetFunction> function_;
};

TEST_F(HidFunctionTest, ReportDescriptorGivesTheDevicesLengthsWithoutReportIds) {
    bool numbered = true;
    // numbered starts true, so the check shows the parser cleared it.
    HidCaps parsed = ParseReportLengths(function_->reportDescriptor(), &numbered);
    const HidCaps caps = device_->Caps();
    EXPECT_FALSE(numbered);
    EXPECT_EQ(parsed.usagePage, caps.usagePage);
    EXPECT_EQ(parsed.usage, caps.usage);
    EXPECT_EQ(parsed.inputReportByteLength, caps.inputReportByteLength);
    EXPECT_EQ(parsed.outputReportByteLength, caps.outputReportByteLength);
    EXPECT_EQ(parsed.featureReportByteLength, caps.featureReportByteLength);
    EXPECT_EQ(function_->inputReportLength(), 64);

    // GET_DESCRIPTOR with value 0x2200, the report descriptor, cut to the 9 bytes asked for.
    auto answer = function_->Control(ControlRequest(0x81, 0x06, 0x2200, 9));
    ASSERT_EQ(answer.kind, ControlAnswer::Kind::Data);
    EXPECT_EQ(answer.data, std::vector<uint8_t>(function_->reportDescriptor().begin(),
                                                function_->reportDescriptor().begin() + 9));
}

TEST_F(HidFunctionTest, AQueryIsAnsweredInTheFeatureReportAndSendsNoInputReport) {
    Request(0xAA);
    auto response = Response();
    // 0x5A and 0xBA lead the answer to 0xAA, then the firmware version highest byte first.
    EXPECT_EQ(response[0], 0x5A);
    EXPECT_EQ(response[1], 0xBA);
    EXPECT_EQ(LoadBE32(&response[2]), kDefaultFirmwareVersion);
    EXPECT_FALSE(function_->NextInputReport());
    // A shorter GET_REPORT gets the head.
    auto head = function_->Control(ControlRequest(0xA1, kGetReport, 0x0300, 2));
    EXPECT_EQ(head.data, (std::vector<uint8_t>{0x5A, 0xBA}));
}

TEST_F(HidFunctionTest, OutputReportsProgramAndEachResponseSendsTheNextInputReport) {
    auto image = Pattern(100, 9);
    Request(0xE6, 0, 100, 0x10);
    EXPECT_EQ(Response()[1], 0xF6);
    EXPECT_FALSE(function_->NextInputReport()) << "a write sends nothing to the host";
    // 100 bytes go in two 64-byte output reports, the second with 36 image bytes and 28 zeros;
    // each is answered 6A F6.
    for (size_t done = 0; done < image.size(); done += 64) {
        std::vector<uint8_t> data(64, 0);
        std::copy(image.begin() + done, image.begin() + std::min<size_t>(done + 64, 100),
                  data.begin());
        auto s = ControlRequest(0x21, kSetReport, 0x0200, 64);
        ASSERT_TRUE(function_->TakesData(s));
        EXPECT_EQ(function_->Control(s, data.data(), data.size()).kind, ControlAnswer::Kind::Done);
        auto response = Response();
        EXPECT_EQ(response[0], 0x6A);
        EXPECT_EQ(response[1], 0xF6);
    }

    Request(0xE7, 0x50, 100, 0x10);
    std::vector<uint8_t> read;
    EXPECT_EQ(Response()[1], 0xF7);
    // Each input report is released by one feature answer; the loop ends when none waits.
    while (auto report = function_->NextInputReport()) {
        ASSERT_EQ(report->size(), 64u);
        read.insert(read.end(), report->begin(), report->end());
        auto response = Response();
        EXPECT_EQ(response[0], 0x6A);
    }
    // Two reports of 64 bytes: the 100 image bytes, then 28 zero bytes.
    ASSERT_EQ(read.size(), 128u);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), read.begin()));
    EXPECT_TRUE(std::all_of(read.begin() + 100, read.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(HidFunctionTest, ABusyResponseHoldsTheNextInputReportBack) {
    Request(0xE7, 0x50, 64, 0);
    SetFault(name_, FaultKind::Busy, 1);
    // Busy for one answer: byte 1 is 0x01 and the input report waits; the next answer, 0xF7,
    // releases it.
    EXPECT_EQ(Response()[1], 0x01);
    EXPECT_FALSE(function_->NextInputReport());
    EXPECT_EQ(Response()[1], 0xF7);
    auto report = function_->NextInputReport();
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, std::vector<uint8_t>(64, 0xFF)) << "erased flash";
}

struct TakesDataRow {
    const char* name;
    uint8_t type;
    uint16_t value;
    uint16_t length;
    bool takes;
};

class HidSetReport : public HidFunctionTest, public ::testing::WithParamInterface<TakesDataRow> {};

TEST_P(HidSetReport, TakesOnlyItsOwnReportsOfTheirLength) {
    const auto& row = GetParam();
    auto s = ControlRequest(row.type, kSetReport, row.value, row.length);
    EXPECT_EQ(function_->TakesData(s), row.takes);
    // A refused request handed its data anyway must stall.
    if (!row.takes) {
        std::vector<uint8_t> data(row.length, 0x5C);
        EXPECT_EQ(function_->Control(s, data.data(), data.size()).kind, ControlAnswer::Kind::Stall);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HidSetReport,
                         ::testing::Values(TakesDataRow{"Feature", 0x21, 0x0300, 64, true},
                                           TakesDataRow{"ShortFeature", 0x21, 0x0300, 2, true},
                                           TakesDataRow{"FeatureTooLong", 0x21, 0x0300, 65, false},
                                           TakesDataRow{"FeatureBelowHeader", 0x21, 0x0300, 1,
                                                        false},
                                           TakesDataRow{"Output", 0x21, 0x0200, 64, true},
                                           TakesDataRow{"Input", 0x21, 0x0100, 64, false},
                                           TakesDataRow{"ReportIdOne", 0x21, 0x0301, 64, false},
                                           TakesDataRow{"ToTheEndpoint", 0x22, 0x0300, 64, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(HidFunctionTest, OtherRequestsStallAndSetIdleIsAccepted) {
    // SET_IDLE (0x0A) with no data is accepted.
    EXPECT_EQ(function_->Control(ControlRequest(0x21, 0x0A, 0, 0)).kind, ControlAnswer::Kind::Done);
    EXPECT_EQ(function_->Control(ControlRequest(0xA1, 0x03, 0, 1)).kind, ControlAnswer::Kind::Stall)
        << "GET_PROTOCOL of a device without boot protocol";
    EXPECT_EQ(function_->Control(ControlRequest(0xA1, kGetReport, 0x0100, 64)).kind,
              ControlAnswer::Kind::Stall)
        << "input reports travel on the interrupt endpoint";
    // Stalls leave the function usable.
    EXPECT_FALSE(function_->gone());
}

TEST_F(HidFunctionTest, ADisconnectedDongleIsGone) {
    SetFault(name_, FaultKind::Disconnect, std::nullopt);
    auto report = HidRequest(0xAA);
    auto s = ControlRequest(0x21, kSetReport, 0x0300, 64);
    // The SET_REPORT stalls, the function marks itself gone with a reason, and later GET_REPORTs
    // stall too.
    EXPECT_EQ(function_->Control(s, report.data() + 1, 64).kind, ControlAnswer::Kind::Stall);
    EXPECT_TRUE(function_->gone());
    EXPECT_FALSE(function_->why().empty());
    EXPECT_EQ(function_->Control(kGetFeature).kind, ControlAnswer::Kind::Stall);
}

}  // namespace
}  // namespace bw::sim::test
