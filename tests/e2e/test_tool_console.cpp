// Console runs around the external writer programs, end to end: pass-through
// to the OTP and USB writer programs, the UZW OTP factory file, test scripts
// and the OTP writer device check, from a copy of the station with the
// programs' stand-ins and a simulated bench.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <thread>

#include "IcpBench.h"
#include "platform/ByteOrder.h"

namespace bw::test {
namespace {

// The number after `word` in `out` ("writer 1234"), 0 when missing.
int NumberAfter(const std::string& out, const std::string& word) {
    // atoi reads the digits that follow the word, so "writer 1234" gives 1234; a missing word
    // gives 0, which the callers reject with ASSERT_GT.
    const size_t at = out.find(word);
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + word.size());
}

// Where the link `path` leads ("pipe:[1234]" for a descriptor of a pipe).
std::string LinkOf(const std::string& path) {
    char target[256];
    // readlink does not add a terminator, so the string is built from the returned length; a
    // failure gives an empty string.
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// Process `pid` has a descriptor that leads to `file`.
bool HoldsFile(int pid, const std::string& file) {
    // Reads the Linux /proc descriptor list and stops at the first descriptor whose link equals
    // the file; a process that cannot be listed gives false.
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    bool holds = false;
    while (fds && !holds) {
        const dirent* entry = ::readdir(fds);
        if (!entry)
            break;
        holds = LinkOf(folder + "/" + entry->d_name) == file;
    }
    if (fds)
        ::closedir(fds);
    return holds;
}

class ToolConsole : public IcpConsole {
protected:
    RunResult Run(std::vector<std::string> args) {
        // XDG_CONFIG_HOME points into work, so the console's configuration stays inside the test's
        // folder.
        return Burn(std::move(args), {{"XDG_CONFIG_HOME", work / "config"}});
    }
    // Replaces the OTP writer program by one that prints each argument in
    // brackets, then `extra` lines, and ends with `status`.
    void RecordingOtpWriter(const std::string& extra, int status) {
        // The script prints each argument as "[arg]\r\n", then runs `extra` as shell code, then
        // exits with `status`; for example, RecordingOtpWriter("", 4) prints the arguments and
        // exits 4.
        const std::string path = station / "OTP_Writer/OTPWriter";
        WriteFile(path, "#!/bin/sh\nfor a; do printf '[%s]\\r\\n' \"$a\"; done\n" + extra +
                            "\nexit " + std::to_string(status) + "\n");
        ::chmod(path.c_str(), 0700);
    }
    // Runs the console with `args`; `signal` goes to it once `when` shows in
    // its output and then `ready` holds (when given).
    RunResult RunSignalled(const std::vector<std::string>& args, const std::string& when,
                           int signal,
                           const std::function<bool(int pid, const std::string& out)>& ready = {}) {
        // The watcher is called with the console's pid and its output so far; sent keeps the
        // signal to a single delivery.
        bool sent = false;
        return RunProgramWatching(
            station.exe(), args,
            [&](int pid, const std::string& out) {
                // Once: a second stop signal would end the program at once.
                if (!sent && out.find(when) != std::string::npos) {
                    sent = true;
                    if (ready) {
                        EXPECT_TRUE(Eventually([&] { return ready(pid, out); }));
                    }
                    ::kill(pid, signal);
                }
            },
            {{"BURNWRIGHT_SIM", bench()},
             {"BURNWRIGHT_TIME_SCALE", "0"},
             {"TMPDIR", tmp.path()},
             {"XDG_CONFIG_HOME", work / "config"}},
            station.folder());
    }
};

// status is the console's expected exit status, 128 plus the signal (SIGINT 2 gives 130, SIGTERM
// 15 gives 143); line is the last line it must print.
struct StopCase {
    const char* name;
    int signal;
    int status;
    const char* line;
};

// Lets gtest print a case by its name.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

const StopCase kStops[] = {{"CtrlC", SIGINT, 130, "Error: Stopped by SIGINT (Ctrl-C). \r\n"},
                           {"Sigterm", SIGTERM, 143, "Error: Stopped by SIGTERM. \r\n"}};

// Runs each stop test once per entry of kStops.
class ToolConsoleStop : public ToolConsole, public testing::WithParamInterface<StopCase> {};

// A writer program that closed its output and runs on is still ended by one
// stop signal.
TEST_P(ToolConsoleStop, EndsAWriterProgramThatClosedItsOutput) {
    // The program closes its output when told to ("go") and runs on.
    RecordingOtpWriter(
        "echo \"writer $$\"; while [ ! -e \"$(dirname \"$0\")/../go\" ]; do sleep 0.01; done; "
        "exec >&- 2>&-; exec sleep 1000",
        0);
    // The signal comes once the console has read the end of that output
    // (it no longer holds the pipe).
    std::string pipe;
    // On the first call it reads the writer's pid from its "writer <pid>" line and records what
    // its output descriptor links to. It must do this before writing go, because once go exists
    // the writer closes that descriptor. It is true once that link is a pipe the console no longer
    // holds, which means the console has read the end of the output.
    auto endSeen = [&](int console, const std::string& out) {
        if (pipe.empty()) {
            pipe = LinkOf("/proc/" + std::to_string(NumberAfter(out, "writer ")) + "/fd/1");
            WriteFile(station / "go", "");
        }
        return pipe.rfind("pipe:", 0) == 0 && !HoldsFile(console, pipe);
    };
    // The signal goes out only after "writer " appears and endSeen holds.
    RunResult r = RunSignalled({"/OTPWriterCmd", "/x"}, "writer ", GetParam().signal, endSeen);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, GetParam().status) << r.out;
    ExpectInOrder(r.out, {"Error: The OTP writer program was stopped by a stop signal. \r\n",
                          GetParam().line});
    // The writer was still sleeping with no output left, and the single stop signal must still
    // have ended it.
    EXPECT_FALSE(test::ProcessAlive(NumberAfter(r.out, "writer ")));
}

// A stop of a test script ends its nested runs and the writer program the
// innermost one started: none of them goes on to program a chip.
TEST_P(ToolConsoleStop, EndsEveryRunANestedTestScriptStarted) {
    // The writer prints its pid, then sleeps in place of itself, so the pid printed is the one
    // that must end.
    RecordingOtpWriter("echo \"writer $$\"; exec sleep 1000", 0);
    WriteFile(work / "inner.txt", "/OTPWriterCmd /x\r\n");
    WriteFile(work / "outer.txt", "/TestScript:" + work / "inner.txt" + "\r\n");
    RunResult r = RunSignalled({"/TestScript:" + work / "outer.txt"}, "writer ", GetParam().signal);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, GetParam().status) << r.out;
    // The stop's line must be the last output: no nested run prints anything after it.
    EXPECT_TRUE(r.out.size() >= std::string(GetParam().line).size() &&
                r.out.compare(r.out.size() - std::string(GetParam().line).size(), std::string::npos,
                              GetParam().line) == 0)
        << "the stop's line is the last:\n"
        << r.out;
    const int writer = NumberAfter(r.out, "writer ");
    ASSERT_GT(writer, 0) << r.out;
    EXPECT_FALSE(test::ProcessAlive(writer)) << "the writer program outlived the stop";
}

