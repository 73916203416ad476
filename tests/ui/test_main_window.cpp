// The main window driven through its menus and handlers, offscreen: chip
// selection, project files, export and import, the writer selection and
// runs of the ICP writer page on a simulated bench.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <thread>

#include "config/job/ExportPackage.h"
#include "ui/IcpPageView.h"
#include "ui/InstanceLink.h"
#include "ui/MainWindow.h"
#include "ui/OtpPageView.h"
#include "ui/QtPrompt.h"
#include "ui/UiFixture.h"
#include "ui/WriterSelectDialog.h"

namespace bw::ui {
namespace {

using test::Pattern;
using test::WaitFor;
using Page = CDialogWriterForU812ICPWriter;

// Searches depth first through nested submenus and returns the first action whose text matches, or
// nullptr when none does.
QAction* FindAction(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
        if (a->menu())
            if (QAction* inner = FindAction(a->menu(), text))
                return inner;
    }
    return nullptr;
}

// Only the menu's direct entries are searched, and only entries that open a submenu count.
QMenu* Submenu(QMenu* menu, const QString& title) {
    for (QAction* a : menu->actions())
        if (a->menu() && a->text() == title)
            return a->menu();
    return nullptr;
}

class MainWindowTest : public test::WindowTest {
protected:
    // writerUi picks the writer page: these tests use 1 to get the ICP page and 2 to get the
    // OTP/USB page.
    std::unique_ptr<MainWindow> Window(int writerUi = 1) {
        return std::make_unique<MainWindow>(ctx, prompt, Profile(), writerUi);
    }

    // Starts device polling and waits until the dongle and the board show.
    void Detect(IcpPageView& view) {
        view.Test();
        // Both texts must change before the page can start a run; on a timeout the dongle text is
        // printed.
        ASSERT_TRUE(WaitFor([&] {
            return view.dongleText() == "USB Dongle-Connect" &&
                   view.boardText() == "Chip Board-Connect";
        })) << view.dongleText().toStdString();
    }

    // Presses Start and waits for the end of the run; its result.
    int RunWithStart(IcpPageView& view) {
        // -1 stands for no result yet; the page's callback replaces it with the run's result.
        int result = -1;
        view.onProcessEnded = [&](int r) { result = r; };
        // The Start button is clicked rather than Start being called, so the button's own handler
        // is exercised.
        QTest::mouseClick(view.startButton(), Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return result != -1; })) << view.statusText().toStdString();
        return result;
    }
};

TEST_F(MainWindowTest, ChipMenuSelectsTheChipWithTheWordsOfItsFamily) {
    // The words are stored in the settings before the window is built, so selecting a chip must
    // take its family's words from there.
    ctx.settings.ConfigWords.U812.Bytes = {0x12, 0x34};
    ctx.settings.ConfigWords.UZWOTP.OptionValue = 0xA5;
    auto w = Window();
    EXPECT_EQ(w->windowTitle().toStdString(), "burnwright - V" + ctx.settings.Version);
    struct Row {
        const char* series;
        const char* chip;
        const char* words;
    } rows[] = {{"UZW Series", "UZW061O", "UZWOTP: 0x000000A5"},
                {"U812 Series", "U812K334", "U812: 0x12 0x34"},
                {"UJ23 Series", "UJ23S064", ""}};
    for (const Row& r : rows) {
        QMenu* series = Submenu(w->chipMenu(), r.series);
        ASSERT_NE(series, nullptr) << r.series;
        QAction* chip = FindAction(series, r.chip);
        ASSERT_NE(chip, nullptr) << r.chip;
        // Triggering the action does what a click on the menu entry does.
        chip->trigger();
        EXPECT_EQ(ctx.settings.CurrentChip.ChipName, r.chip);
        EXPECT_EQ(w->job().chip.ChipName, r.chip);
        EXPECT_EQ(w->chipText().toStdString(), r.chip);
        EXPECT_EQ(w->wordsText().toStdString(), r.words) << r.chip;
    }
    // Only the offered series are in the menu, and an unknown name changes nothing.
    EXPECT_EQ(Submenu(w->chipMenu(), "U892 Series"), nullptr);
    // The unknown name is refused: the chip stays the last one selected, UJ23S064, and the prompt
    // shows exactly one message.
    EXPECT_FALSE(w->SelectChip("NOCHIP"));
    EXPECT_EQ(ctx.settings.CurrentChip.ChipName, "UJ23S064");
    EXPECT_EQ(prompt.texts(), std::vector<std::string>{"The Chip NOCHIP is not support."});
}

