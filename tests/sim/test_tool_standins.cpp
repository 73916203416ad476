// The stand-ins of the external writer programs on a simulated bench: the
// documented output grammar, the memories they change, and bench faults that
// make them print fail lines or end early.
#include "SimFixture.h"
#include "config/ObjFile.h"

namespace bw::sim::test {
namespace {

using bw::test::BinPath;
using bw::test::ExpectInOrder;
using bw::test::ReadBytes;
using bw::test::RunProgram;
using bw::test::RunResult;
using bw::test::WriteBytes;

// Each test writes job.obj with a 10000-byte image, then runs the writer programs against the
// bench folder.
class StandIns : public BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        for (size_t i = 0; i < image_.size(); ++i)
            image_[i] = static_cast<uint8_t>(i * 7 + 3);
        ObjFileSpec spec;
        spec.BodyName = "UZW120A";
        spec.Image = image_;
        WriteBytes(obj(), BuildObjectFile(spec));
    }
    std::string obj() const { return dir_ / "job.obj"; }
    RunResult Run(const char* tool, const std::vector<std::string>& args) {
        // BURNWRIGHT_SIM points the program at this bench's folder, so it acts on the devices
        // attached here.
        return RunProgram(BinPath(tool), args, {{"BURNWRIGHT_SIM", dir_.path()}});
    }
    std::vector<uint8_t> Dump(const std::string& device, const std::string& memory) {
        std::string why;
        EXPECT_TRUE(bench_->Dump(device, memory, dir_ / "dump.bin", &why)) << why;
        return ReadBytes(dir_ / "dump.bin");
    }

    // Sized here so SetUp can fill it in place.
    std::vector<uint8_t> image_ = std::vector<uint8_t>(10000);
};

TEST_F(StandIns, OtpProgramsVerifiesAndLocksThenRefusesTheLockedChip) {
    AttachRequest r;
    r.kind = DeviceKind::OtpDongle;
    const std::string otp = Attach(r);
    // Blank check, program, verify and lock must appear in that order, ending with the pass line.
    RunResult run = Run("OTPWriter", {"/OTPOption:bpvl", "/ObjBinFile:" + obj(), "/OTP"});
    EXPECT_EQ(run.status, 0) << run.out;
    ExpectInOrder(run.out, {"[OTP] Blank Check: Start\r\n", "[OTP] Program: Start\r\n",
                            "[OTP] PERCENT:40\r\n", "[OTP] PERCENT:100\r\n",
                            "[OTP] Verify: Done\r\n", "[OTP] Lock: Done\r\n", "(O) OTP Pass\r\n"});
    auto memory = Dump(otp, "otp");
    // Only the first 10000 bytes of the dump are compared.
    EXPECT_TRUE(std::equal(image_.begin(), image_.end(), memory.begin()));
    // The chip was locked by the run above, so a program-only run ends with status 1 and a fail
    // line naming the lock.
    run = Run("OTPWriter", {"/OTPOption:p", "/ObjBinFile:" + obj(), "/OTP"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("(X) Program Fail: the chip is locked\r\n"), std::string::npos);
}

TEST_F(StandIns, OtpFaultsGiveAFailLineOrAnEarlyEnd) {
    AttachRequest r;
    r.kind = DeviceKind::OtpDongle;
    const std::string otp = Attach(r);
    SetFault(otp, FaultKind::Corrupt, 1);
    RunResult run = Run("OTPWriter", {"/OTPOption:pv", "/ObjBinFile:" + obj(), "/OTP"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("(X) Verify Fail: data differ in the block at 0x0\r\n"),
              std::string::npos)
        << run.out;

    // Three pieces go through before the dongle drops; the SPI run ends with status 3, with
    // progress but no pass or done line.
    SetFault(otp, FaultKind::Disconnect, 3);  // three pieces, then gone
    run = Run("OTPWriter", {"/SPIOption:dv", "/ObjBinFile:" + obj(), "/SPI"});
    EXPECT_EQ(run.status, 3);
    EXPECT_NE(run.out.find("[SPI] PERCENT:"), std::string::npos);
    EXPECT_EQ(run.out.find("(O)"), std::string::npos);
    EXPECT_EQ(run.out.find("Download: Done"), std::string::npos);

    // The disconnect still holds for this run, so INFO reports the dongle disconnected and no
    // chip.
    run = Run("OTPWriter", {"/DeviceOption:c", "/INFO"});
    EXPECT_EQ(run.out, "[DEVICE] Dongle: Disconnect\r\n[DEVICE] Chip: (None)\r\n");
}

TEST_F(StandIns, UsbWriterAnswersItsIdAndTheCommonIdOnly) {
    AttachRequest r;
    r.kind = DeviceKind::UsbWriter;
    r.deviceId = "77";
    const std::string usb = Attach(r);
    // The writer answers its own id 77 and the common id 32821 alike.
    for (const char* id : {"77", "32821"}) {
        RunResult run = Run("USBWriter", {"/Console", std::string("/Device:") + id});
        EXPECT_EQ(run.status, 0) << id;
        ExpectInOrder(run.out,
                      {"Information: USB Writer device found.", "Information: Chip found."});
    }
    // Any other id, here 78, finds no device and ends with status 1.
    RunResult run = Run("USBWriter", {"/Console", "/Device:78"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find("device found"), std::string::npos);

    run = Run("USBWriter",
              {"/Console", "/Device:77", "/ObjBinFile:" + obj(), "/Option:ebpv", "/Auto"});
    EXPECT_EQ(run.status, 0) << run.out;
    ExpectInOrder(run.out,
                  {"Information: Ready...\r\n", "Information: Erasing\r\n",
                   "Information: Blank checking\r\n", "Information: Programming\r\n",
                   "Progress: 81\r\n", "Information: Verifying\r\n", "Information: Pass\r\n"});
    auto flash = Dump(usb, "flash");
    EXPECT_TRUE(std::equal(image_.begin(), image_.end(), flash.begin()));

    // A Status fault with count 1 fails the programming step at 0x0 with status 1.
    SetFault(usb, FaultKind::Status, 1);
    run =
        Run("USBWriter", {"/Console", "/Device:77", "/ObjBinFile:" + obj(), "/Option:p", "/Auto"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("Error: Programming failed at 0x0.\r\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace bw::sim::test