INSTANTIATE_TEST_SUITE_P(Signals, ToolConsoleStop, testing::ValuesIn(kStops),
                         [](const auto& info) { return info.param.name; });

// The console dies at once (SIGKILL): what its test script started ends too.
TEST_F(ToolConsole, AKilledConsoleLeavesNoRunOfItsTestScript) {
    // Same nesting as the stop tests, but SIGKILL cannot be caught, so the console ends with 128 +
    // 9 = 137.
    RecordingOtpWriter("echo \"writer $$\"; exec sleep 1000", 0);
    WriteFile(work / "inner.txt", "/OTPWriterCmd /x\r\n");
    WriteFile(work / "outer.txt", "/TestScript:" + work / "inner.txt" + "\r\n");
    RunResult r = RunSignalled({"/TestScript:" + work / "outer.txt"}, "writer ", SIGKILL);
    EXPECT_EQ(r.status, 128 + SIGKILL);
    const int writer = NumberAfter(r.out, "writer ");
    ASSERT_GT(writer, 0) << r.out;
    // The writer may end a little after the console, hence Eventually.
    EXPECT_TRUE(Eventually([writer] { return !test::ProcessAlive(writer); }))
        << "the writer program outlived the console";
}

TEST_F(ToolConsole, AWriterProgramsHelperHoldingItsOutputDoesNotHoldTheRun) {
    // The script leaves a background sleep that shares its output, prints that helper's pid and
    // exits 0; the run must end without waiting for the helper's copy of the output to close.
    RecordingOtpWriter("sleep 1000 & echo \"helper $!\"", 0);
    RunResult r = Run({"/OTPWriterCmd", "/x"});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.out;
    const int helper = NumberAfter(r.out, "helper ");
    ASSERT_GT(helper, 0) << r.out;
    EXPECT_FALSE(test::ProcessAlive(helper)) << "what the program left running ends with it";
}