TEST_F(MainWindowTest, SaveAndLoadRoundTripAProjectAndListItUnderItsSeries) {
    const std::string flash = Obj(Pattern(300, 1), "job.obj", "U812K334");
    bw::test::WriteBytes(dir / "spi.bin", Pattern(200, 2));
    Job saved;
    {
        auto w = Window();
        ASSERT_TRUE(w->SelectChip("U812K334"));
        // Choosing spi.bin again makes it current without listing it twice, and the list keeps the
        // order of first use; spi2.bin is listed although it was never written.
        w->SetImageFile(kSlotSpiFlash, dir / "spi.bin");
        w->SetImageFile(kSlotSpiFlash, dir / "spi2.bin");
        w->SetImageFile(kSlotSpiFlash, dir / "spi.bin");  // back in use, listed once
        EXPECT_EQ(w->job().images[kSlotSpiFlash].files,
                  (std::vector<std::string>{dir / "spi.bin", dir / "spi2.bin"}));
        w->SetImageFile(kSlotFlash, flash);
        // The disabled slot is saved as such and comes back as ImageInUse 0 after loading.
        w->SetImageEnabled(kSlotSpiFlash, false);
        ASSERT_TRUE(w->SaveProjectFile(dir / "job.ini"));
        saved = w->job();
    }
    // Saving adds the project to the recent files, which a fresh profile reads back.
    EXPECT_EQ(Profile().LoadRecentFiles(), std::vector<std::string>{dir / "job.ini"});
    auto w = Window();
    // A different chip and image are set first, so loading has to replace them.
    ASSERT_TRUE(w->SelectChip("UZW061O"));
    w->SetImageFile(kSlotFlash, dir / "spi.bin");
    // Recent projects are grouped in submenus named after the series of their chip.
    QAction* recent = FindAction(Submenu(w->recentMenu(), "U812 Series"),
                                 QString::fromStdString(dir / "job.ini"));
    ASSERT_NE(recent, nullptr);
    recent->trigger();
    EXPECT_EQ(w->job(), saved);
    EXPECT_EQ(ctx.settings.ImagePath[kSlotFlash], flash);
    EXPECT_EQ(ctx.settings.ImageInUse[kSlotSpiFlash], 0);
    EXPECT_EQ(w->chipText().toStdString(), "U812K334");
}

TEST_F(MainWindowTest, ExportThenImportReproduceTheJob) {
    const auto image = Pattern(5000, 3);
    const auto spi = Pattern(700, 4);
    bw::test::WriteBytes(dir / "spi.bin", spi);
    auto w = Window();
    ASSERT_TRUE(w->SelectChip("U812K334"));
    w->SetImageFile(kSlotFlash, Obj(image, "job.obj", "U812K334"));
    w->SetImageFile(kSlotSpiFlash, dir / "spi.bin");
    const Job exported = w->job();
    // When the export fails, the last prompt text says why.
    ASSERT_TRUE(w->ExportTo(dir / "job.exp")) << prompt.texts().back();
    EXPECT_EQ(prompt.texts().back(), kExportSuccessText);

    // Chip and image are changed before the import, so the checks below show what the package
    // restored.
    ASSERT_TRUE(w->SelectChip("UZW061O"));
    w->SetImageFile(kSlotFlash, dir / "spi.bin");
    ASSERT_TRUE(w->ImportFrom(dir / "job.exp"));
    EXPECT_EQ(prompt.texts().back(), kImportSuccessText);
    const Job& imported = w->job();
    EXPECT_EQ(imported.chip, exported.chip);
    EXPECT_EQ(imported.words, exported.words);
    EXPECT_EQ(ctx.settings.CurrentChip.ChipName, "U812K334");
    // The images in use are the package's own copies of the exported ones.
    for (ImageSlot slot : {kSlotFlash, kSlotSpiFlash}) {
        const std::string path = imported.images[slot].current();
        // rfind with position 0 equals 0 only when the path starts with the import folder.
        EXPECT_EQ(path.rfind(dir / "import/", 0), 0u) << path;
        EXPECT_EQ(bw::test::ReadBytes(path), bw::test::ReadBytes(exported.images[slot].current()));
        EXPECT_TRUE(imported.images[slot].enabled);
    }

    // A damaged package is refused with its text and leaves the job alone.
    bw::test::WriteFile(dir / "bad.exp", "not a package");
    // After the failed import the chip is still the exported U812K334.
    EXPECT_FALSE(w->ImportFrom(dir / "bad.exp"));
    EXPECT_EQ(w->job().chip.ChipName, "U812K334");
}

