// The OTP/USB writer page as a plain object and the writer selection, with
// small recorded programs standing in for the OTP and USB writer programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/Clock.h"
#include "support/TestSupport.h"
#include "workflows/tools/DialogWriterForOTPWriter.h"
#include "workflows/tools/DlgWriterSelect.h"

namespace bw {
namespace {

using test::TempDir;
using test::WriteFile;
using Lines = std::vector<std::string>;

// Fixture: `station` holds fake writer programs and their canned outputs, `config` stands in for
// the user's configuration folder, and `settings`, `prompt` and `out` receive what the page
// writes.
class OtpPage : public testing::Test {
public:
    void SetUp() override {
        platform::Clock::SetScale(0);
        ::setenv("XDG_CONFIG_HOME", (config / "").c_str(), 1);
    }
    // A program in its folder that prints <name>-run.txt when an argument
    // holds `runWord` and <name>-info.txt otherwise.
    void Install(const std::string& folder, const std::string& file, const std::string& name,
                 const char* runWord) {
        ::mkdir((station / folder).c_str(), 0700);
        // The script sets d to the parent of its own folder, which is `station`. It cats the run
        // file when any argument contains runWord and the info file otherwise. A missing file
        // prints nothing, and the script still exits 0.
        const std::string path = station / (folder + "/" + file);
        WriteFile(path, "#!/bin/sh\nd=$(dirname \"$0\")/..\ncase \"$*\" in *" +
                            std::string(runWord) + "*) f=" + name + "-run.txt;; *) f=" + name +
                            "-info.txt;; esac\n[ -f \"$d/$f\" ] && cat \"$d/$f\"\nexit 0\n");
        ::chmod(path.c_str(), 0700);
    }
    // Both programs treat a call whose arguments contain ObjBinFile as a run and any other call as
    // a device query.
    void InstallOtp() { Install("OTP_Writer", "OTPWriter", "otp", "ObjBinFile"); }
    void InstallUsb() { Install("USB_Writer", "USBWriter", "usb", "ObjBinFile"); }
    // Passing false leaves env.console unset, so nothing reaches `out`.
    std::unique_ptr<CDialogWriterForOTPWriter> Page(bool console = true) {
        OtpPageEnvironment env;
        env.programFolder = station.path();
        env.workFolder = station / "work";
        env.settings = &settings;
        env.prompt = &prompt;
        if (console)
            env.console = [this](const std::string& t) { out += t; };
        return std::make_unique<CDialogWriterForOTPWriter>(std::move(env));
    }

