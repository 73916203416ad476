// The bench description file, the fault counters kept in it and the device
// profiles: pure functions, no files.
#include <gtest/gtest.h>

#include "lib/BenchDescription.h"
#include "lib/DeviceProfile.h"
#include "lib/FaultState.h"

namespace bw::sim {
namespace {

// Formatting and parsing again must give a bench equal to the one built by hand, with the devices
// in the order they were added. The check at index 1 depends on that order, because icp0 was added
// second.
TEST(BenchDescription, FormatThenParseGivesTheSameDevicesInOrder) {
    BenchDescription bench;
    DeviceRecord bank("bank0");
    bank.Set("kind", "bank-writer");
    bank.SetHex("memory.spi1", 0x800000);
    DeviceRecord icp("icp0");
    icp.Set("kind", "icp-dongle");
    // The width of 8 makes the stored text zero-padded to eight hex digits, so 0xD0007F is written
    // as "0x00D0007F", which is what the last check reads back.
    icp.SetHex("pdid", 0xD0007F, 8);
    ASSERT_TRUE(bench.Add(bank));
    ASSERT_TRUE(bench.Add(icp));

    std::string why;
    auto parsed = BenchDescription::Parse(bench.Format(), &why);
    ASSERT_TRUE(parsed) << why;
    EXPECT_EQ(*parsed, bench);
    EXPECT_EQ(parsed->devices()[1].Get("pdid"), "0x00D0007F");
}

// Lines starting with ';' or '#', blank lines and a CRLF ending are skipped, and spaces inside the
// brackets and around '=' are trimmed. So "  kind = bank-writer " yields the value "bank-writer".
TEST(BenchDescription, ParseAcceptsCommentsBlanksAndSpacesAroundValues) {
    std::string why;
    auto parsed = BenchDescription::Parse(
        "; comment\n# other comment\n\n[ bank0 ]\r\n  kind = bank-writer \nmemory.spi1=0x10\n",
        &why);
    ASSERT_TRUE(parsed) << why;
    const DeviceRecord* bank = parsed->Find("bank0");
    ASSERT_TRUE(bank);
    EXPECT_EQ(bank->Get("kind"), "bank-writer");
    // The key memory.spi1 is read through MemorySize with only the part after "memory.", and its
    // value 0x10 is 16.
    EXPECT_EQ(bank->MemorySize("spi1"), 0x10u);
}

// One rejected input. The name labels the case in the log, the text is what gets parsed, and the
// error is the exact message expected in why.
struct BadText {
    const char* name;
    const char* text;
    const char* error;
};
// The case by its name in the test log.
void PrintTo(const BadText& row, std::ostream* os) {
    *os << row.name;
}


class BenchDescriptionRejects : public ::testing::TestWithParam<BadText> {};

// Parse must fail, and its message must match word for word, including the 1-based number of the
// offending line.
TEST_P(BenchDescriptionRejects, NamingTheLine) {
    std::string why;
    EXPECT_FALSE(BenchDescription::Parse(GetParam().text, &why));
    EXPECT_EQ(why, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BenchDescriptionRejects,
    ::testing::Values(
        BadText{"KeyBeforeSection", "kind=x\n", "line 1: a key before the first [device] section"},
        BadText{"LineWithoutEquals", "[a]\nkind\n", "line 2: expected key=value"},
        BadText{"UnclosedSection", "[a\n", "line 1: a section line must end with ']'"},
        BadText{"DuplicateDevice", "[a]\n[b]\n[a]\n", "line 3: device \"a\" is described twice"},
        BadText{"NameWithDot", "[a.b]\n", "line 1: \"a.b\" is not a valid device name"},
        BadText{"EmptyKey", "[a]\n=1\n", "line 2: empty key"}),
    [](const auto& info) { return std::string(info.param.name); });

// NextName returns the lowest number not yet used with the prefix. With icp0 and icp2 present it
// gives icp1, not icp3. A prefix with no devices gives 0, and other prefixes such as bank do not
// affect it.
TEST(BenchDescription, NextNameTakesTheFirstFreeNumberOfThePrefix) {
    BenchDescription bench;
    EXPECT_EQ(bench.NextName("icp"), "icp0");
    bench.Add(DeviceRecord("icp0"));
    bench.Add(DeviceRecord("icp2"));
    bench.Add(DeviceRecord("bank0"));
    EXPECT_EQ(bench.NextName("icp"), "icp1");
    EXPECT_EQ(bench.NextName("bank"), "bank1");
    EXPECT_EQ(bench.NextName("ice"), "ice0");
    // Adding a name that is already present is refused.
    EXPECT_FALSE(bench.Add(DeviceRecord("icp0")));
}

// GetU32 reads 0x-prefixed hex or decimal. 0x100000000 and 4294967296 are both 2^32, one past the
// 32-bit range, so they give no value. The same happens for bad hex digits and for a key that was
// never set.
TEST(DeviceRecord, NumbersParseInHexOrDecimalAndRejectOverflow) {
    DeviceRecord d("x");
    d.Set("a", "0x1F");
    d.Set("b", "31");
    d.Set("c", "0x100000000");
    d.Set("d", "4294967296");
    d.Set("e", "0xZZ");
    EXPECT_EQ(d.GetU32("a"), 31u);
    EXPECT_EQ(d.GetU32("b"), 31u);
    EXPECT_FALSE(d.GetU32("c"));
    EXPECT_FALSE(d.GetU32("d"));
    EXPECT_FALSE(d.GetU32("e"));
    EXPECT_FALSE(d.GetU32("missing"));
}

// With a count of 2, each hit lowers the stored setting from "2" to "1" and then removes it, and
// changed reports that the record was written. Once the setting is empty, the next request is not
// faulted.
TEST(FaultState, CountedFaultHitsThatManyRequestsThenIsGone) {
    DeviceRecord d("bank0");
    SetFault(d, FaultKind::Status, 2);
    bool changed = false;
    EXPECT_TRUE(FaultHit(d, FaultKind::Status, &changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(FaultSetting(d, FaultKind::Status), "1");
    EXPECT_TRUE(FaultHit(d, FaultKind::Status, &changed));
    EXPECT_FALSE(FaultHit(d, FaultKind::Status, &changed));
    EXPECT_EQ(FaultSetting(d, FaultKind::Status), "");
}

// With no count, the fault never runs down and every request hits it until ClearFaults removes it.
// A null changed pointer is accepted.
TEST(FaultState, FaultWithoutCountHitsEveryRequestUntilCleared) {
    DeviceRecord d("bank0");
    SetFault(d, FaultKind::Busy, std::nullopt);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(FaultHit(d, FaultKind::Busy, nullptr));
    ClearFaults(d);
    EXPECT_FALSE(FaultHit(d, FaultKind::Busy, nullptr));
}

// A counted disconnect lets the first 2 requests through, so DisconnectHit is false for them.
// After that the device reads as disconnected and every later request hits. Without a count the
// device is disconnected at once.
TEST(FaultState, DisconnectAnswersCountRequestsThenTheDeviceIsGone) {
    DeviceRecord d("icp0");
    SetFault(d, FaultKind::Disconnect, 2);
    EXPECT_FALSE(IsDisconnected(d));
    EXPECT_FALSE(DisconnectHit(d, nullptr));
    EXPECT_FALSE(DisconnectHit(d, nullptr));
    EXPECT_TRUE(IsDisconnected(d));
    EXPECT_TRUE(DisconnectHit(d, nullptr));
    EXPECT_TRUE(DisconnectHit(d, nullptr));

    DeviceRecord now("icp1");
    SetFault(now, FaultKind::Disconnect, std::nullopt);
    EXPECT_TRUE(IsDisconnected(now));
    ClearFaults(now);
    EXPECT_FALSE(IsDisconnected(now));
}

// Every fault kind's name parses back to the same kind. "clear" is not a kind, and the capitalised
// "Busy" is rejected.
TEST(FaultState, NamesParseBackAndClearIsNotAFault) {
    for (auto kind : {FaultKind::Disconnect, FaultKind::Busy, FaultKind::Marker, FaultKind::Status,
                      FaultKind::Short, FaultKind::Corrupt})
        EXPECT_EQ(ParseFaultName(FaultName(kind)), kind);
    EXPECT_FALSE(ParseFaultName("clear"));
    EXPECT_FALSE(ParseFaultName("Busy"));
}

struct FlashSizeRow {
    const char* name;
    uint32_t cid;
    uint32_t pdid;
    uint32_t size;
};
// The case by its name in the test log.
void PrintTo(const FlashSizeRow& row, std::ostream* os) {
    *os << row.name;
}


class ChipFlashSize : public ::testing::TestWithParam<FlashSizeRow> {};

TEST_P(ChipFlashSize, FollowsThePdidElseTheBoardCid) {
    EXPECT_EQ(DefaultChipFlashSize(GetParam().cid, GetParam().pdid), GetParam().size);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChipFlashSize,
    ::testing::Values(FlashSizeRow{"PdidLowBits7F", 0x8948, 0x00D0007F, 0x80000},
                      FlashSizeRow{"PdidHighBitIgnored", 0x8948, 0x00D000FF, 0x80000},
                      FlashSizeRow{"PdidZero", 0x8948, 0x00D00000, 0x1000},
                      FlashSizeRow{"LockedBoard8996", 0x8996, 0xFFFFFFFF, 0x100000},
                      FlashSizeRow{"LockedBoard8944", 0x8944, 0xFFFFFFFF, 0x30000},
                      FlashSizeRow{"LockedUnknownBoard", 0x1234, 0xFFFFFFFF, 0x80000}),
    [](const auto& info) { return std::string(info.param.name); });

// The model chooses the memories. M4 has exactly one, U812 has both spi2 and firmware, and Otp has
// firmware but no spi2.
TEST(DeviceProfile, BankWriterModelsHaveTheirMemories) {
    AttachRequest r;
    r.kind = DeviceKind::BankWriter;
    r.model = BankModel::M4;
    EXPECT_EQ(NewDeviceRecord("bank0", r).Memories().size(), 1u);
    r.model = BankModel::U812;
    DeviceRecord u812 = NewDeviceRecord("bank1", r);
    EXPECT_TRUE(u812.MemorySize("spi2"));
    EXPECT_TRUE(u812.MemorySize("firmware"));
    r.model = BankModel::Otp;
    DeviceRecord otp = NewDeviceRecord("bank2", r);
    EXPECT_FALSE(otp.MemorySize("spi2"));
    EXPECT_TRUE(otp.MemorySize("firmware"));
}

}  // namespace
}  // namespace bw::sim
