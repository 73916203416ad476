// The drivers of the external writer programs against small recorded
// programs: command lines, result presets, the information file of packing,
// the device-id rule, time limit and a missing program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "platform/StopSignals.h"
#include "support/TestSupport.h"
#include "writers/tools/OTPWriterCmd.h"
#include "writers/tools/USBWriterCmd.h"

namespace bw {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Lines = std::vector<std::string>;

// A stand-in that records its arguments (one a line, "--" after each run) in
// args.txt, copies info.ini to the /OutputPath: folder when asked, prints
// out-<device id>.txt (or out.txt) and ends with the status in status.txt.
const char kRecordingTool[] = R"(#!/bin/sh
d=$(dirname "$0")/..
dev=; out=
for a; do
  printf '%s\n' "$a" >> "$d/args.txt"
  case "$a" in /Device:*) dev="${a#/Device:}";; /OutputPath:*) out="${a#/OutputPath:}";; esac
done
echo -- >> "$d/args.txt"
if [ -n "$out" ] && [ -f "$d/info.ini" ]; then cp "$d/info.ini" "$out/BanWriteInfo.ini"; fi
if [ -f "$d/out-$dev.txt" ]; then cat "$d/out-$dev.txt"; elif [ -f "$d/out.txt" ]; then cat "$d/out.txt"; fi
[ -f "$d/sleep" ] && sleep 1000
[ -f "$d/die" ] && { printf 'half'; kill -9 $$; }
exit $(cat "$d/status.txt" 2>/dev/null || echo 0)
)";

// Each test gets a fresh station and work folder, holding the recording program and the files it
// reads.
class ToolFixture : public testing::Test {
protected:
    void Install(const char* folder, const char* name) {
        // Creates the program's folder under Root(); a folder that already exists is left as it
        // is.
        std::string dir = Root() + "/" + folder;
        ::mkdir(dir.c_str(), 0700);
        std::string path = dir + "/" + name;
        WriteFile(path, kRecordingTool);
        ::chmod(path.c_str(), 0700);
    }
    void Output(const std::string& text, const std::string& device = "") {
        // Without a device id the program prints out.txt. With one, it prefers out-<id>.txt when
        // its /Device: argument names that id.
        WriteFile(Root() + "/" + (device.empty() ? "out.txt" : "out-" + device + ".txt"), text);
    }
    // The argument vectors of every run so far.
    std::vector<Lines> Runs() const {
        // Starts with one open run. Each "--" closes the current run and opens the next, and the
        // final pop drops the empty run opened after the last "--". Empty text leaves an empty
        // list.
        std::vector<Lines> runs(1);
        std::string text = ReadFile(Root() + "/args.txt");
        size_t pos = 0;
        while (pos < text.size()) {
            // The program ends every line, "--" included, with a newline, so each line here has
            // its newline.
            size_t nl = text.find('\n', pos);
            std::string line = text.substr(pos, nl - pos);
            pos = nl + 1;
            if (line == "--")
                runs.emplace_back();
            else
                runs.back().push_back(line);
        }
        runs.pop_back();
        return runs;
    }
    // The station folder the programs are installed in.
    virtual std::string Root() const { return station.path(); }

    // Programs and data files live in the station; work is a separate folder used as the packing
    // output.
    TempDir station;
    TempDir work;
};

class OtpDriver : public ToolFixture {
protected:
    void SetUp() override { Install("OTP_Writer", "OTPWriter"); }
    // The second path is the folder the driver hands to the program as its output path when
    // packing.
    COTPWriterCmd Driver() { return COTPWriterCmd(station.path(), work / "OTP_Writer"); }
};