// A job kept as a project file has images of its own beside it: a later
// import (quick or kept elsewhere) does not change it, and it loads again as
// it was imported.
TEST_F(MainWindowTest, AnImportKeptAsAProjectFileStaysAsItWas) {
    auto w = Window();
    ASSERT_TRUE(w->SelectChip("U812K334"));
    w->SetImageFile(kSlotFlash, Obj(Pattern(5000, 3), "first.obj", "U812K334"));
    ASSERT_TRUE(w->ExportTo(dir / "first.exp"));
    w->SetImageFile(kSlotFlash, Obj(Pattern(5000, 4), "second.obj", "U812K334"));
    ASSERT_TRUE(w->ExportTo(dir / "second.exp"));

    // Importing with a project path stores the package's images beside that file, in
    // "<project>.images/".
    ASSERT_TRUE(w->ImportFrom(dir / "first.exp", dir / "kept.ini"));
    const Job kept = w->job();
    const std::string keptImage = kept.images[kSlotFlash].current();
    EXPECT_EQ(keptImage, dir / "kept.ini.images/TempAPROM.obj");
    const auto keptBytes = bw::test::ReadBytes(keptImage);
    // Both later imports, with or without a project path of their own, write elsewhere, so the
    // kept image's bytes stay unchanged.
    ASSERT_TRUE(w->ImportFrom(dir / "second.exp"));                     // quick
    ASSERT_TRUE(w->ImportFrom(dir / "second.exp", dir / "other.ini"));  // kept elsewhere
    EXPECT_EQ(bw::test::ReadBytes(keptImage), keptBytes);

    ASSERT_TRUE(w->LoadProjectFile(dir / "kept.ini"));
    EXPECT_EQ(w->job(), kept);
}

TEST_F(MainWindowTest, StartProgramsTheChipOnTheBenchAndTheStatusTurnsGreen) {
    AttachIcp();
    const auto image = Pattern(70000, 5);
    auto w = Window();
    ASSERT_TRUE(w->SelectChip("U812H313"));
    const std::string obj = Obj(image);
    w->SetImageFile(kSlotFlash, obj);
    // The file's information line arrives from its watcher.
    const std::string length =
        "Length:" + platform::CWatchFile::GroupedLength(bw::test::ReadBytes(obj).size());
    EXPECT_TRUE(WaitFor([&] {
        const std::string line = w->fileInfoText(kSlotFlash).toStdString();
        // The line must start with "Modify Time:" and end with that length.
        return line.rfind("Modify Time:", 0) == 0 && line.ends_with(length);
    })) << w->fileInfoText(kSlotFlash).toStdString();
    IcpPageView* view = w->icpView();
    ASSERT_NE(view, nullptr);
    view->eraseBox()->setChecked(true);
    view->downloadBox()->setChecked(true);
    view->verifyBox()->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(Detect(*view));
    bool menusLockedDuringRun = false;
    // The window's own busy handler is kept and called first, so the menus still lock; the wrapper
    // only records whether the menu bar was disabled at the start of the run.
    auto windowBusy = view->onBusy;
    view->onBusy = [&](bool busy) {
        windowBusy(busy);
        if (busy)
            menusLockedDuringRun = !w->menuBar()->isEnabled();
    };
    // A result of 1 means the run succeeded.
    ASSERT_EQ(RunWithStart(*view), 1) << view->statusText().toStdString();

    const auto flash = Dump("flash");
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_TRUE(view->statusText().startsWith("All Process Success..."))
        << view->statusText().toStdString();
    // Green is the colour of a successful run.
    EXPECT_EQ(view->statusColour(), QColor(0x00, 0xFF, 0x40));
    // Each step's bar starts at 0 and only moves forward from there.
    const std::vector<int>& shown = view->progressHistory();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 100);
    // A value may drop back only to 0, where a new step begins; anywhere else it must rise.
    for (size_t i = 1; i < shown.size(); ++i)
        EXPECT_TRUE(shown[i] > shown[i - 1] || shown[i] == 0) << i << ": " << shown[i];
    EXPECT_TRUE(menusLockedDuringRun);
    // The menu bar is enabled again once the run has ended.
    EXPECT_TRUE(w->menuBar()->isEnabled());
}

