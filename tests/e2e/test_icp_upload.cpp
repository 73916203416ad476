// Console read-back (/Upload...) of the ICP writer: the chip through the
// online ICP dongle or the ICE library, the offline writer's SPI flashes,
// and the refusals that must leave no file behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "e2e/IcpBench.h"
#include "platform/FileLock.h"
#include "platform/Paths.h"

namespace bw {
namespace {

using namespace test;

// Fixture for read-back runs. Every test writes to the single path given by Target(), so a test
// can tell whether a run stored a file by checking whether that path exists.
class IcpUpload : public IcpConsole {
protected:
    std::string Target() const { return work / "readback.bin"; }
    // Files of the work folder other than the ones the fixture made.
    // An object file whose configuration word leaves the chip unlocked, so
    // that it can be read back.
    std::string UnlockedObj(const std::vector<uint8_t>& image) {
        // The image goes to image.bin and the object to job.obj. Both names are fixed, so each
        // call overwrites the files made by the call before it.
        WriteBytes(work / "image.bin", image);
        Sim({"mkobj", "--body", "U812H313", "--image", work / "image.bin", "--out",
             work / "job.obj", "--config", "FFFFFFFF"});
        return work / "job.obj";
    }
    // Counts the entries of the work folder as the newline-ended lines of `ls -A`, which lists dot
    // files but not . and .. entries. The result is only compared with an earlier count, so the
    // fixture's own files cancel out.
    size_t Leftovers() {
        auto r = RunProgram("/bin/ls", {"-A", work.path()});
        return static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n'));
    }
};

// The parameter is the transport name handed to AttachDongle ("mass" or "hid"); it is also used as
// the test name.
class IcpUploadTransport : public IcpUpload, public ::testing::WithParamInterface<std::string> {};

// The chip is first programmed through the same transport, and is then read back whole and as a
// range.
TEST_P(IcpUploadTransport, ReadsBackTheChipThatAnEarlierRunProgrammed) {
    AttachDongle(GetParam());
    auto image = Pattern(50001, 6);
    std::string obj = UnlockedObj(image);
    ASSERT_EQ(Burn({"/Console", "/Operation:epv", "/FlashFile:" + obj}).status, 0);

    // The whole chip (the size the device check finds).
    auto r = Burn({"/Console", "/Upload:" + Target()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ExpectInOrder(r.out, {"Information: Start to do upload... \r\n",
                          "Information: Use ICP Interface (BP00,BP01) \r\n",
                          "Information: Upload data to file \r\n", "Progress: 100 % \r\n",
                          "Information: Store File to " + Target() + " Success!!! \r\n",
                          "Information: Terminated to do upload... \r\n"});
    // The stored file must match the simulated flash byte for byte, not just the image: the chip
    // bytes past the 50001-byte image are compared too.
    EXPECT_EQ(ReadBytes(Target()), Dump("flash"));
    EXPECT_EQ(ReadBytes(Target()).size(), kChipSize);

    // A range: start + size exactly the chip passes.
    r = Burn({"/Console", "/Upload:" + Target(), "/UploadStart:1000", "/UploadSize:1F000"});
    EXPECT_EQ(r.status, 0) << r.out;
    auto part = ReadBytes(Target());
    ASSERT_EQ(part.size(), 0x1F000u);
    // Only the image part is compared: image bytes 0x1000 up to 50001 (45905 bytes) against the
    // start of the range. The erased tail after them is not checked here.
    EXPECT_TRUE(std::equal(image.begin() + 0x1000, image.end(), part.begin()));
}

INSTANTIATE_TEST_SUITE_P(Dongle, IcpUploadTransport, ::testing::Values("mass", "hid"),
                         [](const auto& info) { return info.param; });

// A read-back that cannot learn the chip's size says why, as a run would:
// another run holds the writer (and which), no writer is attached, the board
// answers are no valid answers (never a size computed from them), or there is
// no chip board. With the size given the same reason ends it, and never a
// "real size [0x00000000]". No file is left.
struct NoSizeRow {
    // Used as the test name through PrintTo and the name generator.
    const char* name;
    const char* setUp;  // "held", "absent", "marker", "busy"
    // These lines must appear in this order, between the run's start-upload line and its
    // terminated line.
    std::vector<std::string> lines;
};
void PrintTo(const NoSizeRow& row, std::ostream* os) {
    *os << row.name;
}

class IcpUploadNoSize : public IcpUpload, public ::testing::WithParamInterface<NoSizeRow> {};

TEST_P(IcpUploadNoSize, SaysWhyAndLeavesNoFile) {
    const NoSizeRow& row = GetParam();
    const std::string setUp = row.setUp;
    // The "absent" case attaches no dongle, so the run finds no writer.
    if (setUp != "absent")
        AttachDongle("mass");
    // Declared outside the if so that, in the "held" case, the lock it takes stays in force for
    // both runs in the loop below.
    platform::FileLock held;
    if (setUp == "held") {
        ASSERT_EQ(held.LockFile(bench() + "/icp0.lock"), platform::FileLock::Result::Locked);
    }
    // For these two cases the setUp text is passed straight through as the bench fault name.
    if (setUp == "marker" || setUp == "busy")
        Sim({bench(), "fault", "icp0", setUp});
    // Each case runs twice, first without and then with /UploadSize. The trace records the
    // argument count (2 or 3) to tell the two runs apart in a failure.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"/Console", "/Upload:" + Target()},
          std::vector<std::string>{"/Console", "/Upload:" + Target(), "/UploadSize:100"}}) {
        SCOPED_TRACE(args.size());
        auto r = Burn(args);
        EXPECT_EQ(r.status, 1);
        std::vector<std::string> lines{"Information: Start to do upload... \r\n"};
        lines.insert(lines.end(), row.lines.begin(), row.lines.end());
        lines.push_back("Information: Terminated to do upload... \r\n");
        ExpectInOrder(r.out, lines);
        // With the size unknown, the run must not go on and report a zero chip size.
        EXPECT_EQ(r.out.find("real size [0x00000000]"), std::string::npos) << r.out;
        EXPECT_FALSE(platform::FileExists(Target()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Writers, IcpUploadNoSize,
    ::testing::Values(
        NoSizeRow{"HeldByAnotherRun",
                  "held",
                  {"Error: Already other process access \r\n",
                   "Information: Another run holds \"icp0\": wait until it ends, or choose "
                   "another writer with /Writer (/ListWriters lists them). \r\n"}},
        NoSizeRow{"NoWriter",
                  "absent",
                  {"Error: Open Devie Fail!!! \r\n", "Information: No writer found: looked for "}},
        NoSizeRow{"BoardAnswersWithAWrongMarker",
                  "marker",
                  {"Error: The chip board's answer is not valid: CID 0x8915 is no chip board of "
                   "this writer."}},
        NoSizeRow{"DongleBusyToEverything",
                  "busy",
                  {"Error: The chip board did not answer the CID query (The dongle did not "
                   "answer the identity query (SCSI status 0x08"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IcpUpload, RefusalsLeaveNoFileAndAnEarlierFileUntouched) {
    AttachDongle("mass");
    const size_t before = Leftovers();
    // Start 1 plus size 0x20000 gives 0x20001. That is one byte past the real size of 0x20000, so
    // the run is refused before any file is made.
    auto r = Burn({"/Console", "/Upload:" + Target(), "/UploadStart:1", "/UploadSize:20000"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Error: Forbidden: You are access from targe chip size [0x00020001], "
                         "but the chip real size [0x00020000] \r\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(platform::FileExists(Target()));
    // The same count as before means the refusal left no file of any name in the folder.
    EXPECT_EQ(Leftovers(), before);

    // A read that fails half-way keeps the earlier file as it was.
    WriteBytes(Target(), {1, 2, 3});
    // The status fault makes the read fail after the run has started. The earlier three-byte file
    // must survive unchanged.
    Sim({bench(), "fault", "icp0", "status"});
    r = Burn({"/Console", "/Upload:" + Target(), "/UploadSize:8000"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find("Success"), std::string::npos) << r.out;
    EXPECT_EQ(ReadBytes(Target()), (std::vector<uint8_t>{1, 2, 3}));
    // One more entry than before: Target itself, which still holds {1, 2, 3}.
    EXPECT_EQ(Leftovers(), before + 1);
}

TEST_F(IcpUpload, ALockedChipIsRefusedBeforeAnyFileExists) {
    // The second argument asks for a chip whose option setting is locked against reading.
    AttachDongle("hid", /*locked=*/true);
    auto r = Burn({"/Console", "/Upload:" + Target(), "/UploadSize:100"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Error: Forbidden: The targe chip option setting is locked to access. "
                         "\r\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(platform::FileExists(Target()));
}

TEST_F(IcpUpload, TheOfflineWritersTwoSpiFlashes) {
    AttachDongle("hid");
    auto image = Pattern(3000, 1);
    std::string obj = MakeObj("U812H313", image);
    auto data = Pattern(20000, 2);
    WriteBytes(work / "data.bin", data);
    // The offline writer is loaded by a program-only run: the object goes to its internal flash
    // and data.bin to its external flash.
    ASSERT_EQ(Burn({"/Console", "/OfflineInternalFlash:" + obj,
                    "/OfflineExternalFlash:" + (work / "data.bin"), "/Operation:p"})
                  .status,
              0);
    auto spi2 = Dump("spi2");

    // With no /UploadSource the read comes from spi2. The assertion fixes the default length at
    // 0x120000 bytes of that dump.
    auto r = Burn({"/Console", "/Upload:" + Target(), "/UploadOffline"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("Use ICP Interface"), std::string::npos) << r.out;
    EXPECT_EQ(ReadBytes(Target()), std::vector<uint8_t>(spi2.begin(), spi2.begin() + 0x120000));

    // Source 2 reads the flash that holds data.bin. 0x4E20 is 20000, which is exactly the data's
    // length.
    r = Burn({"/Console", "/Upload:" + Target(), "/UploadOffline", "/UploadSource:2",
              "/UploadSize:4E20"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadBytes(Target()), data);

    // Target is removed first, so that FileExists below reflects only what the refused runs do.
    platform::RemoveFile(Target());
    // Each size is one byte past the size of that source (0x400000 for source 1, 0x2000000 for
    // source 2). Each must be refused and must leave no file.
    struct Row {
        std::string source, size;
        const char* text;
    } rows[] = {
        {"1", "400001", "[0x00400001], but the chip real size [0x00400000]"},
        {"2", "2000001", "[0x02000001], but the chip real size [0x02000000]"},
    };
    for (const auto& row : rows) {
        r = Burn({"/Console", "/Upload:" + Target(), "/UploadOffline",
                  "/UploadSource:" + row.source, "/UploadSize:" + row.size});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(row.text), std::string::npos) << r.out;
        EXPECT_FALSE(platform::FileExists(Target()));
    }
}

TEST_F(IcpUpload, ThroughTheIceLibraryTheFlashAndTheSpiFlash) {
    Sim({bench(), "attach", "ice-dongle", "--cid", kCid, "--pdid", kPdid});
    auto image = Pattern(40000, 3);
    std::string obj = UnlockedObj(image);
    ASSERT_EQ(Burn({"/Console", "/Operation:epv", "/FlashFile:" + obj}).status, 0);
    auto r = Burn({"/Console", "/Upload:" + Target()});
    EXPECT_EQ(r.status, 0) << r.out;
    // The ICE dongle reports its own pin pair, which is different from the BP00,BP01 pair of the
    // ICP dongle.
    EXPECT_NE(r.out.find("Information: Use ICP Interface (ICECLK,ICEDATA) \r\n"),
              std::string::npos);
    auto back = ReadBytes(Target());
    ASSERT_EQ(back.size(), kChipSize);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));

    auto data = Pattern(33000, 7);
    WriteBytes(work / "data.bin", data);
    Sim({bench(), "load", "ice0", "spi1", work / "data.bin"});
    // Start 8 with size 0x80E0 (32992) ends exactly at the 33000th byte of the data loaded into
    // the ICE dongle's spi1.
    r = Burn({"/Console", "/Upload:" + Target(), "/UploadSource:2", "/UploadStart:8",
              "/UploadSize:80E0"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(ReadBytes(Target()), std::vector<uint8_t>(data.begin() + 8, data.end()));
}

// One bit flipped on its way from the writer must not end in a file that
// passes for the chip's content: every block is read twice.
struct FlipRow {
    // Used as the test name through PrintTo and the name generator.
    const char* name;
    std::vector<std::string> attach;  // after "BENCH attach"
    // The bench device that is given the corrupt fault and later dumped: icp0 for the ICP dongle,
    // ice0 for the ICE library.
    std::string device;
    std::vector<std::string> args;  // after /Upload:<target>
    int after;                      // reads that pass before the flipped one
    const char* memory;             // what is read back (its first 0x10000 bytes)
};
void PrintTo(const FlipRow& row, std::ostream* os) {
    *os << row.name;
}

class IcpUploadFlip : public IcpUpload, public ::testing::WithParamInterface<FlipRow> {};

TEST_P(IcpUploadFlip, ABitChangedOnTheWayLeavesNoFile) {
    const FlipRow& row = GetParam();
    std::vector<std::string> attach{bench(), "attach"};
    attach.insert(attach.end(), row.attach.begin(), row.attach.end());
    Sim(attach);
    // Only the read after row.after good reads comes back with a changed bit. The run must notice
    // this by comparing its two reads of the same 0x4000-byte block.
    Sim({bench(), "fault", row.device, "corrupt", "1", "--after", std::to_string(row.after)});
    std::vector<std::string> args{"/Console", "/Upload:" + Target()};
    args.insert(args.end(), row.args.begin(), row.args.end());
    auto r = Burn(args);
    EXPECT_EQ(r.status, 1) << r.out;
    // /UploadSize:10000 covers four 0x4000-byte blocks. The message names the block's address,
    // which the test does not fix.
    EXPECT_NE(r.out.find("Error: Two reads of 0x4000 bytes at 0x"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("gave different data: what arrives cannot be trusted, so no file is "
                         "stored. \r\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("Success"), std::string::npos) << r.out;
    EXPECT_FALSE(platform::FileExists(Target()));

    // The fault has passed: the same read-back now stores what the writer holds.
    r = Burn(args);
    EXPECT_EQ(r.status, 0) << r.out;
    Sim({bench(), "dump", row.device, row.memory, work / "memory.bin"});
    const auto memory = ReadBytes(work / "memory.bin");
    // Guards the slice below, which takes the first 0x10000 bytes of the dump.
    ASSERT_GE(memory.size(), 0x10000u);
    EXPECT_EQ(ReadBytes(Target()), std::vector<uint8_t>(memory.begin(), memory.begin() + 0x10000));
}

// The after counts differ between the mass-storage or ICE rows and the HID rows; each count is
// chosen so that the flipped read falls inside the 0x10000-byte read-back.
INSTANTIATE_TEST_SUITE_P(
    Sources, IcpUploadFlip,
    ::testing::Values(FlipRow{"OnlineMassStorage",
                              {"icp-dongle", "--transport", "mass", "--cid", kCid, "--pdid", kPdid},
                              "icp0",
                              {"/UploadSize:10000"},
                              4,
                              "flash"},
                      FlipRow{"OnlineHid",
                              {"icp-dongle", "--transport", "hid", "--cid", kCid, "--pdid", kPdid},
                              "icp0",
                              {"/UploadSize:10000"},
                              300,
                              "flash"},
                      FlipRow{"OfflineSecondSpiFlash",
                              {"icp-dongle", "--transport", "mass", "--cid", kCid, "--pdid", kPdid},
                              "icp0",
                              {"/UploadOffline", "/UploadSize:10000"},
                              3,
                              "spi2"},
                      FlipRow{"OfflineFirstSpiFlash",
                              {"icp-dongle", "--transport", "hid", "--cid", kCid, "--pdid", kPdid},
                              "icp0",
                              {"/UploadOffline", "/UploadSource:2", "/UploadSize:10000"},
                              300,
                              "spi1"},
                      FlipRow{"IceLibrary",
                              {"ice-dongle", "--cid", kCid, "--pdid", kPdid},
                              "ice0",
                              {"/UploadSize:10000"},
                              3,
                              "flash"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each row must be refused with exit status 2 and an Error line, and must not create Target. The
// rows are: a size with no /Upload, source 3, and a size of zero.
TEST_F(IcpUpload, ReadBackOptionsWithoutAFileAreRefused) {
    struct Row {
        std::vector<std::string> args;
        int status;
    } rows[] = {
        {{"/Console", "/UploadSize:100"}, 2},
        {{"/Console", "/Upload:" + Target(), "/UploadSource:3"}, 2},
        {{"/Console", "/Upload:" + Target(), "/UploadSize:0"}, 2},
    };
    for (const auto& row : rows) {
        auto r = Burn(row.args);
        EXPECT_EQ(r.status, row.status) << r.out;
        EXPECT_NE(r.out.find("Error:"), std::string::npos) << r.out;
        EXPECT_FALSE(platform::FileExists(Target()));
    }
}

}  // namespace
}  // namespace bw