TEST_F(ToolConsole, WriterOutputIsEchoedWithItsControlCharactersEscaped) {
    // The script prints ESC [2J and BEL between letters; the console must echo them as the text
    // \x1B and \x07.
    RecordingOtpWriter("printf 'a\\033[2Jb\\007c\\r\\n'", 0);
    RunResult r = Run({"/OTPWriterCmd", "/x"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("a\\x1B[2Jb\\x07c\r\n"), std::string::npos) << r.out;
    // No raw ESC or BEL reaches the console's output.
    EXPECT_EQ(r.out.find_first_of("\x1b\x07"), std::string::npos);
}

TEST_F(ToolConsole, ATestScriptThatRunsItselfStopsAtTheDepthLimit) {
    const std::string script = work / "self.txt";
    // The script names itself, so only the depth limit of 8 levels ends the recursion.
    WriteFile(script, "/TestScript:" + script + "\r\n");
    RunResult r = Run({"/TestScript:" + script});
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Error: Test scripts nest deeper than 8 levels; " + script +
                         " is not run. \r\n"),
              std::string::npos)
        << r.out;
}

TEST_F(ToolConsole, OtpPassThroughKeepsEveryArgumentAndFollowsTheResult) {
    const std::string obj = MakeObj("UZW061O", Pattern(100, 1));
    RecordingOtpWriter("", 0);
    // An argument with a space, quotes, /Device and /objbinfile all reach the writer program
    // unchanged and in order. /h goes to it as well, so the console's own help does not appear.
    RunResult r = Run({"/OTPWriterCmd", "/h", "a b", "/Device:x", "/objbinfile:" + obj, "\"q\""});
    EXPECT_EQ(r.status, 0) << r.out;
    ExpectInOrder(r.out,
                  {"Information: Enter OTP Writer Command Mode. \r\n", "[/h]\r\n", "[a b]\r\n",
                   "[/Device:x]\r\n", "[/objbinfile:" + obj + "]\r\n", "[\"q\"]\r\n"});
    EXPECT_EQ(r.out.find("Example to use command"), std::string::npos);  // /h not ours

    // A "(X) Program Fail" line makes the run fail although the program exits 0; a nonzero exit
    // status also fails the run and is reported.
    RecordingOtpWriter("echo '(X) Program Fail'", 0);
    EXPECT_EQ(Run({"/OTPWriterCmd", "/x"}).status, 1);
    RecordingOtpWriter("", 4);
    r = Run({"/OTPWriterCmd", "/x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: The OTP writer program ended with exit status 4. \r\n"),
              std::string::npos);
}

TEST_F(ToolConsole, CtrlCEndsAPassThroughThatNeverEnds) {
    // The script never ends on its own, so only the SIGINT can finish the run.
    RecordingOtpWriter("echo ready; sleep 1000", 0);
    bool sent = false;
    RunResult r = RunProgramWatching(
        station.exe(), {"/OTPWriterCmd", "/x"},
        [&sent](int pid, const std::string& out) {
            // Once: a second signal would end the program at once.
            if (!sent && out.find("ready") != std::string::npos) {
                sent = true;
                ::kill(pid, SIGINT);
            }
        },
        {{"BURNWRIGHT_SIM", bench()}, {"TMPDIR", tmp.path()}, {"XDG_CONFIG_HOME", work / "config"}},
        station.folder());
    EXPECT_EQ(r.status, 130) << r.out;
    EXPECT_FALSE(r.timedOut);
    ExpectInOrder(r.out, {"Error: The OTP writer program was stopped by a stop signal. \r\n",
                          "Error: Stopped by SIGINT (Ctrl-C). \r\n"});
}