TEST_F(MainWindowTest, AFaultTurnsTheStatusRedWithTheStepsText) {
    AttachIcp();
    auto w = Window();
    ASSERT_TRUE(w->SelectChip("U812H313"));
    w->SetImageFile(kSlotFlash, Obj(Pattern(70000, 6)));
    IcpPageView* view = w->icpView();
    view->downloadBox()->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(Detect(*view));
    // The writer refuses every request from the moment the run took the controls.
    view->onBusy = [&](bool busy) {
        std::string why;
        if (busy) {
            ASSERT_TRUE(bench->SetFault("icp0", sim::FaultKind::Status, std::nullopt, &why)) << why;
        }
    };
    // A result of 0 means the run failed.
    ASSERT_EQ(RunWithStart(*view), 0);
    // The first request of the run fails: the step that made it says so.
    EXPECT_EQ(view->statusText().toStdString(), "Read PDID Fail");
    EXPECT_EQ(view->statusColour(), QColor(0xFF, 0x00, 0x00));
}

TEST_F(MainWindowTest, UploadWritesTheReadBackFile) {
    AttachIcp();
    const auto content = Pattern(0x20000, 7);
    bw::test::WriteBytes(dir / "chip.bin", content);
    std::string why;
    // The bench's flash holds 0x20000 known bytes for the read-back to return.
    ASSERT_TRUE(bench->Load("icp0", "flash", dir / "chip.bin", &why)) << why;
    auto w = Window();
    ASSERT_TRUE(w->SelectChip("U812H313"));
    IcpPageView* view = w->icpView();
    ASSERT_NO_FATAL_FAILURE(Detect(*view));
    // The board's size came with the device check.
    EXPECT_EQ(view->uploadSizeEdit()->text(), "20000");
    // The start and size fields are hex: start 0x100 and size 0x8000 select bytes 0x100 to 0x8100
    // of the chip.
    view->uploadStartEdit()->setText("100");
    view->uploadSizeEdit()->setText("8000");
    int result = -1;
    view->onProcessEnded = [&](int r) { result = r; };
    // The path is given without an extension; the data lands in read.bin.
    view->StartUpload(dir / "read");
    ASSERT_TRUE(WaitFor([&] { return result != -1; }));
    ASSERT_EQ(result, 1) << view->statusText().toStdString();
    EXPECT_EQ(bw::test::ReadBytes(dir / "read.bin"),
              std::vector<uint8_t>(content.begin() + 0x100, content.begin() + 0x8100));
}

// A dialog case: the family, whether the folder holds the OTP program, the list entries expected,
// and the note text.
struct SelectRow {
    int family;
    bool otpProgram;
    std::vector<std::string> entries;
    const char* note;
};

