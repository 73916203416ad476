// Report lengths from hand-made HID report descriptors, and how the hidraw
// backend finds a node's descriptor in sysfs.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "support/TestSupport.h"
#include "transport/HidReportDescriptor.h"
#include "transport/linux/HidrawHidBus.h"

namespace bw {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins descriptor fragments, in order, into one byte string.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Vendor page 0xFF00, usage 1, application collection ... end collection.
const Bytes kOpen = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
const Bytes kClose = {0xC0};
const Bytes kBytes = {0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08};  // logical 0..255, size 8
// Report Count item with a one-byte value.
Bytes Count(uint8_t n) {
    return {0x95, n};
}
// Report ID item; a descriptor using it makes its reports numbered, which adds an id byte to each
// length.
Bytes Id(uint8_t id) {
    return {0x85, id};
}
// Usage 1 followed by a main item with data 0x02; the three differ only in the main item tag:
// Input, Output or Feature.
const Bytes kInput = {0x09, 0x01, 0x81, 0x02};
const Bytes kOutput = {0x09, 0x01, 0x91, 0x02};
const Bytes kFeature = {0x09, 0x01, 0xB1, 0x02};

// Expected lengths of each kind, whether report ids were used, and the top-level usage page and
// usage, defaulting to those of kOpen.
struct DescriptorRow {
    const char* name;
    Bytes descriptor;
    uint16_t input, output, feature;
    bool numbered;
    uint16_t usagePage = 0xFF00;
    uint16_t usage = 1;
};
// The case by its name in the test log.
void PrintTo(const DescriptorRow& row, std::ostream* os) {
    *os << row.name;
}


class ReportLengths : public ::testing::TestWithParam<DescriptorRow> {};

TEST_P(ReportLengths, AsTheClassDriverReportsThem) {
    const DescriptorRow& row = GetParam();
    // Starts the flag at the opposite of the expected value, so the parser must write it whichever
    // way it comes out.
    bool numbered = !row.numbered;
    HidCaps caps = ParseReportLengths(row.descriptor, &numbered);
    EXPECT_EQ(caps.inputReportByteLength, row.input);
    EXPECT_EQ(caps.outputReportByteLength, row.output);
    EXPECT_EQ(caps.featureReportByteLength, row.feature);
    EXPECT_EQ(numbered, row.numbered);
    EXPECT_EQ(caps.usagePage, row.usagePage);
    EXPECT_EQ(caps.usage, row.usage);
}

// Each length is the bytes of the longest report of that kind plus one id byte: 64 items of 8 bits
// give 65; numbered inputs of 8 and 16 bytes give 17; 10 + 6 input bytes give 17; 3 + 5 bits make
// one byte, giving 2, and 12 bits two, giving 3; Pop restores size 8 and count 4 after the 8 ×
// 16-bit feature, giving 17 and 5; the long item's data is skipped; usage 0x0B with 0xFF0C0005
// gives page 0xFF0C, usage 5; huge size and count saturate at 0xFFFF.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportLengths,
    ::testing::Values(
        DescriptorRow{"Unnumbered64ByteReportsCountTheIdByte",
                      Cat({kOpen, kBytes, Count(64), kInput, Count(64), kOutput, Count(64),
                           kFeature, kClose}),
                      65, 65, 65, false},
        DescriptorRow{"LongestNumberedReportOfEachKind",
                      Cat({kOpen, kBytes, Id(1), Count(8), kInput, Id(2), Count(16), kInput, Id(3),
                           Count(4), kFeature, kClose}),
                      17, 0, 5, true},
        DescriptorRow{
            "ItemsOfOneReportAddUp",
            Cat({kOpen, kBytes, Count(10), kInput, Count(6), kInput, Count(2), kOutput, kClose}),
            17, 3, 0, false},
        DescriptorRow{"BitsRoundUpToBytes",
                      Cat({kOpen,
                           {0x75, 0x01, 0x95, 0x03},
                           kInput,
                           {0x75, 0x05, 0x95, 0x01},
                           {0x81, 0x03},
                           {0x75, 0x01, 0x95, 0x0C},
                           kOutput,
                           kClose}),
                      2, 3, 0, false},
        DescriptorRow{"PushAndPopRestoreTheGlobals",
                      Cat({kOpen,
                           kBytes,
                           Count(4),
                           {0xA4},
                           {0x75, 0x10},
                           Count(8),
                           kFeature,
                           {0xB4},
                           kInput,
                           kClose}),
                      5, 0, 17, false},
        DescriptorRow{
            "LongItemsAreSkipped",
            Cat({kOpen, {0xFE, 0x02, 0x10, 0xAA, 0xBB}, kBytes, Count(7), kInput, kClose}), 8, 0, 0,
            false},
        DescriptorRow{"FourByteUsageCarriesItsPage",
                      Cat({{0x05, 0x01, 0x0B, 0x05, 0x00, 0x0C, 0xFF, 0xA1, 0x01},
                           kBytes,
                           Count(2),
                           kInput,
                           kClose}),
                      3, 0, 0, false, 0xFF0C, 5},
        DescriptorRow{"TruncatedLastItemIsIgnored",
                      Cat({kOpen, kBytes, Count(32), kInput, Count(32), {0x09, 0x01, 0xB1}}), 33, 0,
                      0, false},
        DescriptorRow{"HugeSizesSaturate",
                      Cat({kOpen,
                           {0x77, 0xFF, 0xFF, 0xFF, 0xFF},
                           {0x97, 0xFF, 0xFF, 0xFF, 0xFF},
                           kInput,
                           kClose}),
                      0xFFFF, 0, 0, false},
        DescriptorRow{"PopWithoutPushIsHarmless",
                      Cat({kOpen, {0xB4}, kBytes, Count(3), kOutput, kClose}), 0, 4, 0, false},
        DescriptorRow{"Empty", {}, 0, 0, 0, false, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The first top-level collection fixes page 0xFF00 and usage 1; the second collection's page 1 and
// usage 6 are ignored, while its 2 input bytes join the first's 1 in report 0: 3 + 1 = 4.
TEST(ReportLengths, SecondTopLevelCollectionDoesNotChangeTheUsage) {
    Bytes d = Cat({kOpen,
                   kBytes,
                   Count(1),
                   kInput,
                   kClose,
                   {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01},
                   Count(2),
                   kInput,
                   kClose});
    HidCaps caps = ParseReportLengths(d);
    EXPECT_EQ(caps.usagePage, 0xFF00);
    EXPECT_EQ(caps.usage, 1);
    EXPECT_EQ(caps.inputReportByteLength, 4) << "unnumbered items all belong to report 0";
}

// Parses every prefix of a valid descriptor, from empty to whole; each must give at most the full
// 65 and never read beyond the cut, and a null pointer with a nonzero size gives nothing.
TEST(ReportLengths, NeverReadsPastTheEnd) {
    Bytes d = Cat({kOpen, kBytes, Count(64), kInput, Count(64), kOutput, kClose});
    for (size_t n = 0; n <= d.size(); ++n) {
        Bytes cut(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(n));
        HidCaps caps = ParseReportLengths(cut.data(), cut.size());
        EXPECT_LE(caps.inputReportByteLength, 65) << n;
    }
    EXPECT_EQ(ParseReportLengths(nullptr, 10).inputReportByteLength, 0);
}

// ---------------------------------------------------------------- hidraw sysfs

TEST(HidrawDescriptor, ReadFromTheNodesSysfsFolder) {
    test::TempDir dir;
    std::string folder = dir / "sys/class/hidraw/hidraw3/device";
    std::filesystem::create_directories(folder);
    Bytes d = Cat({kOpen, kBytes, Count(64), kInput, kClose});
    test::WriteBytes(folder + "/report_descriptor", d);
    platform::SysfsTree sysfs(dir / "sys");

    auto read = ReadHidrawReportDescriptor(sysfs, "/dev/hidraw3");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, d);
    EXPECT_FALSE(ReadHidrawReportDescriptor(sysfs, "/dev/hidraw4")) << "no such node";
    EXPECT_FALSE(ReadHidrawReportDescriptor(sysfs, "/dev/sg3")) << "not a hidraw node";
    EXPECT_FALSE(ReadHidrawReportDescriptor(sysfs, "/dev/hidraw3/..")) << "not a node name";
    EXPECT_FALSE(ReadHidrawReportDescriptor(sysfs, "hidraw")) << "no number";

    // One byte over 4096 is refused even though the file exists and reads.
    test::WriteBytes(folder + "/report_descriptor", Bytes(4097, 0));
    EXPECT_FALSE(ReadHidrawReportDescriptor(sysfs, "/dev/hidraw3")) << "over the kernel's limit";
}

TEST(HidrawDescriptor, WideErrorTextsBecomeUtf8) {
    EXPECT_EQ(NarrowText(L"Permission denied"), "Permission denied");
    // é and € become their UTF-8 sequences C3 A9 and E2 82 AC.
    EXPECT_EQ(NarrowText(L"\u00e9\u20ac"), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(NarrowText(nullptr), "");
}

}  // namespace
}  // namespace bw

namespace bw {
namespace {

// hidapi is loaded on first use: the machine's library must be found under
// the name the bus asks for, so an open fails for the node, not the library.
TEST(HidrawBus, LoadsHidapiWhenFirstUsed) {
    auto bus = MakeLinuxHidBus();
    bus->Enumerate();  // whatever is attached; must not fail to load
    std::string why;
    DeviceOpenStatus status = DeviceOpenStatus::Opened;
    // The status starts as Opened, so the check below shows that Open overwrote it; the text must
    // not be one of the library-loading failures.
    EXPECT_EQ(bus->Open("/nonexistent/hidraw99", &why, &status), nullptr);
    EXPECT_NE(status, DeviceOpenStatus::Opened);
    EXPECT_EQ(why.find("cannot be loaded"), std::string::npos) << why;
    EXPECT_EQ(why.find("lacks a function"), std::string::npos) << why;
}

}  // namespace
}  // namespace bw
