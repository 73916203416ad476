// Several writers on one station: /ListWriters names the four ICP dongles of a
// bench (two over mass storage, two over HID), /Writer: keeps a run on one of
// them (an unknown identifier touches no device), and scripts/gang.sh programs
// all four at once, with one summary line per writer and an honest status.
#include <signal.h>

#include <algorithm>
#include <thread>
#include <tuple>

#include "platform/FileLock.h"
#include "platform/PrivateProfile.h"

#include "IcpBench.h"

namespace bw::test {
namespace {

// The writer identifiers in attach order. SetUp attaches mass, mass, hid, hid, so icp0 and icp1
// are mass storage and icp2 and icp3 are HID, which is what the /ListWriters test expects.
const std::vector<std::string> kWriters = {"icp0", "icp1", "icp2", "icp3"};

// Fixture with four dongles on one bench and one object file for U812H313. Flash and Erased read a
// writer's flash back through the simulator; RunGang drives scripts/gang.sh against that bench.
class Gang : public IcpConsole {
protected:
    void SetUp() override {
        IcpConsole::SetUp();
        // The order matters: the ListWriters and HID-protocol checks depend on which identifier
        // gets which transport.
        for (const char* transport : {"mass", "mass", "hid", "hid"})
            AttachDongle(transport);
        // 0x6000 bytes (24576) of pattern 7. Every gang test compares each writer's flash against
        // this same image.
        image = Pattern(0x6000, 7);
        job = MakeObj("U812H313", image);
    }
    // The dump covers the whole flash, so it is cut to the image length to compare it directly
    // with image. A dump shorter than the image stays short, and the comparison fails.
    std::vector<uint8_t> Flash(const std::string& writer) {
        Sim({bench(), "dump", writer, "flash", work / "dump.bin"});
        auto bytes = ReadBytes(work / "dump.bin");
        bytes.resize(std::min(bytes.size(), image.size()));
        return bytes;
    }
    // Only a non-empty dump of all 0xFF bytes counts as erased. A missing or empty dump reads as
    // "written", so a failed dump cannot pass for untouched.
    bool Erased(const std::string& writer) {
        Sim({bench(), "dump", writer, "flash", work / "dump.bin"});
        auto bytes = ReadBytes(work / "dump.bin");
        return !bytes.empty() &&
               std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
    }
    // The job comes first, then the writer identifiers in the order given. The environment points
    // the script at the station executable and the simulated bench, with time scale 0 and this
    // test's temporary folder.
    RunResult RunGang(const std::vector<std::string>& writers) {
        std::vector<std::string> args{std::string(BURNWRIGHT_SOURCE_DIR) + "/scripts/gang.sh", job};
        args.insert(args.end(), writers.begin(), writers.end());
        return RunProgram("/bin/bash", args,
                          {{"BURNWRIGHT", station.exe()},
                           {"BURNWRIGHT_SIM", bench()},
                           {"BURNWRIGHT_TIME_SCALE", "0"},
                           {"TMPDIR", tmp.path()}});
    }
    std::vector<uint8_t> image;
    std::string job;
};

TEST_F(Gang, ListWritersNamesEveryDongleWithItsTransportAndFirmware) {
    // Each dongle tells its own firmware version; one is held by another run.
    ASSERT_TRUE(platform::PrivateProfile::WriteString("icp1", "version", "0x01020304",
                                                      bench() + "/bench.ini"));
    // Holding icp3's lock file from the test makes the run report that writer as busy instead of
    // querying its firmware.
    platform::FileLock held;
    ASSERT_EQ(held.LockFile(bench() + "/icp3.lock"), platform::FileLock::Result::Locked);
    RunResult r = Burn({"/Console", "/ListWriters"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string firmware = "firmware 01.00.00.00 \r\n";
    for (const auto& [writer, transport, identity] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"icp0", "ICP dongle, mass storage, ", firmware},
             {"icp1", "ICP dongle, mass storage, ", "firmware 01.02.03.04 \r\n"},
             {"icp2", "ICP dongle, HID, ", firmware},
             {"icp3", "ICP dongle, HID, ", "busy (another run holds it) \r\n"}}) {
        // The search pattern includes the transport text, so a writer listed with the wrong
        // transport is not found. The substring runs through the '\n', so ends_with also checks
        // the "\r\n" ending.
        const size_t line = r.out.find("Information: Writer \"" + writer + "\" " + transport);
        ASSERT_NE(line, std::string::npos) << writer << "\n" << r.out;
        const size_t end = r.out.find('\n', line);
        EXPECT_TRUE(r.out.substr(line, end + 1 - line).ends_with(identity)) << writer << "\n"
                                                                            << r.out;
    }
}

TEST_F(Gang, AWriterThatRefusesTheVersionQueryIsNotGivenAVersion) {
    // A refused query (CHECK CONDITION over mass storage, a refusal status
    // over HID) brings no reply bytes that could stand for a version.
    for (const char* writer : {"icp0", "icp2"})
        Sim({bench(), "fault", writer, "status", "1"});
    RunResult r = Burn({"/Console", "/ListWriters"});
    ASSERT_EQ(r.status, 0) << r.out;
    for (const auto& [writer, identity] : std::vector<std::pair<std::string, std::string>>{
             {"icp0", "no answer to the version query \r\n"},
             {"icp1", "firmware 01.00.00.00 \r\n"},
             {"icp2", "no answer to the version query \r\n"}}) {
        const size_t line = r.out.find("Information: Writer \"" + writer + "\" ");
        ASSERT_NE(line, std::string::npos) << writer << "\n" << r.out;
        const size_t end = r.out.find('\n', line);
        EXPECT_TRUE(r.out.substr(line, end + 1 - line).ends_with(identity)) << writer << "\n"
                                                                            << r.out;
    }
}

// Three refusals: an unknown option value; a variable naming no writer identifier; and an option
// that overrides a valid variable, where "icp" must not prefix-match icp0.
TEST_F(Gang, AnUnknownWriterIsRefusedBeforeAnyDeviceIsTouched) {
    struct Row {
        std::vector<std::string> options;
        std::string variable;
    } rows[] = {
        {{"/Writer:icp9"}, ""},
        {{}, "usb 1-2.3"},
        {{"/Writer:icp"}, "icp0"},  // the option overrides the variable; no prefix match
    };
    for (const Row& row : rows) {
        std::vector<std::string> args{"/Console", "/Operation:epv", "/FlashFile:" + job};
        args.insert(args.end(), row.options.begin(), row.options.end());
        std::map<std::string, std::string> env;
        if (!row.variable.empty())
            env["BURNWRIGHT_WRITER"] = row.variable;
        RunResult r = Burn(args, env);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("Error: No writer \""), std::string::npos) << r.out;
        // The absence of the start line shows the refusal came before any operation began.
        EXPECT_EQ(r.out.find("Start to do operation"), std::string::npos) << r.out;
    }
    // Checked once after all three rows, so no row wrote to any of the four writers.
    for (const std::string& writer : kWriters)
        EXPECT_TRUE(Erased(writer)) << writer << " was written";