TEST_F(MainWindowTest, WriterSelectionShowsTheFamilysEntriesAndStoresDontAsk) {
    const SelectRow rows[] = {
        {0,
         true,
         {"ICP Writer", "OTP Writer / USB Writer"},
         "Note:\nU812 and UZW Series - ICP Writer\nU811 and UZW_OTP Series - OTP Writer / USB "
         "Writer"},
        {0,
         false,
         {"ICP Writer", "USB Writer"},
         "Note:\nU812 and UZW Series - ICP Writer\nU811 and UZW_OTP Series - USB Writer"},
        {1,
         true,
         {"ICP Writer", "OTP Writer / USB Writer"},
         "Note:\nUZW Series - ICP Writer\nUZW_OTP Series - OTP Writer / USB Writer"},
        {1,
         false,
         {"ICP Writer", "USB Writer"},
         "Note:\nUZW Series - ICP Writer\nUZW_OTP Series - USB Writer"},
        {2, true, {}, ""},
    };
    // Per-user configuration read while the dialogs are built comes from the test folder, and the
    // variable is removed after the loop.
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    for (const SelectRow& r : rows) {
        // Rows with the OTP program use the station folder and the others an empty test folder,
        // which is why the second entry reads "USB Writer" in those rows.
        const std::string folder = r.otpProgram ? station.folder() : dir.path();
        // The third argument is the stored choice, 2, which shows up as row 1 selected.
        WriterSelectDialog dialog(folder, r.family, 2, false);
        std::vector<std::string> shown;
        for (int i = 0; i < dialog.list()->count(); ++i)
            shown.push_back(dialog.list()->item(i)->text().toStdString());
        EXPECT_EQ(shown, r.entries) << r.family;
        EXPECT_EQ(dialog.note()->text().toStdString(), r.note);
        // Family 2 offers no entries and hides the list.
        EXPECT_EQ(dialog.list()->isHidden(), r.entries.empty());
        if (!r.entries.empty()) {
            EXPECT_EQ(dialog.list()->currentRow(), 1);  // the stored choice 2
        }
    }
    unsetenv("XDG_CONFIG_HOME");

    // OK with the first entry and "don't ask": stored, and the page follows.
    auto w = Window(2);
    ASSERT_NE(w->otpView(), nullptr);
    WriterSelectDialog dialog(station.folder(), 0, 2, false);
    dialog.list()->setCurrentRow(0);
    dialog.dontAskBox()->setChecked(true);
    dialog.accept();
    // Row 0 is the ICP writer, stored as 1 in the profile.
    EXPECT_EQ(dialog.writerUi(), CDlgWriterSelect::kWriterIcp);
    w->ApplyWriterSelection(dialog.writerUi(), dialog.dontAsk());
    EXPECT_EQ(Profile().WriterSelectDefault(), 1);
    EXPECT_EQ(Profile().StoredWriterUi(), 1);
    EXPECT_NE(w->icpView(), nullptr);
    EXPECT_EQ(w->otpView(), nullptr);
    // With "don't ask" stored, ChooseWriterUi no longer asks.
    EXPECT_EQ(ChooseWriterUi({1, 2}, Profile()).ask, false);
}

TEST_F(MainWindowTest, ASecondInstanceAsksAndNoKeepsTheFirst) {
    // The socket path depends on the writer mode, here 1.
    const std::string socket = InstanceSocketPath(dir.path() + "/", 1);
    int shown = 0;
    int closed = 0;
    // The first instance counts the requests it gets, one callback to show its window and one to
    // close.
    InstanceServer first(
        socket, [&] { ++shown; }, [&] { ++closed; });
    ASSERT_TRUE(first.listening());
    // Answering No makes CheckPrevInstance return 0 after asking the first instance to show
    // itself.
    prompt.Answer(false);
    EXPECT_EQ(CheckPrevInstance("burnwright", socket, prompt), 0);
    ASSERT_TRUE(WaitFor([&] { return shown == 1; }));
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(first.listening());
    EXPECT_EQ(prompt.texts(),
              std::vector<std::string>{
                  "Previous instance of burnwright is found.\nClose the previous instance ?\n\n"
                  "'Yes' to close the previous instance.\n'No' to activate and keep using the "
                  "previous instance."});

    // Yes: the first window is asked to close, and this start goes on.
    prompt.Answer(true);
    // Yes returns 1, so this start goes on, and the first instance is asked to close, not to show.
    EXPECT_EQ(CheckPrevInstance("burnwright", socket, prompt), 1);
    ASSERT_TRUE(WaitFor([&] { return closed == 1; }));
    EXPECT_EQ(shown, 1);

    // Another writer mode's window is another instance: no question.
    prompt.Clear();
    // No server listens on the mode 0 socket, so the check returns 1 without a question.
    EXPECT_EQ(CheckPrevInstance("burnwright", InstanceSocketPath(dir.path() + "/", 0), prompt), 1);
    EXPECT_TRUE(prompt.texts().empty());
}

}  // namespace
}  // namespace bw::ui