    TempDir station;
    TempDir config;
    UiSettings settings;
    RecordingPrompt prompt;
    std::string out;
};

// Line endings in the dongle's reply are \r\n, and the parse still picks out the version and chip
// name.
TEST_F(OtpPage, PollFindsTheOtpDongleAndShowsItsLabels) {
    InstallOtp();
    InstallUsb();  // not asked: the OTP dongle answered
    WriteFile(station / "otp-info.txt",
              "[DEVICE] Dongle: Connect\r\n[DEVICE] Version:01.02\r\n[DEVICE] Chip: UZW120A\r\n");
    WriteFile(station / "usb-info.txt", "Information: USB Writer device found.\n");
    settings.DetectBoardInfo = 1;
    auto page = Page();
    EXPECT_EQ(page->DeviceCheck(), 1);
    EXPECT_EQ(out,
              "Information: Device Valid. \r\nInformation: Dongle Connect. ChipBoard Connect.\r\n");
    OtpDeviceDisplay d = page->Display();
    EXPECT_EQ(d.dongleLabel, "OTP Dongle-Connect");
    EXPECT_EQ(d.dongleColour, kStatusColourOk);
    EXPECT_EQ(d.boardLabel, "Chip Board-Connect");
    EXPECT_EQ(d.firmwareLabel, "Firmware Version: 01.02");
    EXPECT_EQ(d.chipLabel, "Chip Name: UZW120A");
    // Display reads DetectBoardInfo on each call, so clearing it empties the chip label straight
    // away.
    settings.DetectBoardInfo = 0;
    EXPECT_EQ(page->Display().chipLabel, "");
}

// A dongle that reports Disconnect makes the page query the USB writer, whose reply brings the USB
// label and no firmware version.
TEST_F(OtpPage, WithoutAnOtpDongleTheUsbWriterIsAsked) {
    InstallOtp();
    InstallUsb();
    WriteFile(station / "otp-info.txt", "[DEVICE] Dongle: Disconnect\n");
    WriteFile(station / "usb-info.txt",
              "Information: USB Writer device found.\nInformation: Chip found.\n");
    auto page = Page();
    EXPECT_EQ(page->DeviceCheck(), 1);
    OtpDeviceDisplay d = page->Display();
    EXPECT_EQ(d.dongleLabel, "USB Dongle-Connect");
    EXPECT_EQ(d.firmwareLabel, "");
    EXPECT_EQ(page->usbDriver().DeviceId(), "32821");
}

// With no program installed the poll finds nothing; Start then refuses and raises exactly one Stop
// prompt.
TEST_F(OtpPage, NothingFoundRefusesStartWithTheStopMessage) {
    auto page = Page();  // no programs at all
    EXPECT_EQ(page->DeviceCheck(), 0);
    EXPECT_EQ(page->Display().dongleLabel, "Dongle-Disconnect");
    EXPECT_EQ(page->Display().boardColour, kStatusColourFail);
    EXPECT_FALSE(page->Start(OtpBoxes{}));
    ASSERT_EQ(prompt.entries.size(), 1u);
    EXPECT_EQ(prompt.entries[0].text, "Please check device and board exists.");
    EXPECT_EQ(prompt.entries[0].icon, PromptIcon::Stop);
}

// Chip "(None)" means no board, so DeviceCheck gives 0 and online Start refuses; offline mode
// starts with the dongle alone and copies the boxes into settings.
TEST_F(OtpPage, OfflineModeNeedsOnlyTheOtpDongle) {
    InstallOtp();
    WriteFile(station / "otp-info.txt", "[DEVICE] Dongle: Connect\n[DEVICE] Chip: (None)\n");
    auto page = Page();
    EXPECT_EQ(page->DeviceCheck(), 0);
    EXPECT_FALSE(page->Start(OtpBoxes{}));  // online needs the board
    page->SetMode(CDialogWriterForOTPWriter::kModeOffline);
    OtpBoxes boxes;
    boxes.download = boxes.verify = true;
    EXPECT_TRUE(page->Start(boxes));
    EXPECT_EQ(settings.Download, 1);
    EXPECT_EQ(settings.Erase, 0);
}

struct ViewCase {
    const char* name;
    bool usb;
    int mode;
    const char* label;
    BoxView blank, erase, download, verify, lock;
    bool start;
};
// The case by its name in the test log.
void PrintTo(const ViewCase& row, std::ostream* os) {
    *os << row.name;
}


// Expected box states; kHidden and kOff differ only in their second field.
constexpr BoxView kShown{true, true, false};
constexpr BoxView kHidden{false, true, true};
constexpr BoxView kOff{false, false, true};

// Reuses the OtpPage fixture, so each case gets fresh folders and settings.
class ModeViews : public OtpPage, public testing::WithParamInterface<ViewCase> {};

TEST_P(ModeViews, ShowHideAndClearTheBoxes) {
    const ViewCase& c = GetParam();
    // The non-USB cases install no program at all; when no USB writer answers, the OTP views are
    // expected.
    if (c.usb) {
        InstallUsb();
        WriteFile(station / "usb-info.txt", "Information: USB Writer device found.\n");
    }
    auto page = Page();
    // The result is ignored; the poll only decides which writer's views apply.
    page->DeviceCheck();
    page->SetMode(c.mode);
    OtpModeView v = page->ModeView();
    EXPECT_EQ(v.modeLabel, c.label);
    EXPECT_EQ(v.blankCheck, c.blank);
    EXPECT_EQ(v.erase, c.erase);
    EXPECT_EQ(v.download, c.download);
    EXPECT_EQ(v.verify, c.verify);
    EXPECT_EQ(v.lock, c.lock);
    EXPECT_EQ(v.startEnabled, c.start);
}

// Mode 0 is online and 1 offline; offline on the USB writer turns every box off and disables
// Start.
INSTANTIATE_TEST_SUITE_P(Writers, ModeViews,
                         testing::Values(ViewCase{"UsbOnline", true, 0, "Online Mode", kHidden,
                                                  kShown, kShown, kShown, kHidden, true},
                                         ViewCase{"UsbOffline", true, 1,
                                                  "Offline Mode(Not Support)", kOff, kOff, kOff,
                                                  kOff, kOff, false},
                                         ViewCase{"OtpOnline", false, 0, "Online Mode", kShown,
                                                  kHidden, kShown, kShown, kShown, true},
                                         ViewCase{"OtpOffline", false, 1, "Offline Mode", kHidden,
                                                  kHidden, kShown, kShown, kShown, true}),
                         [](const auto& info) { return info.param.name; });

// The run output repeats "Progress: 45", and an error line comes before the last progress line.
TEST_F(OtpPage, UsbRunWithAnErrorLineEndsRedWithTheErrorText) {
    InstallUsb();
    WriteFile(station / "usb-info.txt",
              "Information: USB Writer device found.\nInformation: Chip found.\n");
    WriteFile(station / "usb-run.txt",
              "Information: Ready...\nInformation: Programming\nProgress: 45\nProgress: 45\n"
              "Error: Program fail\nProgress: 90\n");
    // The job file must exist; its content does not matter here.
    settings.ImagePath[kSlotFlash] = station / "job.obj";
    WriteFile(settings.ImagePath[kSlotFlash], "x");
    auto page = Page();
    ASSERT_EQ(page->DeviceCheck(), 1);
    OtpBoxes boxes;
    boxes.erase = boxes.download = boxes.verify = true;
    ASSERT_TRUE(page->Start(boxes));
    // Clears the poll's console text so only the run's lines are checked.
    out.clear();
    EXPECT_EQ(page->Run(), 0);
    EXPECT_EQ(page->statusColour(), kStatusColourFail);
    EXPECT_EQ(page->statusText(), "Program fail");
    // Console lines are rewritten with a space before \r\n and a percent sign after progress
    // values; the error line sets a failed status of the text after "Error: ", and the later
    // progress line is still printed.
    test::ExpectInOrder(out, {"Information: Programming \r\n", "Progress: 45 % \r\n",
                              "Error: Program fail \r\n", "Progress: 90 % \r\n"});
    EXPECT_EQ(out.find("Progress: 45 % \r\nProgress: 45 %"), std::string::npos);  // once
}

// A page with a connected OTP dongle and board, a job file, and a Start
// with Download queued; the run prints `runOutput`.
std::unique_ptr<CDialogWriterForOTPWriter> OtpRunQueued(OtpPage& t, const std::string& runOutput) {
    t.InstallOtp();
    WriteFile(t.station / "otp-info.txt", "[DEVICE] Dongle: Connect\n[DEVICE] Chip: UZW120A\n");
    WriteFile(t.station / "otp-run.txt", runOutput);
    t.settings.ImagePath[kSlotFlash] = t.station / "job.obj";
    WriteFile(t.settings.ImagePath[kSlotFlash], "x");
    auto page = t.Page(false);
    EXPECT_EQ(page->DeviceCheck(), 1);
    OtpBoxes boxes;
    boxes.download = true;
    EXPECT_TRUE(page->Start(boxes));
    return page;
}

// The "(O) OTP Pass" line makes Run return 1 with a green status.
TEST_F(OtpPage, OtpOnlineRunPassesGreen) {
    auto page = OtpRunQueued(*this, "[OTP] Program: Start\n[OTP] PERCENT:100\n(O) OTP Pass\n");
    EXPECT_EQ(page->Run(), 1);
    EXPECT_EQ(page->statusColour(), kStatusColourOk);
    EXPECT_EQ(page->statusText(), "OTP online work successfully");
}

TEST_F(OtpPage, WorkerRunsTheQueuedStartOnItsFirstPass) {
    // "(X) Program Fail" gives the failure text for an online OTP run.
    auto page = OtpRunQueued(*this, "(X) Program Fail\n");
    ASSERT_TRUE(page->StartWorker());
    page->StopWorker();  // the first pass always runs: exactly the queued run
    EXPECT_EQ(page->statusColour(), kStatusColourFail);
    EXPECT_EQ(page->statusText(), "OTP online work unsuccessfully");
}

// Counts what a window view would be told; any thread.
class CountingObserver : public IPageObserver {
public:
    void OnProgress(int) override {}
    void OnStatusRepaint() override {}
    void OnDeviceStateChanged() override { ++devicePolls; }
    void OnControlsBusy(bool) override {}
    void OnProcessEnded(int result) override { ended = result; }
    // Atomic because the worker thread calls the observer while the test thread reads it; -1 means
    // no process has ended yet.
    std::atomic<int> devicePolls{0};
    std::atomic<int> ended{-1};
};

// Waits (real time, bounded) until `done` holds.
template <typename Pred>
bool Eventually(Pred done, int limitMs = 20000) {
    // Uses the steady clock and real sleeps, checking every 10 ms and giving up after limitMs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The window's worker: it polls again and again, and a Start pressed after
// the first polls still runs the writer program.
TEST_F(OtpPage, TheWorkerKeepsPollingAndRunsAStartPressedLater) {
    InstallOtp();
    WriteFile(station / "otp-info.txt", "[DEVICE] Dongle: Connect\n[DEVICE] Chip: UZW120A\n");
    WriteFile(station / "otp-run.txt", "[OTP] Program: Start\n[OTP] PERCENT:100\n(O) OTP Pass\n");
    settings.ImagePath[kSlotFlash] = station / "job.obj";
    WriteFile(settings.ImagePath[kSlotFlash], "x");
    // Declared before `page`, so it is destroyed after the page that calls it.
    CountingObserver observer;
    OtpPageEnvironment env;
    env.programFolder = station.path();
    env.workFolder = station / "work";
    env.settings = &settings;
    env.prompt = &prompt;
    env.observer = &observer;
    CDialogWriterForOTPWriter page(std::move(env));
    // Queues a poll so the worker starts polling; waiting for at least two polls shows that it
    // repeats.
    page.SetPendingCommand(CDialogWriterForOTPWriter::kCmdPoll);
    ASSERT_TRUE(page.StartWorker());
    ASSERT_TRUE(Eventually([&] { return observer.devicePolls.load() >= 2; }))
        << "the poll ran " << observer.devicePolls.load() << " time(s)";
    OtpBoxes boxes;
    boxes.download = true;
    // Start is pressed from the test thread while the worker keeps polling.
    ASSERT_TRUE(page.Start(boxes));
    ASSERT_TRUE(Eventually([&] { return observer.ended.load() != -1; }));
    EXPECT_EQ(observer.ended.load(), 1);
    EXPECT_EQ(page.statusText(), "OTP online work successfully");
    // Takes the poll count after the run, so a later increase proves polling went on.
    const int polls = observer.devicePolls.load();
    EXPECT_TRUE(Eventually([&] { return observer.devicePolls.load() > polls; }))
        << "polling resumes after the run";
    page.StopWorker();
}

// `stored` is the earlier choice passed in, `selection` the expected preselected entry and `ok`
// what Ok returns.
struct SelectCase {
    const char* name;
    bool otp;
    int family;
    int stored;
    Lines entries;
    const char* note;
    int selection;
    int ok;
};
// The case by its name in the test log.
void PrintTo(const SelectCase& row, std::ostream* os) {
    *os << row.name;
}


class WriterSelect : public OtpPage, public testing::WithParamInterface<SelectCase> {};

TEST_P(WriterSelect, EntriesNoteAndChoice) {
    const SelectCase& c = GetParam();
    if (c.otp)
        InstallOtp();
    // With OTP, the OTP program is installed before the dialog looks in `station`.
    CDlgWriterSelect dlg(station.path(), c.family, c.stored, true);
    EXPECT_EQ(dlg.entries(), c.entries);
    EXPECT_EQ(dlg.note(), c.note);
    EXPECT_EQ(dlg.selection(), c.selection);
    bool dontAsk = false;
    EXPECT_EQ(dlg.Ok(dontAsk), c.ok);
    // Ok writes dontAsk; every case expects true.
    EXPECT_TRUE(dontAsk);
}

// Family 0 names both series in the note; without the OTP program its second entry reads only "USB
// Writer". Stored 2 preselects entry 1 and stored 0 or 1 preselects entry 0. An unknown family
// gets no entries, an empty note and an Ok result of 0.
INSTANTIATE_TEST_SUITE_P(
    Families, WriterSelect,
    testing::Values(
        SelectCase{"Family0WithOtpProgram",
                   true,
                   0,
                   2,
                   {"ICP Writer", "OTP Writer / USB Writer"},
                   "Note:\nU812 and UZW Series - ICP Writer\nU811 and UZW_OTP Series - OTP Writer "
                   "/ USB Writer",
                   1,
                   2},
        SelectCase{"Family0WithoutOtpProgram",
                   false,
                   0,
                   1,
                   {"ICP Writer", "USB Writer"},
                   "Note:\nU812 and UZW Series - ICP Writer\nU811 and UZW_OTP Series - USB Writer",
                   0,
                   1},
        SelectCase{"Family1",
                   true,
                   1,
                   0,
                   {"ICP Writer", "OTP Writer / USB Writer"},
                   "Note:\nUZW Series - ICP Writer\nUZW_OTP Series - OTP Writer / USB Writer",
                   0,
                   1},
        SelectCase{"OtherFamily", true, 2, 2, {}, "", 0, 0}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace bw