    // The variable alone chooses the writer; the others stay untouched.
    RunResult r =
        Burn({"/Console", "/Operation:epv", "/FlashFile:" + job}, {{"BURNWRIGHT_WRITER", "icp2"}});
    ASSERT_EQ(r.status, 0) << r.out;
    // icp2 was attached over HID, so the run must have used that dongle.
    EXPECT_NE(r.out.find("Use HID Protocol"), std::string::npos) << r.out;
    EXPECT_EQ(Flash("icp2"), image);
    for (const char* other : {"icp0", "icp1", "icp3"})
        EXPECT_TRUE(Erased(other)) << other;
}

TEST_F(Gang, ProgramsFourWritersAtOnceAndReportsAFaultedOne) {
    RunResult r = RunGang(kWriters);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const std::string& writer : kWriters) {
        SCOPED_TRACE(writer);
        EXPECT_EQ(Flash(writer), image);
        EXPECT_NE(r.out.find("gang: " + writer + ": passed (status 0) in "), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("[" + writer + "] Information: All Process Success"),
                  std::string::npos);
    }
    // Every line is a writer's or a summary line, and no console line end leaks.
    size_t summaries = 0;
    // Splits the output on '\n'. When no newline is left, at jumps to the end and the loop stops.
    // A trailing '\n' therefore yields no empty final line to check.
    for (size_t at = 0; at < r.out.size();) {
        size_t end = r.out.find('\n', at);
        std::string line = r.out.substr(at, end - at);
        at = end == std::string::npos ? r.out.size() : end + 1;
        EXPECT_TRUE(line.rfind("[icp", 0) == 0 || line.rfind("gang: icp", 0) == 0) << line;
        EXPECT_EQ(line.find('\r'), std::string::npos);
        // Counts one summary per writer; any other line would already have failed the prefix check
        // above.
        summaries += line.rfind("gang: ", 0) == 0;
    }
    EXPECT_EQ(summaries, 4u);

