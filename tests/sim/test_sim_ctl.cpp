// The control program burnwright-sim, run as its own process.
#include <gtest/gtest.h>

#include "config/ObjFile.h"

#include <sys/stat.h>

#include "SimFixture.h"

namespace bw::sim::test {
namespace {

// Each test gets a fresh temporary directory with a bench made by running the program's "init".
// Every command line then takes the form "burnwright-sim BENCH command ...".
class SimCtl : public ::testing::Test {
protected:
    // Puts the bench path in front of the arguments and runs the built binary as a separate
    // process. The caller gets back its exit status and its captured standard output and error.
    bw::test::RunResult Sim(std::vector<std::string> args) {
        args.insert(args.begin(), bench_);
        return bw::test::RunProgram(bw::test::BinPath("burnwright-sim"), args);
    }
    // Runs "attach" with the given arguments and returns standard output, which holds the new
    // device's name. A nonzero status is recorded as a non-fatal failure, with the standard error
    // in the message, so the test goes on.
    std::string MustAttach(const std::vector<std::string>& args) {
        std::vector<std::string> full{"attach"};
        full.insert(full.end(), args.begin(), args.end());
        auto r = Sim(full);
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }
    // A fatal failure here skips the test body, so no test runs without an initialised bench.
    void SetUp() override {
        auto r = Sim({"init"});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // Declared before bench_ so it is constructed first. bench_ is built from it, and moving this
    // line below bench_ would read an unconstructed directory.
    bw::test::TempDir dir_;
    std::string bench_ = dir_ / "bench";
};

// Names are numbered per kind in attach order. The two bank writers become bank0 and bank1 and the
// two ICP dongles icp0 and icp1. The ICE dongle still gets ice0, so devices of other kinds do not
// advance a kind's counter.
TEST_F(SimCtl, AttachPrintsStableNamesPerKind) {
    EXPECT_EQ(MustAttach({"bank-writer", "u812"}), "bank0\n");
    EXPECT_EQ(MustAttach({"icp-dongle", "--transport", "hid", "--cid", "8996"}), "icp0\n");
    EXPECT_EQ(MustAttach({"bank-writer", "otp", "--firmware", "0x01020304"}), "bank1\n");
    EXPECT_EQ(MustAttach({"ice-dongle", "--pdid", "00D0007F"}), "ice0\n");
    EXPECT_EQ(MustAttach({"icp-dongle", "--transport", "mass", "--locked"}), "icp1\n");
    auto list = Sim({"list"});
    EXPECT_EQ(list.status, 0);
    // The list shows each device as a "[name]" header followed by key=value lines, and here kind
    // and transport must come right after the header in that order.
    EXPECT_NE(list.out.find("[icp0]\nkind=icp-dongle\ntransport=hid\n"), std::string::npos)
        << list.out;
    // The cid typed as "8996" is read as hexadecimal and printed back with a 0x prefix.
    EXPECT_NE(list.out.find("cid=0x8996"), std::string::npos);
}

// A 70000-byte image loaded into spi2 of model m0 dumps as the whole 0x200000-byte memory. The
// first 70000 bytes must match the image, and every byte after it must still read 0xFF.
TEST_F(SimCtl, LoadThenDumpRoundTripsAMemoryByteForByte) {
    MustAttach({"bank-writer", "m0"});
    const auto image = Pattern(70000, 21);
    bw::test::WriteBytes(dir_ / "in.bin", image);
    auto r = Sim({"load", "bank0", "spi2", dir_ / "in.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Sim({"dump", "bank0", "spi2", dir_ / "out.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto out = bw::test::ReadBytes(dir_ / "out.bin");
    ASSERT_EQ(out.size(), 0x200000u);  // the whole memory
    EXPECT_TRUE(std::equal(image.begin(), image.end(), out.begin()));
    EXPECT_TRUE(
        std::all_of(out.begin() + image.size(), out.end(), [](uint8_t b) { return b == 0xFF; }));
}

// Attaching a mass-transport dongle creates icp0.spi1.bin at 0x2000000 bytes. Its allocated blocks
// stay under 64 KiB, so the file is sparse. The "flash" memory dumps as 0x80000 bytes, all 0xFF.
TEST_F(SimCtl, AFreshSparseFlashDumpsAsFFAndTakesNoSpace) {
    MustAttach({"icp-dongle", "--transport", "mass"});
    struct stat st {};
    ASSERT_EQ(::stat((bench_ + "/icp0.spi1.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0x2000000);
    // st_blocks counts 512-byte units, so this multiplication gives the bytes actually allocated
    // on disk.
    EXPECT_LT(st.st_blocks * 512, 64 * 1024);
    auto r = Sim({"dump", "icp0", "flash", dir_ / "flash.bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto flash = bw::test::ReadBytes(dir_ / "flash.bin");
    EXPECT_EQ(flash.size(), 0x80000u);
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

// The config memory holds 16 bytes. A 2-byte load succeeds, and a 17-byte load exits with status 1
// and says "more than". The dump still shows 0x11 0x22 followed by 0xFF, so the refused load wrote
// nothing at all.
TEST_F(SimCtl, ATooLargeLoadIsRefusedAndChangesNothing) {
    MustAttach({"icp-dongle", "--transport", "mass"});
    bw::test::WriteBytes(dir_ / "small.bin", {0x11, 0x22});
    ASSERT_EQ(Sim({"load", "icp0", "config", dir_ / "small.bin"}).status, 0);
    bw::test::WriteBytes(dir_ / "big.bin", std::vector<uint8_t>(17, 0x00));
    auto r = Sim({"load", "icp0", "config", dir_ / "big.bin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("more than"), std::string::npos) << r.err;
    ASSERT_EQ(Sim({"dump", "icp0", "config", dir_ / "config.bin"}).status, 0);
    auto config = bw::test::ReadBytes(dir_ / "config.bin");
    ASSERT_EQ(config.size(), 16u);
    EXPECT_EQ(config[0], 0x11);
    EXPECT_EQ(config[1], 0x22);
    EXPECT_EQ(config[2], 0xFF);
}

TEST_F(SimCtl, MemoriesWrittenByOneProcessAreReadByTheNext) {
    // The firmware is given here without the 0x prefix used elsewhere; the version query below
    // shows it is parsed as the same hexadecimal value.
    MustAttach({"bank-writer", "m4", "--firmware", "0A0B0C0D"});
    // This process programs through the seam; the control program reads back.
    std::string why;
    auto bench = SimBench::Open(bench_, &why);
    ASSERT_TRUE(bench) << why;
    auto drive = bench->scsi().Open("bank0", &why);
    ASSERT_TRUE(drive) << why;
    const auto data = Pattern(0x4000, 4);
    // This process writes 0x4000 bytes at offset 0x1000 with vendor command 0x32 through the SCSI
    // seam. The separate program then reads the memory back from the bench's files.
    ASSERT_EQ(VendorWrite(*drive, 0x32, 0x1000, data).scsiStatus, 0);
    ASSERT_EQ(Sim({"dump", "bank0", "spi1", dir_ / "spi1.bin"}).status, 0);
    auto spi1 = bw::test::ReadBytes(dir_ / "spi1.bin");
    ASSERT_EQ(spi1.size(), 0x800000u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), spi1.begin() + 0x1000));
    // The byte just before the written range is still 0xFF, so the write started exactly at
    // 0x1000.
    EXPECT_EQ(spi1[0xFFF], 0xFF);
    std::vector<uint8_t> reply;
    VendorRead(*drive, 0x22, 0, reply, 16);
    // Bytes 2 to 5 of the 16-byte version reply hold the attached firmware number in big-endian
    // order.
    EXPECT_EQ(LoadBE32(&reply[2]), 0x0A0B0C0Du);
}

// A status fault with count 1 hits exactly one request. The next request answers normally.
TEST_F(SimCtl, FaultSetByTheProgramTakesEffectInThisProcess) {
    MustAttach({"bank-writer", "m4"});
    ASSERT_EQ(Sim({"fault", "bank0", "status", "1"}).status, 0);
    std::string why;
    auto bench = SimBench::Open(bench_, &why);
    ASSERT_TRUE(bench) << why;
    auto drive = bench->scsi().Open("bank0", &why);
    ASSERT_TRUE(drive) << why;
    std::vector<uint8_t> reply;
    EXPECT_EQ(VendorRead(*drive, 0x22, 0, reply, 16).scsiStatus, 2);
    EXPECT_EQ(VendorRead(*drive, 0x22, 0, reply, 16).scsiStatus, 0);

    ASSERT_EQ(Sim({"fault", "bank0", "disconnect"}).status, 0);
    // The bench object was opened before the disconnect and still sees the drive vanish and
    // return. Fault state is therefore read from the bench when used, not captured at Open.
    EXPECT_TRUE(bench->scsi().ListDrives().empty());
    ASSERT_EQ(Sim({"fault", "bank0", "clear"}).status, 0);
    EXPECT_EQ(bench->scsi().ListDrives().size(), 1u);
}

// A second init removes the device memory files, such as bank0.spi1.bin, but leaves other files in
// the directory. Device naming starts again at bank0.
TEST_F(SimCtl, InitEmptiesAnExistingBenchAndItsMemoryFiles) {
    MustAttach({"bank-writer", "m4"});
    bw::test::WriteFile(bench_ + "/notes.txt", "keep me");
    ASSERT_EQ(Sim({"init"}).status, 0);
    struct stat st {};
    EXPECT_NE(::stat((bench_ + "/bank0.spi1.bin").c_str(), &st), 0);
    EXPECT_EQ(bw::test::ReadFile(bench_ + "/notes.txt"), "keep me");
    EXPECT_EQ(MustAttach({"bank-writer", "u812"}), "bank0\n");
}

// FromEnvironment takes the bench path from the variable. A path without a bench fails with a
// message naming BURNWRIGHT_SIM. An unset variable fails with an empty message, so callers can
// tell "not configured" apart from "misconfigured".
TEST_F(SimCtl, TheEnvironmentVariableNamesTheBench) {
    MustAttach({"icp-dongle", "--transport", "hid"});
    ::setenv(SimBench::kEnvironmentVariable, bench_.c_str(), 1);
    std::string why;
    auto bench = SimBench::FromEnvironment(&why);
    ASSERT_TRUE(bench) << why;
    EXPECT_EQ(bench->buses().hid->Enumerate().size(), 1u);
    ::setenv(SimBench::kEnvironmentVariable, (dir_ / "nothing").c_str(), 1);
    EXPECT_FALSE(SimBench::FromEnvironment(&why));
    EXPECT_NE(why.find("BURNWRIGHT_SIM"), std::string::npos) << why;
    ::unsetenv(SimBench::kEnvironmentVariable);
    EXPECT_FALSE(SimBench::FromEnvironment(&why));
    EXPECT_EQ(why, "");
}

// One refused command line, its expected exit status and text that must appear in standard error.
// In the rows, status 2 marks usage errors and status 1 marks errors found against the bench.
struct FailureRow {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* text;  // part of the standard error
};
// The case by its name in the test log.
void PrintTo(const FailureRow& row, std::ostream* os) {
    *os << row.name;
}


// Each row runs with its own freshly initialised bench, because SimCtl's SetUp runs for every
// parameter.
class SimCtlFailure : public SimCtl, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(SimCtlFailure, ExitsWithItsStatusAndSaysWhy) {
    // bank0 is an m4, so rows naming bank0 get past the device lookup. bank9 is unknown, and m4
    // has no spi2 memory.
    MustAttach({"bank-writer", "m4"});
    auto r = Sim(GetParam().args);
    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_NE(r.err.find(GetParam().text), std::string::npos) << r.err;
    // Usage errors must also print the usage text.
    if (GetParam().status == 2) {
        EXPECT_NE(r.err.find("Usage:"), std::string::npos);
    }
}

// The name generator uses each row's name as the test name, so the names must be unique and
// contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimCtlFailure,
    ::testing::Values(
        FailureRow{"UnknownCommand", {"frobnicate"}, 2, "unknown command"},
        FailureRow{"IcpWithoutTransport", {"attach", "icp-dongle"}, 2, "--transport"},
        FailureRow{
            "BadTransport", {"attach", "icp-dongle", "--transport", "usb"}, 2, "mass or hid"},
        FailureRow{"UnknownBankModel", {"attach", "bank-writer", "m7"}, 2, "unknown model"},
        FailureRow{"BadHex", {"attach", "ice-dongle", "--cid", "12G"}, 2, "hexadecimal"},
        FailureRow{
            "OptionOfAnotherKind", {"attach", "bank-writer", "m4", "--locked"}, 2, "unexpected"},
        FailureRow{"DumpMissingFile", {"dump", "bank0", "spi1"}, 2, "DEVICE MEMORY FILE"},
        FailureRow{"UnknownFault", {"fault", "bank0", "melt"}, 2, "unknown fault"},
        FailureRow{"BadCount", {"fault", "bank0", "busy", "-1"}, 2, "COUNT"},
        FailureRow{
            "UnknownDevice", {"dump", "bank9", "spi1", "/dev/null"}, 1, "no device \"bank9\""},
        FailureRow{
            "UnknownMemory", {"dump", "bank0", "spi2", "/dev/null"}, 1, "has no memory \"spi2\""},
        FailureRow{"MissingLoadFile", {"load", "bank0", "spi1", "/nonexistent/x.bin"}, 1, "x.bin"}),
    [](const auto& info) { return std::string(info.param.name); });

// mkobj writes an object file that ParseObjectFile accepts. The body and package are joined with
// an underscore, the image is kept byte for byte, and the --config word is read as hexadecimal. A
// missing image file exits with 1, and missing options exit with 2.
TEST(SimCtlProgram, MkobjBuildsAnObjectFileThatParses) {
    bw::test::TempDir dir;
    const std::string sim = bw::test::BinPath("burnwright-sim");
    std::vector<uint8_t> image(5000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7);
    bw::test::WriteBytes(dir / "image.bin", image);
    auto r = bw::test::RunProgram(
        sim, {"mkobj", "--body", "U812H313", "--image", dir / "image.bin", "--out", dir / "job.obj",
              "--package", "LQFP48", "--serial-page", "3", "--config", "FFFFFF7E"});
    ASSERT_EQ(r.status, 0) << r.err;
    bw::ParsedObj obj;
    std::string why;
    ASSERT_TRUE(bw::ParseObjectFile(bw::test::ReadBytes(dir / "job.obj"), obj, &why)) << why;
    EXPECT_EQ(obj.Header.BodyName, "U812H313_LQFP48");
    EXPECT_EQ(obj.Image, image);
    EXPECT_EQ(obj.ConfigWord, 0xFFFFFF7Eu);

    r = bw::test::RunProgram(sim,
                             {"mkobj", "--body", "X", "--image", dir / "none", "--out", dir / "b"});
    EXPECT_EQ(r.status, 1);
    r = bw::test::RunProgram(sim, {"mkobj", "--body", "X"});
    EXPECT_EQ(r.status, 2);
}

// A directory without a bench exits with 1 and "no bench here". No arguments exits with 2. --help
// exits with 0 and prints the usage line on standard output.
TEST(SimCtlProgram, NoBenchAndHelp) {
    bw::test::TempDir dir;
    const std::string sim = bw::test::BinPath("burnwright-sim");
    auto r = bw::test::RunProgram(sim, {dir / "none", "list"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no bench here"), std::string::npos) << r.err;
    r = bw::test::RunProgram(sim, {});
    EXPECT_EQ(r.status, 2);
    r = bw::test::RunProgram(sim, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("burnwright-sim BENCH attach icp-dongle --transport mass|hid"),
              std::string::npos);
}

}  // namespace
}  // namespace bw::sim::test