TEST_F(OtpDriver, DeviceInfoWithDongleThenNoChip) {
    // The lines end in \r\n, and the chip "(None)" must read as no chip.
    Output("[DEVICE] Dongle: Connect\r\n[DEVICE] Version:2.01\r\n[DEVICE] Chip: (None)");
    auto d = Driver();
    int dongle = -1, chip = -1;
    std::string version, name;
    long long lock = -1;
    // The call returns 0 in this case while still filling the dongle flag, the chip flag and the
    // version.
    EXPECT_EQ(d.GetDeviceInfo(dongle, chip, version, name, lock), 0);
    EXPECT_EQ(dongle, 1);
    EXPECT_EQ(chip, 0);
    EXPECT_EQ(version, "2.01");
    // One run with exactly these two arguments.
    EXPECT_EQ(Runs(), (std::vector<Lines>{{"/DeviceOption:c", "/INFO"}}));
}

struct OtpOptionCase {
    const char* name;
    // The four flags are passed in this order to RunOTPOperation; the option word holds the
    // letters of the flags that are set.
    bool b, p, v, l;
    bool fileExists;
    Lines args;  // "%obj%" stands for the object file
    int result;
    const char* error;
};
// The case by its name in the test log.
void PrintTo(const OtpOptionCase& row, std::ostream* os) {
    *os << row.name;
}


class OtpOptions : public OtpDriver, public testing::WithParamInterface<OtpOptionCase> {};

TEST_P(OtpOptions, BuildTheCommandLine) {
    const auto& c = GetParam();
    // The object path holds a blank, to check it stays a single argument.
    std::string obj = station / "my job.obj";
    if (c.fileExists)
        WriteFile(obj, "x");
    Output("[OTP] Program: Start\n[OTP] PERCENT:45\n(O)pass\n");
    auto d = Driver();
    std::string error;
    EXPECT_EQ(d.RunOTPOperation(c.b, c.p, c.v, c.l, obj, error), c.result);
    std::string expectedError = c.error;
    // %obj% in the expected error is replaced by the real object path.
    if (auto at = expectedError.find("%obj%"); at != std::string::npos)
        expectedError.replace(at, 5, obj);
    EXPECT_EQ(error, expectedError);
    std::vector<Lines> expected;
    // An empty argument list means the program must not run at all, so the expected run list stays
    // empty.
    if (!c.args.empty()) {
        Lines args = c.args;
        for (auto& a : args)
            if (auto at = a.find("%obj%"); at != std::string::npos)
                a.replace(at, 5, obj);
        expected.push_back(args);
    }
    EXPECT_EQ(Runs(), expected);
}

