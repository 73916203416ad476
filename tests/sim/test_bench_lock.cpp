// The bench lock serialises requests and its wait is bounded: a bench held
// by someone else fails requests instead of hanging them.
#include <gtest/gtest.h>

#include <sys/file.h>

#include "SimFixture.h"
#include "lib/BenchLock.h"

namespace bw::sim::test {
namespace {

// The lock wait is cut to 50 ms so a held bench fails quickly. One M4 bank writer (bank0) and one
// HID ICP dongle (icp0) are attached, and both are opened before any lock is taken.
class HeldBenchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(SimBench::Init(dir_.path(), &why)) << why;
        BenchOptions options;
        options.lockWaitMs = 50;
        bench_ = SimBench::Open(dir_.path(), &why, options);
        ASSERT_TRUE(bench_) << why;
        AttachRequest r;
        r.kind = DeviceKind::BankWriter;
        r.model = BankModel::M4;
        ASSERT_TRUE(bench_->Attach(r, &why)) << why;
        r.kind = DeviceKind::IcpDongle;
        r.transport = Transport::Hid;
        ASSERT_TRUE(bench_->Attach(r, &why)) << why;
        drive_ = bench_->scsi().Open("bank0", &why);
        dongle_ = bench_->hid().Open("icp0", &why);
        ASSERT_TRUE(drive_ && dongle_) << why;
    }
    // A separate BenchLock on the same bench.lock file, asked to wait 0 ms, plays the part of
    // another holder.
    void Hold() {
        std::string why;
        ASSERT_TRUE(holder_.Acquire(dir_ / "bench.lock", 0, &why)) << why;
    }

    bw::test::TempDir dir_;
    std::unique_ptr<SimBench> bench_;
    std::unique_ptr<IScsiDevice> drive_;
    std::unique_ptr<IHidDevice> dongle_;
    BenchLock holder_;
};

// While the lock is held elsewhere, every path fails instead of waiting. The SCSI read returns EIO
// with "busy" in its text, SetFeature returns -1, both listings come back empty, and SetFault is
// refused.
TEST_F(HeldBenchTest, RequestsFailAsADisconnectWhileAnotherHoldsTheBench) {
    Hold();
    std::vector<uint8_t> data;
    ScsiReply reply = VendorRead(*drive_, 0x22, 0, data, 16);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.error, EIO);
    EXPECT_NE(reply.errorText.find("busy"), std::string::npos) << reply.errorText;

    auto request = HidRequest(0xAA);
    std::string why;
    EXPECT_EQ(dongle_->SetFeature(request.data(), request.size(), &why), -1);
    EXPECT_NE(why.find("busy"), std::string::npos) << why;
    EXPECT_TRUE(bench_->scsi().ListDrives().empty());
    EXPECT_TRUE(bench_->hid().Enumerate().empty());
    EXPECT_FALSE(bench_->SetFault("bank0", FaultKind::Busy, 1, &why));

    // After the release, the same open handles work again without being reopened.
    holder_.Release();
    reply = VendorRead(*drive_, 0x22, 0, data, 16);
    EXPECT_TRUE(reply.ok) << reply.errorText;
    EXPECT_EQ(data[0], 0x06);
    EXPECT_EQ(bench_->scsi().ListDrives().size(), 1u);
}

// The 60000 ms run limit only guards the test. The program must stop by itself with status 1, and
// timedOut shows that it did.
TEST_F(HeldBenchTest, AnotherProcessHoldingTheLockStopsTheControlProgramToo) {
    Hold();
    // burnwright-sim waits its default bound and then fails: exit 1, not a hang.
    auto result = bw::test::RunProgram(bw::test::BinPath("burnwright-sim"),
                                       {dir_.path(), "fault", "bank0", "busy"}, {}, "", 60000);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("busy"), std::string::npos) << result.err;
}

// While the first lock is held, a 20 ms wait runs out and the second lock is left not held. Once
// the first lets go, the same call succeeds.
TEST(BenchLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
    bw::test::TempDir dir;
    BenchLock first, second;
    std::string why;
    ASSERT_TRUE(first.Acquire(dir / "bench.lock", 0, &why)) << why;
    EXPECT_FALSE(second.Acquire(dir / "bench.lock", 20, &why));
    EXPECT_FALSE(second.held());
    first.Release();
    EXPECT_TRUE(second.Acquire(dir / "bench.lock", 20, &why)) << why;
}

}  // namespace
}  // namespace bw::sim::test