TEST_F(ToolConsole, PassThroughRefusesAMissingObjectFileAndAMissingProgram) {
    // The missing object file is refused before any program runs.
    RunResult r = Run({"/OTPWriterCmd", "/ObjBinFile:" + work / "none.obj"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: File is not exist on " + work / "none.obj" + ". \r\n"),
              std::string::npos)
        << r.out;
    ::unlink((station / "USB_Writer/USBWriter").c_str());
    // With the USB writer program deleted, the error names the path where it was looked for.
    r = Run({"/USBWriterCmd", "/Console", "/Device:1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: The USB writer program is missing: it was looked for at " +
                         station / "USB_Writer/USBWriter"),
              std::string::npos)
        << r.out;
}

TEST_F(ToolConsole, UsbPassThroughProgramsTheWritersChipAndFailsOnAnErrorLine) {
    // The attached writer's id 77 is the one /Device:77 selects.
    Sim({bench(), "attach", "usb-writer", "--id", "77"});
    const auto image = Pattern(20000, 9);
    const std::string obj = MakeObj("U811T20", image);
    RunResult r = Run(
        {"/USBWriterCmd", "/Console", "/Device:77", "/ObjBinFile:" + obj, "/Option:ebpv", "/Auto"});
    EXPECT_EQ(r.status, 0) << r.out;
    ExpectInOrder(r.out, {"Information: Erasing\r\n", "Information: Programming\r\n",
                          "Information: Verifying\r\n", "Information: Pass\r\n"});
    Sim({bench(), "dump", "usb0", "flash", work / "flash.bin"});
    auto flash = ReadBytes(work / "flash.bin");
    // Only the image's length of the dumped flash is compared.
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));

    // The corrupt fault makes the next run's verify fail, reported at block 0x0.
    Sim({bench(), "fault", "usb0", "corrupt", "1"});
    r = Run(
        {"/USBWriterCmd", "/Console", "/Device:77", "/ObjBinFile:" + obj, "/Option:ebpv", "/Auto"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: Verify failed in the block at 0x0."), std::string::npos) << r.out;
}

TEST_F(ToolConsole, FactoryFileMatchesAnIndependentReadingByteForByte) {
    const auto image = Pattern(5000, 3);
    const std::string obj = MakeObj("UZW061O", image);
    const std::string out = work / "out.ntp";
    RunResult r = Run({"/CreateFileNTP:" + obj, "/OutputPath:" + out});
    ASSERT_EQ(r.status, 0) << r.out;

    // The stand-in's OTP data is the object's image.
    const auto object = ReadBytes(obj);
    // Expected file: the object's first 256 bytes with the little-endian word at 0xC0 set to the
    // image size + 0x1E (5000 gives 5030), then the image, then the 32 bytes that end two bytes
    // before the object's end.
    std::vector<uint8_t> expected(object.begin(), object.begin() + 256);
    StoreLE32(&expected[0xC0], static_cast<uint32_t>(image.size() + 0x1E));
    expected.insert(expected.end(), image.begin(), image.end());
    std::vector<uint8_t> trailer(object.end() - 0x22, object.end() - 2);
    uint32_t sum = 0;
    for (uint8_t b : image)
        sum += b;
    for (size_t i = 0; i < 30; ++i)
        sum += trailer[i];
    // The trailer's last two bytes become the low 16 bits of the sum of the image and the
    // trailer's first 30 bytes, low byte first.
    trailer[30] = static_cast<uint8_t>(sum);
    trailer[31] = static_cast<uint8_t>(sum >> 8);
    expected.insert(expected.end(), trailer.begin(), trailer.end());
    uint32_t all = 0;
    for (uint8_t b : expected)
        all += b;
    // Last comes a low-byte-first 16-bit sum of every byte before it.
    expected.push_back(static_cast<uint8_t>(all));
    expected.push_back(static_cast<uint8_t>(all >> 8));
    EXPECT_EQ(ReadBytes(out), expected);

    // A chip of another series is refused and leaves no file behind.
    const std::string other = MakeObj("U812H313", image, "other.obj");
    r = Run({"/CreateFileNTP:" + other, "/OutputPath:" + work / "other.ntp"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: The object file is not UZW OTP series. \r\n"), std::string::npos);
    struct stat st;
    // stat failing shows no output file was created.
    EXPECT_NE(::stat((work / "other.ntp").c_str(), &st), 0);
}

TEST_F(ToolConsole, AFailedPackingNeverLeavesAFactoryFile) {
    const std::string obj = MakeObj("UZW061O", Pattern(300, 2));
    // The writer prints "(X) Pack Fail" and exits 1; an existing output file must keep its old
    // contents.
    RecordingOtpWriter("echo '(X) Pack Fail'", 1);
    const std::string out = work / "out.ntp";
    WriteFile(out, "old");
    RunResult r = Run({"/CreateFileNTP:" + obj, "/OutputPath:" + out});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: Run command fail: "), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(out), "old");
}

TEST_F(ToolConsole, TestScriptEchoesTheChildrensLinesAndEndsWithTheMissingFileError) {
    // The script runs /Help, skips a blank line, then asks for a quoted path containing a space;
    // the error must name that path whole.
    WriteFile(work / "script.txt", "/Help\r\n\r\n/Console /FlashFile:\"" + work / "none here.obj" +
                                       "\" /Operation:p\r\n");
    RunResult r = Run({"/TestScript:" + work / "script.txt"});
    EXPECT_EQ(r.status, 1);
    ExpectInOrder(r.out, {"Example to use command:\r\n",
                          "Error: Can't find the file on \"" + work / "none here.obj" + "\""});
}

TEST_F(ToolConsole, OtpDeviceCheckOfTheUzwOtpChip) {
    // The device check prints that the device is valid, the connection states and the end of the
    // check; once the dongle is disconnected it reports both parts as disconnected and fails.
    Sim({bench(), "attach", "otp-dongle"});
    RunResult r = Run({"/Device:UZW061O"});
    EXPECT_EQ(r.status, 0) << r.out;
    ExpectInOrder(r.out, {"Information: Device Valid. \r\n",
                          "Information: Dongle Connect. ChipBoard Connect.\r\n",
                          "Information: Terminated to check connection... \r\n"});
    Sim({bench(), "fault", "otp0", "disconnect"});
    r = Run({"/Device:UZW061O"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Information: Dongle Disconnect. ChipBoard Disconnect.\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace bw::test