// All four flags give bpvl plus the file argument. Blank alone without a file gives a form with no
// file argument. Programming needs the file. No flags at all is refused even though the file
// exists.
INSTANTIATE_TEST_SUITE_P(Words, OtpOptions,
                         testing::Values(OtpOptionCase{"AllFour",
                                                       true,
                                                       true,
                                                       true,
                                                       true,
                                                       true,
                                                       {"/OTPOption:bpvl", "/ObjBinFile:%obj%",
                                                        "/OTP"},
                                                       1,
                                                       ""},
                                         OtpOptionCase{"BlankOnlyWithoutFileIsTheShortForm",
                                                       true,
                                                       false,
                                                       false,
                                                       false,
                                                       false,
                                                       {"/OTPOption:b", "/OTP"},
                                                       1,
                                                       ""},
                                         OtpOptionCase{"ProgramWithoutFileRefused",
                                                       false,
                                                       true,
                                                       false,
                                                       false,
                                                       false,
                                                       {},
                                                       0,
                                                       "File is not exist. %obj%\n"},
                                         OtpOptionCase{"NothingAsked",
                                                       false,
                                                       false,
                                                       false,
                                                       false,
                                                       true,
                                                       {},
                                                       0,
                                                       "no select any work option\n"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(OtpDriver, FailLineOrBadExitFailsTheOperation) {
    WriteFile(station / "obj.obj", "x");
    auto d = Driver();
    std::string error;
    // The "(X)" line fails the operation even though the program exits with status 0.
    Output("[SPI] Download: Start\n(X) Download fail\n");
    EXPECT_EQ(d.RunSPIOperation(true, true, false, station / "obj.obj", error), 0);
    Output("[SPI] Download: Done\n");
    // A Done line and exit status 0 give 1. The first flag alone makes the option word d.
    EXPECT_EQ(d.RunSPIOperation(true, false, false, station / "obj.obj", error), 1);
    EXPECT_EQ(Runs().back(), (Lines{"/SPIOption:d", "/ObjBinFile:" + station / "obj.obj", "/SPI"}));
    // A nonzero exit status fails the operation, and the error quotes the status.
    WriteFile(station / "status.txt", "3");
    EXPECT_EQ(d.RunSPIOperation(true, false, false, station / "obj.obj", error), 0);
    EXPECT_EQ(error, "The OTP writer program ended with exit status 3.");
}

TEST_F(OtpDriver, PackReadsTheInformationFileAndAFailLineFailsIt) {
    std::string a = station / "a.bin";
    WriteFile(a, "1");
    // File1 does not exist and is dropped from the list. File0 and File2 keep their start
    // addresses, even though they name the same file.
    WriteFile(station / "info.ini", "[FileInfo]\nFileCount=3\nFile0=" + a +
                                        "\nFile0StartAddr=4096\nFile1=" + station / "gone.bin" +
                                        "\nFile2=" + a + "\nFile2StartAddr=16\n");
    auto d = Driver();
    // A plain file sits where the output folder should be.
    WriteFile(work / "OTP_Writer", "a file in the way");  // emptied and made a folder
    std::vector<PackedFile> files;
    Output("[SPI] Download: Done\n");
    // The first argument adds l in front of gp. The output path is the work folder given to the
    // driver.
    EXPECT_EQ(d.PackFiles(true, "/x/job.obj", files), 1);
    EXPECT_EQ(files, (std::vector<PackedFile>{{a, 4096}, {a, 16}}));
    EXPECT_EQ(Runs().back(), (Lines{"/SPIOption:lgp", "/ObjBinFile:/x/job.obj",
                                    "/OutputPath:" + work / "OTP_Writer", "/SPI"}));
    {  // run from the station: "OTP_Writer" would name the program's own folder
        // cwd is restored before the later checks, so a failing check cannot leave the process in
        // the station.
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        ASSERT_EQ(::chdir(station.path().c_str()), 0);
        // The work path "OTP_Writer" is relative, so from the station it names the folder the
        // program lives in.
        COTPWriterCmd relative(station.path(), "OTP_Writer");
        // Packing into that folder fails and empties the list; the stat below shows the program
        // itself is still in place.
        EXPECT_EQ(relative.PackFiles(false, "/x/job.obj", files), 0);
        ASSERT_EQ(::chdir(cwd), 0);
        EXPECT_TRUE(files.empty());
        struct stat st;
        EXPECT_EQ(::stat((station / "OTP_Writer/OTPWriter").c_str(), &st), 0);  // not removed
    }
    files = {{a, 4096}, {a, 16}};
    // A fail line makes PackFiles return 0. The program still copied info.ini, and the list is
    // read from it.
    Output("(X) pack fail\n");
    EXPECT_EQ(d.PackFiles(false, "/x/job.obj", files), 0);
    EXPECT_EQ(files.size(), 2u);  // the information file was there all the same
    // Without the first flag the option word is gp.
    EXPECT_EQ(Runs().back()[0], "/SPIOption:gp");
}

TEST_F(OtpDriver, RawRunPassesArgumentsAndFollowsTheResult) {
    auto d = Driver();
    Lines echoed;
    // Each output line reaches the echo callback without its \r, and empty lines are skipped.
    d.SetLineEcho([&](const std::string& l) { echoed.push_back(l); });
    Output("one\r\n\r\ntwo");
    // The vector form passes each element as one argument, blanks and quotes included.
    EXPECT_EQ(d.RunCommand(Lines{"/h", "a b", "\"q\""}), 1);
    EXPECT_EQ(Runs().back(), (Lines{"/h", "a b", "\"q\""}));
    EXPECT_EQ(echoed, (Lines{"one", "two"}));
    // rawOutput keeps the non-empty lines, each ended by \n.
    EXPECT_EQ(d.rawOutput(), "one\ntwo\n");
    Output("(X)fail\n");
    // The string form fails just the same on a fail line written without a blank after "(X)".
    EXPECT_EQ(d.RunCommand("/x"), 0);
}

TEST_F(OtpDriver, TimeLimitStopsTheProgram) {
    WriteFile(station / "sleep", "");
    Output("[DEVICE] Dongle: Connect\n");
    auto d = Driver();
    // The limit is 200 ms. The error text gives it in whole seconds, which here reads as 1 s.
    d.SetTimeLimitMs(200);
    EXPECT_EQ(d.RunCommand("/x"), 0);
    EXPECT_EQ(d.lastError(), "The OTP writer program did not end within 1 s and was stopped.");
}

TEST_F(OtpDriver, HundredRunsLeaveNoDescriptorAndNoChild) {
    Output("(O) pass\n");
    auto d = Driver();
    // Open descriptors are counted before the runs, so pipes left open by any run would show up
    // afterwards.
    const size_t before = test::OpenDescriptorCount();
    for (int i = 0; i < 100; ++i) {
        const int kind = i % 3;  // ends well, never ends, dies in the middle
        // Only the run that never ends meets the short limit.
        d.SetTimeLimitMs(kind == 1 ? 100 : 60000);
        if (kind == 1)
            WriteFile(station / "sleep", "");
        if (kind == 2)
            WriteFile(station / "die", "");
        // Only the runs that end well give 1. Being stopped at the limit and dying mid-output both
        // give 0.
        EXPECT_EQ(d.RunCommand("/x"), kind == 0 ? 1 : 0) << i;
        ::unlink((station / "sleep").c_str());
        ::unlink((station / "die").c_str());
    }
    EXPECT_EQ(test::OpenDescriptorCount(), before);
    // No child process may be left, whether it was stopped or died.
    EXPECT_TRUE(test::NoChildProcessLeft());
}

TEST_F(OtpDriver, AStopSignalEndsTheProgram) {
    WriteFile(station / "sleep", "");
    auto d = Driver();
    // The stop signal is simulated before the run starts. The sleeping program is ended, and Reset
    // clears the signal so later tests are not stopped.
    platform::StopSignals::Simulate(SIGINT);
    EXPECT_EQ(d.RunCommand("/x"), 0);
    platform::StopSignals::Reset();
    EXPECT_EQ(d.lastError(), "The OTP writer program was stopped by a stop signal.");
    EXPECT_TRUE(test::NoChildProcessLeft());
}

TEST(ToolDrivers, AMissingProgramFailsEveryOperationAtOnce) {
    TempDir empty;
    COTPWriterCmd otp(empty.path(), empty / "w");
    CUSBWriterCmd usb(empty.path(), "1");
    EXPECT_FALSE(otp.ToolExists());
    // The program paths are built from the station folder alone, whether or not the program
    // exists.
    EXPECT_EQ(otp.ToolPath(), empty / "OTP_Writer/OTPWriter");
    EXPECT_EQ(usb.ToolPath(), empty / "USB_Writer/USBWriter");
    int a = 1, b = 1;
    std::string s, e;
    long long l = 0;
    std::vector<PackedFile> files{{"x", 1}};
    // Every operation returns 0 without starting anything.
    EXPECT_EQ(otp.GetDeviceInfo(a, b, s, s, l), 0);
    EXPECT_EQ(otp.RunOTPOperation(true, false, false, false, "", e), 0);
    EXPECT_EQ(otp.RunSPIOperation(true, false, false, "", e), 0);
    EXPECT_EQ(otp.PackFiles(false, "", files), 0);
    // The pack list is emptied even though it held an entry.
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(otp.RunCommand("/h"), 0);
    EXPECT_EQ(usb.GetDeviceInfo(a, b), 0);
    // Both USB outputs started at 1 and are zeroed.
    EXPECT_EQ(a + b, 0);
    EXPECT_EQ(usb.ProcessFile("x", true, true, true), 0);
    EXPECT_EQ(usb.RunCommand("/h"), 0);
    // The OTP calls leave their error argument empty here.
    EXPECT_TRUE(e.empty());
}

class UsbDriver : public ToolFixture {
protected:
    void SetUp() override { Install("USB_Writer", "USBWriter"); }
};

TEST_F(UsbDriver, EmptyIdGoesStraightToTheFallbackWhichThenSticks) {
    // The output file is named for device 32821, so only a run with /Device:32821 sees both found
    // lines.
    Output("Information: USB Writer device found.\nInformation: Chip found.\n", "32821");
    CUSBWriterCmd d(station.path(), "");
    int dev = 0, chip = 0;
    // An empty stored id goes straight to the fallback 32821. The device and the chip are found,
    // and the fallback becomes the driver's id.
    EXPECT_EQ(d.GetDeviceInfo(dev, chip), 1);
    EXPECT_EQ(d.DeviceId(), "32821");
    EXPECT_EQ(Runs(), (std::vector<Lines>{{"/Console", "/Device:32821"}}));
}

TEST_F(UsbDriver, StoredIdThatFailsIsTriedOnceMoreWithTheFallback) {
    // Device 77 prints no chip line, so its run fails.
    Output("Information: USB Writer device found.\n", "77");
    CUSBWriterCmd d(station.path(), "77");
    int dev = 0, chip = 0;
    // The retry with 32821 finds no output file at all and fails as well; the stored id stays 77.
    EXPECT_EQ(d.GetDeviceInfo(dev, chip), 0);
    EXPECT_EQ(d.DeviceId(), "77");  // the fallback found nothing either
    EXPECT_EQ(Runs(),
              (std::vector<Lines>{{"/Console", "/Device:77"}, {"/Console", "/Device:32821"}}));
}

TEST_F(UsbDriver, ProcessFileOptionWordAndAnErrorLine) {
    CUSBWriterCmd d(station.path(), "5");
    // An Error line fails the run. The text after "Error: " becomes lastError, and later Progress
    // lines do not clear it.
    Output("Information: Erasing\nProgress: 40\nError: Verify fail\nProgress: 90\n");
    EXPECT_EQ(d.ProcessFile("/j/a b.obj", true, true, true), 0);
    EXPECT_EQ(d.lastError(), "Verify fail");
    EXPECT_EQ(Runs().back(),
              (Lines{"/Console", "/Device:5", "/ObjBinFile:/j/a b.obj", "/Option:ebpv", "/Auto"}));
    Output("Information: Programming\nProgress: 100\n");
    EXPECT_EQ(d.ProcessFile("/j/a.obj", false, true, false), 1);
    // With only the second flag set, the option word is p.
    EXPECT_EQ(Runs().back()[3], "/Option:p");
}

// A station folder whose path holds blanks and quotes: every operation starts
// its program all the same, with each argument as it is.
struct BlankStationCase {
    // run performs one operation from the given root, object path and work folder; args builds the
    // argument list that run must produce.
    const char* name;
    std::function<void(const std::string& root, const std::string& obj, const std::string& work)>
        run;
    std::function<Lines(const std::string& obj, const std::string& work)> args;
};

void PrintTo(const BlankStationCase& c, std::ostream* os) {
    *os << c.name;
}

class BlankStation : public ToolFixture, public testing::WithParamInterface<BlankStationCase> {
protected:
    void SetUp() override {
        // Root is a subfolder whose name holds blanks and quotes. It must be created before both
        // programs are installed into it, and ASSERT stops the case if it cannot be.
        ASSERT_EQ(::mkdir(Root().c_str(), 0700), 0);
        Install("OTP_Writer", "OTPWriter");
        Install("USB_Writer", "USBWriter");
    }
    std::string Root() const override { return station / "line 3 \"B\" station"; }
};

TEST_P(BlankStation, StartsTheProgramWithItsArgumentsAsTheyAre) {
    // The object file name holds a blank and quotes as well.
    const std::string obj = Root() + "/job \"7\".obj";
    WriteFile(obj, "x");
    GetParam().run(Root(), obj, work / "pack");
    const std::vector<Lines> runs = Runs();
    // ASSERT keeps runs.front() from being read on an empty list.
    ASSERT_FALSE(runs.empty()) << "the program never ran";
    // Only the first run is compared.
    EXPECT_EQ(runs.front(), GetParam().args(obj, work / "pack"));
}

// The pass-through text is split at the blank outside the quotes, and the quotes around "a b" are
// removed. The vector form passes "/x y" and a lone quote unchanged.
INSTANTIATE_TEST_SUITE_P(
    Operations, BlankStation,
    testing::Values(
        BlankStationCase{"OtpDeviceInfo",
                         [](const std::string& root, const std::string&, const std::string& w) {
                             // The outputs are left uninitialised; only the recorded arguments are
                             // checked.
                             int a, b;
                             std::string v, n;
                             long long l;
                             COTPWriterCmd(root, w).GetDeviceInfo(a, b, v, n, l);
                         },
                         [](const std::string&, const std::string&) {
                             return Lines{"/DeviceOption:c", "/INFO"};
                         }},
        BlankStationCase{"OtpOperation",
                         [](const std::string& root, const std::string& obj, const std::string& w) {
                             std::string e;
                             COTPWriterCmd(root, w).RunOTPOperation(true, true, false, false, obj,
                                                                    e);
                         },
                         [](const std::string& obj, const std::string&) {
                             return Lines{"/OTPOption:bp", "/ObjBinFile:" + obj, "/OTP"};
                         }},
        BlankStationCase{"SpiOperation",
                         [](const std::string& root, const std::string& obj, const std::string& w) {
                             std::string e;
                             COTPWriterCmd(root, w).RunSPIOperation(true, true, true, obj, e);
                         },
                         [](const std::string& obj, const std::string&) {
                             return Lines{"/SPIOption:dvl", "/ObjBinFile:" + obj, "/SPI"};
                         }},
        BlankStationCase{
            "Packing",
            [](const std::string& root, const std::string& obj, const std::string& w) {
                std::vector<PackedFile> files;
                COTPWriterCmd(root, w).PackFiles(false, obj, files);
            },
            [](const std::string& obj, const std::string& w) {
                return Lines{"/SPIOption:gp", "/ObjBinFile:" + obj, "/OutputPath:" + w, "/SPI"};
            }},
        BlankStationCase{"OtpPassThroughText",
                         [](const std::string& root, const std::string&, const std::string& w) {
                             COTPWriterCmd(root, w).RunCommand("/h \"a b\"");
                         },
                         [](const std::string&, const std::string&) {
                             return Lines{"/h", "a b"};
                         }},
        BlankStationCase{"UsbDeviceInfo",
                         [](const std::string& root, const std::string&, const std::string&) {
                             int a, b;
                             CUSBWriterCmd(root, "7").GetDeviceInfo(a, b);
                         },
                         [](const std::string&, const std::string&) {
                             return Lines{"/Console", "/Device:7"};
                         }},
        BlankStationCase{"UsbProcessFile",
                         [](const std::string& root, const std::string& obj, const std::string&) {
                             CUSBWriterCmd(root, "7").ProcessFile(obj, true, true, true);
                         },
                         [](const std::string& obj, const std::string&) {
                             return Lines{"/Console", "/Device:7", "/ObjBinFile:" + obj,
                                          "/Option:ebpv", "/Auto"};
                         }},
        BlankStationCase{"UsbPassThroughArguments",
                         [](const std::string& root, const std::string&, const std::string&) {
                             CUSBWriterCmd(root, "7").RunCommand(Lines{"/x y", "\""});
                         },
                         [](const std::string&, const std::string&) {
                             return Lines{"/x y", "\""};
                         }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace bw