    // No count is given, so icp3 fails its run. The gang exit status becomes 1 while the other
    // three still pass.
    Sim({bench(), "fault", "icp3", "status"});
    r = RunGang(kWriters);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("gang: icp3: FAILED (status 1) in "), std::string::npos) << r.out;
    for (const char* writer : {"icp0", "icp1", "icp2"})
        EXPECT_NE(r.out.find(std::string("gang: ") + writer + ": passed (status 0)"),
                  std::string::npos)
            << r.out;
}

// Two runs choosing one writer: one programs it, the other waits its bounded
// while and is refused; the free dongle beside it is never taken instead.
TEST_F(Gang, AChosenWriterInUseIsRefusedAndNoOtherIsTaken) {
    // Slows icp0's answers so the first run still holds it when the second starts 300 ms later.
    Sim({bench(), "latency", "icp0", "40"});
    RunResult runs[2];
    // The two runs get separate temporary folders, so only the writer itself is shared between
    // them.
    TempDir tmps[2];
    auto burn = [&](int i) {
        runs[i] = Burn({"/Console", "/Writer:icp0", "/Operation:epv", "/FlashFile:" + job},
                       {{"TMPDIR", tmps[i].path()}});
    };
    std::thread first(burn, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::thread second(burn, 1);
    first.join();
    second.join();
    // The statuses are 0 and 1 in some order, so exactly one run succeeded.
    ASSERT_EQ(runs[0].status + runs[1].status, 1) << runs[0].out << "----\n" << runs[1].out;
    const RunResult& refused = runs[0].status == 0 ? runs[1] : runs[0];
    EXPECT_NE(refused.out.find("Already other process access"), std::string::npos) << refused.out;
    EXPECT_EQ(Flash("icp0"), image);
    for (const char* other : {"icp1", "icp2", "icp3"})
        EXPECT_TRUE(Erased(other)) << other;
}

// A stop of the gang reaches every run: each ends after its block with its
// writer closed, the summaries still come, and no run is left behind holding
// a writer.
TEST_F(Gang, AStopReachesEveryRunAndLeavesNoWriterHeld) {
    // Slowed so both runs are still inside their operation when the stop arrives.
    for (const char* writer : {"icp0", "icp2"})
        Sim({bench(), "latency", writer, "30"});
    std::vector<std::string> args{std::string(BURNWRIGHT_SOURCE_DIR) + "/scripts/gang.sh", job,
                                  "icp0", "icp2"};
    bool sent = false;
    RunResult r = RunProgramWatching(
        "/bin/bash", args,
        [&](int pid, const std::string& out) {
            // SIGTERM goes to the script once, only after both writers have printed their start
            // lines. sent keeps later output from sending it again.
            if (!sent &&
                out.find("[icp0] Information: Start to do operation") != std::string::npos &&
                out.find("[icp2] Information: Start to do operation") != std::string::npos) {
                sent = true;
                ::kill(pid, SIGTERM);
            }
        },
        {{"BURNWRIGHT", station.exe()},
         {"BURNWRIGHT_SIM", bench()},
         {"BURNWRIGHT_TIME_SCALE", "0"},
         {"TMPDIR", tmp.path()}});
    ASSERT_TRUE(sent) << r.out;
    // 143 is 128 plus SIGTERM's number 15, the shell status of a process ended by that signal.
    EXPECT_EQ(r.status, 143) << r.out << r.err;
    for (const char* writer : {"icp0", "icp2"}) {
        SCOPED_TRACE(writer);
        EXPECT_NE(r.out.find(std::string("gang: ") + writer + ": FAILED (status 143)"),
                  std::string::npos)
            << r.out;
        // Taking the lock succeeds only if no run left behind still holds this writer.
        platform::FileLock free;
        EXPECT_EQ(free.LockFile(bench() + "/" + writer + ".lock"),
                  platform::FileLock::Result::Locked);
    }
    EXPECT_NE(r.out.find("gang: stopped"), std::string::npos) << r.out;
}

// Status 2 marks a wrong command line: first no writer at all, then an object file that does not
// exist.
TEST_F(Gang, AWrongCommandLineEndsWithTwo) {
    EXPECT_EQ(RunGang({}).status, 2);
    job = work / "missing.obj";
    EXPECT_EQ(RunGang({"icp0"}).status, 2);
}

}  // namespace
}  // namespace bw::test