namespace bw::ui {
namespace {

TEST_F(MainWindowTest, ClosingDuringARunEndsItAfterTheCurrentStep) {
    AttachIcp();
    std::string why;
    // A latency of 20 on each request keeps the run going long enough for the window to be closed
    // during flash programming.
    ASSERT_TRUE(bench->SetLatency("icp0", 20, &why)) << why;
    auto w = Window();
    ASSERT_TRUE(w->SelectChip("U812H313"));
    w->SetImageFile(kSlotFlash, Obj(Pattern(0x20000, 9)));
    IcpPageView* view = w->icpView();
    view->downloadBox()->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(Detect(*view));
    int result = -1;
    view->onProcessEnded = [&](int r) { result = r; };
    ASSERT_EQ(view->Start(), 1);
    ASSERT_TRUE(WaitFor([&] { return view->statusText() == "Flash Programming..."; }));
    prompt.Answer(true);  // the window asks before it stops a run
    w->close();
    // close returns only after the run has ended, so its result is already 0.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(view->page().lastRunResult(), 0);
    // The stopped run ends with the interrupt text.
    EXPECT_EQ(view->page().Snapshot().StatusText, "Exist external interrupt");
    // The writer was let go: another run can open it at once.
    auto other = bench->scsi().Open("icp0", &why);
    EXPECT_TRUE(other) << why;
}

TEST_F(MainWindowTest, OtpUsbPageShowsTheUsbWriterAndItsModes) {
    sim::AttachRequest r;
    r.kind = sim::DeviceKind::UsbWriter;
    std::string why;
    ASSERT_TRUE(bench->Attach(r, &why)) << why;
    // The variable names the bench folder while the window is built and polls, and it is removed
    // after the checks.
    setenv("BURNWRIGHT_SIM", (dir / "bench").c_str(), 1);
    auto w = Window(2);
    OtpPageView* view = w->otpView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(WaitFor([&] { return view->dongleText() == "USB Dongle-Connect"; }))
        << view->dongleText().toStdString();
    EXPECT_EQ(view->modeText(), "Online Mode");
    unsetenv("BURNWRIGHT_SIM");
}

}  // namespace
}  // namespace bw::ui

namespace bw::ui {
namespace {

// A worker's question (the firmware update) opens on the GUI thread and the
// worker waits for the operator's answer.
TEST(QtPromptTest, AWorkersQuestionWaitsForTheAnswerGivenOnTheGuiThread) {
    QtPrompt prompt(QApplication::instance());
    QString asked;
    // The timer plays the operator: every 20 ms it clicks Yes on any modal message box that is
    // open.
    QTimer operatorAtTheBench;
    QObject::connect(&operatorAtTheBench, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = box->text();
            box->button(QMessageBox::Yes)->click();
        }
    });
    operatorAtTheBench.start(20);
    std::atomic<int> answer{-1};
    // The worker asks with No as the default, so a 1 can only come from the click.
    std::thread worker([&] { answer = prompt.AskYesNo("Update F/W?", false) ? 1 : 0; });
    // WaitFor runs on the GUI thread, and the box can open and the timer can fire only while it
    // processes events there.
    const bool answered = test::WaitFor([&] { return answer.load() != -1; });
    // The worker is joined before any assertion can return, so the thread never outlives the
    // locals it captured.
    worker.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer.load(), 1);  // the operator's Yes, not the safe No
    EXPECT_EQ(asked, "Update F/W?");
}

}  // namespace
}  // namespace bw::ui
