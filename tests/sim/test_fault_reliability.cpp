// Every injected fault on both transports ends a read of the chip with a
// failure (or, for a corrupted read-back, with data that verification
// rejects), never hangs, and leaves no handle open.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>

#include "lib/SimBench.h"
#include "platform/Clock.h"
#include "support/TestSupport.h"
#include "writers/icp/U812OnlineICPCmd.h"

namespace bw {
namespace {

using sim::FaultKind;
using sim::Transport;

// Counts the entries of the process's descriptor directory. The count also takes in "." and ".."
// and the descriptor that opendir holds, but those are the same at both calls, so only the
// difference between two counts means anything. Where /proc cannot be opened it returns 0 both
// times.
size_t OpenDescriptors() {
    size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// Fails means the read returns a code other than 1. SameData means it succeeds with the written
// image. OtherData means it succeeds with altered bytes, which a verify step would then reject.
enum class Outcome { Fails, SameData, OtherData };

// One table row. The name labels the case, transport and fault choose the setup, and outcome picks
// which expectations apply.
struct FaultRow {
    const char* name;
    Transport transport;
    FaultKind fault;
    Outcome outcome;
};
// The case by its name in the test log.
void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}


class FaultReliability : public ::testing::TestWithParam<FaultRow> {
protected:
    // Scale 0 shortens the command's timed waits, so a fault that makes it retry or time out ends
    // quickly instead of stalling the suite. TearDown puts back real time for the suites that
    // follow.
    void SetUp() override { platform::Clock::SetScale(0); }
    void TearDown() override { platform::Clock::SetScale(1); }
};

TEST_P(FaultReliability, AReadOfTheChipFailsOrIsCaughtAndNothingLeaks) {
    const auto& row = GetParam();
    test::TempDir dir;
    std::string why;
    ASSERT_TRUE(sim::SimBench::Init(dir / "bench", &why)) << why;
    auto bench = sim::SimBench::Open(dir / "bench", &why);
    sim::AttachRequest request;
    request.kind = sim::DeviceKind::IcpDongle;
    request.transport = row.transport;
    request.cid = 0x8941;
    request.pdid = 0x00A3131F;
    ASSERT_TRUE(bench->Attach(request, &why)) << why;

    // A 16 KiB image of i*13+1 truncated to a byte, for example i=0 gives 0x01 and i=20 gives 261,
    // which is 0x05. The bytes vary, so a read that returns the wrong data shows up as a mismatch.
    std::vector<uint8_t> image(0x4000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 13 + 1);
    // Taken before the command object exists, so any handle it opens must be gone by the time its
    // scope ends.
    size_t before = OpenDescriptors();
    {
        // Scoped so the destructor runs before the descriptor count is compared below.
        CU812OnlineICPCmd icp(bench->buses(), false, nullptr, dir / "none.ini", dir.path());
        ASSERT_EQ(icp.OpenDevice(), 1u);
        ASSERT_EQ(icp.EraseWholeChip(), 1u);
        ASSERT_EQ(icp.WriteMemory(image.data(), 0x4000, 0), 1u);

        // The fault is armed only after the erase and write have succeeded, so only the read path
        // meets it.
        ASSERT_TRUE(bench->SetFault("icp0", row.fault, std::nullopt, &why)) << why;
        // Prefilled with 0xA5, which differs from image[0] = 0x01, so a read that reports success
        // without filling the buffer cannot pass as SameData.
        std::vector<uint8_t> read(0x4000, 0xA5);
        uint32_t result = icp.ReadMemory(read.data(), 0x4000, 0);
        switch (row.outcome) {
            case Outcome::Fails:
                EXPECT_NE(result, 1u);
                break;
            case Outcome::SameData:
                EXPECT_EQ(result, 1u);
                EXPECT_EQ(read, image);
                break;
            case Outcome::OtherData:
                EXPECT_EQ(result, 1u);
                EXPECT_NE(read, image);
                break;
        }
        // Closing must succeed even after a faulted read.
        EXPECT_EQ(icp.CloseDevice(), 1u);
        EXPECT_EQ(icp.CloseDevice(), 1u);  // closing twice is harmless
    }
    // Equal counts mean every descriptor opened during the faulted read was released.
    EXPECT_EQ(OpenDescriptors(), before);
}

// The Marker fault differs by transport: over mass storage the read still succeeds with the image,
// while over HID it fails. Corrupt succeeds with changed bytes on both. The lambda turns each row
// name into the test's name suffix, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultReliability,
    ::testing::Values(
        FaultRow{"MassDisconnect", Transport::Mass, FaultKind::Disconnect, Outcome::Fails},
        FaultRow{"MassBusy", Transport::Mass, FaultKind::Busy, Outcome::Fails},
        FaultRow{"MassMarkerLeavesBulkData", Transport::Mass, FaultKind::Marker, Outcome::SameData},
        FaultRow{"MassStatus", Transport::Mass, FaultKind::Status, Outcome::Fails},
        FaultRow{"MassShortRead", Transport::Mass, FaultKind::Short, Outcome::Fails},
        FaultRow{"MassCorrupt", Transport::Mass, FaultKind::Corrupt, Outcome::OtherData},
        FaultRow{"HidDisconnect", Transport::Hid, FaultKind::Disconnect, Outcome::Fails},
        FaultRow{"HidBusy", Transport::Hid, FaultKind::Busy, Outcome::Fails},
        FaultRow{"HidMarker", Transport::Hid, FaultKind::Marker, Outcome::Fails},
        FaultRow{"HidStatus", Transport::Hid, FaultKind::Status, Outcome::Fails},
        FaultRow{"HidShortRead", Transport::Hid, FaultKind::Short, Outcome::Fails},
        FaultRow{"HidCorrupt", Transport::Hid, FaultKind::Corrupt, Outcome::OtherData}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bw
