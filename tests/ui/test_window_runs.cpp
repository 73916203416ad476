// The main window as an operator meets it: each writer mode starts from its
// shipped settings, the operator chooses a file and presses Start, and the
// simulated writer's memory is read back with the bench's own reader. A
// green verdict is only believed when the chip (or the writer's storage)
// holds the image. Also: the verdict, counters and run log beside the page,
// what a lost writer, a job change and a close during a run show.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <algorithm>

#include "platform/ByteOrder.h"
#include "records/RecordStore.h"
#include "ui/BankPageView.h"
#include "ui/CountersView.h"
#include "ui/IcpPageView.h"
#include "ui/MainWindow.h"
#include "ui/OtpPageView.h"
#include "ui/RunLogPane.h"
#include "ui/UiFixture.h"
#include "ui/VerdictPanel.h"
#include "workflows/bank/BankPageFrame.h"

namespace bw::ui {
namespace {

using test::ChooseFile;
using test::Pattern;
using test::WaitFor;
using State = VerdictPanel::State;

// Clicks a check box on its box, where an operator clicks.
void Click(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// Every run of the records file `store`, read back as a report would.
std::vector<records::RunRecord> RecordedRuns(const std::string& store) {
    std::string error;
    auto records =
        records::OpenRecordStore({records::StoreLocation::Kind::Sqlite, store, false}, {}, &error);
    EXPECT_TRUE(records) << error;
    std::vector<records::RunRecord> runs;
    if (records) {
        EXPECT_TRUE(records->ForEachRun(
            {}, [&](const records::RunRecord& run) { runs.push_back(run); }, &error))
            << error;
    }
    return runs;
}

bool Ended(const MainWindow& w) {
    const State s = w.verdictPanel()->state();
    return s == State::Pass || s == State::Fail;
}

// A Bank writer mode with its shipped settings, and where its writer keeps
// the APROM image.
struct BankMode {
    const char* name;
    int mode;
    sim::BankModel model;
    const char* memory;  // the storage that receives the image at address 0
};
// The case by its name in the test log.
void PrintTo(const BankMode& row, std::ostream* os) {
    *os << row.name;
}


class BankModeWindow : public test::WindowTest, public ::testing::WithParamInterface<BankMode> {
protected:
    int StationMode() const override { return GetParam().mode; }

    std::string Attach() {
        sim::AttachRequest r;
        r.kind = sim::DeviceKind::BankWriter;
        r.model = GetParam().model;
        std::string why;
        auto name = bench->Attach(r, &why);
        EXPECT_TRUE(name) << why;
        return name.value_or("");
    }
    std::vector<uint8_t> Memory(const std::string& device) {
        std::string why;
        EXPECT_TRUE(bench->Dump(device, GetParam().memory, dir / "dump.bin", &why)) << why;
        return bw::test::ReadBytes(dir / "dump.bin");
    }
    std::unique_ptr<MainWindow> Window() {
        auto w = std::make_unique<MainWindow>(ctx, prompt, Profile(), 0);
        w->show();
        return w;
    }
    // The page is built and its writer answered.
    BankPageView* Connected(MainWindow& w) {
        BankPageView* view = w.bankView();
        EXPECT_NE(view, nullptr);
        if (view) {
            // Connected, and the check has given the controls back.
            EXPECT_TRUE(WaitFor([&] {
                return view->connectionText() == "Connect" && view->startButton()->isEnabled();
            })) << view->statusText().toStdString();
        }
        return view;
    }
};

// The boxes as the station's settings have them: Download and Verify shown
// and ticked, Whole Chip Erase ticked, Store Middle Data hidden.
TEST_P(BankModeWindow, TheCheckBoxesFollowTheStationsSettings) {
    auto w = Window();
    BankPageView* view = w->bankView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->downloadBox()->isChecked());
    EXPECT_TRUE(view->verifyBox()->isChecked());
    EXPECT_TRUE(view->eraseBox()->isChecked());
    EXPECT_FALSE(view->storeBox()->isChecked());
    EXPECT_TRUE(view->downloadBox()->isVisible());
    EXPECT_TRUE(view->verifyBox()->isVisible());
    EXPECT_FALSE(view->storeBox()->isVisible());
}

// Nothing but the file chosen and Start pressed: the writer's storage holds
// the image, and the verdict, counters and log say so.
TEST_P(BankModeWindow, ChoosingAnImageAndPressingStartProgramsAndVerifiesTheWriter) {
    const std::string bank = Attach();
    auto w = Window();
    BankPageView* view = Connected(*w);
    ASSERT_NE(view, nullptr);
    const auto image = Pattern(0x2345, 7);
    bw::test::WriteBytes(dir / "aprom.bin", image);
    ASSERT_TRUE(ChooseFile(w->browseButton(kSlotFlash), dir / "aprom.bin"));
    ASSERT_EQ(w->job().images[kSlotFlash].current(), dir / "aprom.bin");
    view = Connected(*w);
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Ended(*w); })) << view->statusText().toStdString();

    const auto storage = Memory(bank);
    ASSERT_GE(storage.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), storage.begin()))
        << "the writer's storage holds the image";
    EXPECT_EQ(w->verdictPanel()->state(), State::Pass) << view->statusText().toStdString();
    EXPECT_EQ(w->verdictPanel()->word(), "PASS");
    EXPECT_EQ(w->verdictPanel()->detail(), "All Process Success!!!");
    EXPECT_FALSE(w->verdictPanel()->timeText().isEmpty());
    EXPECT_EQ(view->statusText(), "All Process Success!!!");
    EXPECT_EQ(w->counters()->passedText(), "Passed: 1");
    EXPECT_EQ(w->counters()->yieldText(), "Yield: 100.0 %");
    EXPECT_TRUE(w->runLog()->text().contains("Information: All Process Success!!!"))
        << w->runLog()->text().toStdString();
}

// The operator clears Download and Verify: the run writes nothing, and
// neither the status nor the verdict turns green.
TEST_P(BankModeWindow, AStartThatWritesNothingIsNotGreen) {
    const std::string bank = Attach();
    auto w = Window();
    bw::test::WriteBytes(dir / "aprom.bin", Pattern(0x1000, 8));
    ASSERT_TRUE(ChooseFile(w->browseButton(kSlotFlash), dir / "aprom.bin"));
    BankPageView* view = Connected(*w);
    ASSERT_NE(view, nullptr);
    Click(view->downloadBox());
    Click(view->verifyBox());
    ASSERT_FALSE(view->downloadBox()->isChecked());
    ASSERT_FALSE(view->verifyBox()->isChecked());
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Ended(*w); })) << view->statusText().toStdString();
    EXPECT_EQ(w->verdictPanel()->state(), State::Fail);
    EXPECT_TRUE(view->statusText().endsWith(CBankPageFrame::kNothingWrittenText))
        << view->statusText().toStdString();
    EXPECT_EQ(view->statusColour(), QColor(0xFF, 0x00, 0x00));
    EXPECT_EQ(w->counters()->failedText(), "Failed: 1");
    const auto storage = Memory(bank);
    EXPECT_TRUE(std::all_of(storage.begin(), storage.begin() + 0x1000,
                            [](uint8_t b) { return b == 0xFF; }));
}

// A writer unplugged after its check shows as lost, as the ICP page shows
// its dongle: red "Disconnect", no firmware of a writer that is gone.
TEST_P(BankModeWindow, AWriterLostMidSessionShowsDisconnect) {
    const std::string bank = Attach();
    auto w = Window();
    BankPageView* view = Connected(*w);
    ASSERT_NE(view, nullptr);
    ASSERT_FALSE(view->labelsText().isEmpty());
    std::string why;
    ASSERT_TRUE(bench->SetFault(bank, sim::FaultKind::Disconnect, std::nullopt, &why)) << why;
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Ended(*w); })) << view->statusText().toStdString();
    EXPECT_EQ(view->statusText(), "Open Device Fail!!!");
    EXPECT_EQ(view->connectionText(), "Disconnect");
    EXPECT_EQ(view->labelsText(), "");
    EXPECT_EQ(view->findChild<QLabel*>("connection")->palette().color(QPalette::WindowText),
              QColor(0xC0, 0x00, 0x00));
    EXPECT_EQ(w->verdictPanel()->state(), State::Fail);
}

// A Bank page's run is recorded as a run of the window's session on that
// page, with the writer its log names and the images it wrote.
TEST_P(BankModeWindow, ARunIsRecordedWithItsPageWriterAndImages) {
    const std::string store = dir / "records.db";
    ctx.settings.RecordsStore = store;
    const std::string bank = Attach();
    auto w = Window();
    bw::test::WriteBytes(dir / "aprom.bin", Pattern(0x1800, 9));
    ASSERT_TRUE(ChooseFile(w->browseButton(kSlotFlash), dir / "aprom.bin"));
    BankPageView* view = Connected(*w);
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Ended(*w); })) << view->statusText().toStdString();
    ASSERT_EQ(w->verdictPanel()->state(), State::Pass) << view->statusText().toStdString();
    EXPECT_TRUE(w->runLog()->text().contains(
        QString::fromStdString("Information: Writer \"" + bank + "\" Bank writer, firmware ")))
        << w->runLog()->text().toStdString();

    const auto runs = RecordedRuns(store);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].kind, "Bank");
    EXPECT_EQ(runs[0].page, WriterPageName(w->activePage()));
    EXPECT_FALSE(runs[0].session.empty());
    EXPECT_EQ(runs[0].writerPort, bank);
    EXPECT_EQ(runs[0].result, records::RunResult::Passed);
    EXPECT_FALSE(runs[0].images.empty());
    EXPECT_EQ(w->counters()->passedText(), "Passed: 1");
}

INSTANTIATE_TEST_SUITE_P(ShippedSettings, BankModeWindow,
                         ::testing::Values(BankMode{"Mode0FirstPageM0", 0, sim::BankModel::M0,
                                                    "spi2"},
                                           BankMode{"Mode2U812", 2, sim::BankModel::U812, "spi2"},
                                           BankMode{"Mode3Otp", 3, sim::BankModel::Otp, "spi1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- writer mode 1: the ICP writer page ----

class IcpWindow : public test::WindowTest {
protected:
    int StationMode() const override { return 1; }
    std::unique_ptr<MainWindow> Window() {
        auto w = std::make_unique<MainWindow>(ctx, prompt, Profile(), 1);
        w->show();
        return w;
    }
    bool Shows(IcpPageView& view, const char* dongle, const char* board) {
        return WaitFor([&] { return view.dongleText() == dongle && view.boardText() == board; });
    }
};

// The page polls from the start: a dongle attached later shows within a
// poll period, and so does its removal; nobody pressed Test.
TEST_F(IcpWindow, TheDevicePollFollowsADongleAttachedAndRemoved) {
    auto w = Window();
    IcpPageView* view = w->icpView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(Shows(*view, "USB Dongle-Disconnect", "Chip Board-Disconnect"))
        << view->dongleText().toStdString();
    AttachIcp();
    EXPECT_TRUE(Shows(*view, "USB Dongle-Connect", "Chip Board-Connect"))
        << view->dongleText().toStdString();
    std::string why;
    ASSERT_TRUE(bench->SetFault("icp0", sim::FaultKind::Disconnect, std::nullopt, &why)) << why;
    EXPECT_TRUE(Shows(*view, "USB Dongle-Disconnect", "Chip Board-Disconnect"))
        << view->dongleText().toStdString();
}

// The object file chosen, Start pressed: the chip holds the image.
TEST_F(IcpWindow, ChoosingAnObjectFileAndPressingStartProgramsTheChip) {
    AttachIcp();
    const auto image = Pattern(70000, 11);
    const std::string obj = Obj(image);
    auto w = Window();
    IcpPageView* view = w->icpView();
    ASSERT_TRUE(ChooseFile(w->browseButton(kSlotFlash), obj));
    ASSERT_TRUE(Shows(*view, "USB Dongle-Connect", "Chip Board-Connect"));
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Ended(*w); })) << view->statusText().toStdString();
    const auto flash = Dump("flash");
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    EXPECT_EQ(w->verdictPanel()->state(), State::Pass);
    EXPECT_TRUE(w->verdictPanel()->detail().startsWith("All Process Success..."));
    EXPECT_TRUE(w->runLog()->text().contains("Information: Flash Programming Success!!!"))
        << w->runLog()->text().toStdString();
}

// With no image ticked the run only erases: the operator is asked first.
TEST_F(IcpWindow, ARunThatOnlyErasesIsAskedForFirst) {
    AttachIcp();
    const auto content = Pattern(0x4000, 12);
    bw::test::WriteBytes(dir / "chip.bin", content);
    std::string why;
    ASSERT_TRUE(bench->Load("icp0", "flash", dir / "chip.bin", &why)) << why;
    auto w = Window();
    IcpPageView* view = w->icpView();
    ASSERT_TRUE(Shows(*view, "USB Dongle-Connect", "Chip Board-Connect"));
    prompt.Answer(false);
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    EXPECT_EQ(prompt.texts(), std::vector<std::string>{IcpPageView::kEraseOnlyQuestion});
    EXPECT_FALSE(w->runInProgress());
    auto flash = Dump("flash");
    EXPECT_TRUE(std::equal(content.begin(), content.end(), flash.begin())) << "No: untouched";

    prompt.Answer(true);
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Ended(*w); })) << view->statusText().toStdString();
    EXPECT_EQ(w->verdictPanel()->state(), State::Pass);
    flash = Dump("flash");
    EXPECT_TRUE(std::all_of(flash.begin(), flash.begin() + 0x4000, [](uint8_t b) {
        return b == 0xFF;
    })) << "Yes: erased, as the green verdict says";

    // Nothing ticked at all: nothing to run.
    prompt.Clear();
    Click(view->eraseBox());
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    EXPECT_EQ(prompt.texts(), std::vector<std::string>{IcpPageView::kNothingToDoText});
    EXPECT_FALSE(w->runInProgress());
}

// A new image clears the last verdict and status; a new run starts without
// the old one on screen, and each verdict carries its time.
TEST_F(IcpWindow, TheVerdictGoesWhenTheJobChangesOrARunStarts) {
    AttachIcp();
    auto w = Window();
    IcpPageView* view = w->icpView();
    ASSERT_TRUE(ChooseFile(w->browseButton(kSlotFlash), Obj(Pattern(3000, 13))));
    ASSERT_TRUE(Shows(*view, "USB Dongle-Connect", "Chip Board-Connect"));
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Ended(*w); }));
    ASSERT_EQ(w->verdictPanel()->state(), State::Pass);
    ASSERT_FALSE(view->statusText().isEmpty());

    ASSERT_TRUE(ChooseFile(w->browseButton(kSlotFlash), Obj(Pattern(3000, 14), "other.obj")));
    EXPECT_EQ(w->verdictPanel()->state(), State::Idle);
    EXPECT_EQ(view->statusText(), "");
    EXPECT_EQ(w->verdictPanel()->timeText(), "");

    State atStart = State::Pass;
    view->onBusy = [&](bool busy) {
        if (busy)
            atStart = w->verdictPanel()->state();
    };
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Ended(*w); }));
    EXPECT_EQ(atStart, State::Running);
    EXPECT_EQ(w->verdictPanel()->state(), State::Pass);
    EXPECT_TRUE(
        QDateTime::fromString(w->verdictPanel()->timeText(), "yyyy-MM-dd HH:mm:ss").isValid())
        << w->verdictPanel()->timeText().toStdString();
    EXPECT_EQ(w->counters()->passedText(), "Passed: 2");
}

// Closing during a run asks; No keeps the run, Yes ends it after the
// current block and says the chip is half written.
TEST_F(IcpWindow, ClosingDuringARunAsksAndSaysTheChipIsHalfWritten) {
    AttachIcp();
    std::string why;
    ASSERT_TRUE(bench->SetLatency("icp0", 20, &why)) << why;
    auto w = Window();
    IcpPageView* view = w->icpView();
    ASSERT_TRUE(ChooseFile(w->browseButton(kSlotFlash), Obj(Pattern(0x20000, 15))));
    ASSERT_TRUE(Shows(*view, "USB Dongle-Connect", "Chip Board-Connect"));
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return view->statusText() == "Flash Programming..."; }));
    prompt.Answer(false);
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->runInProgress());
    ASSERT_EQ(prompt.texts().size(), 1u);
    EXPECT_EQ(prompt.entries()[0].icon, PromptIcon::Question);

    prompt.Clear();
    prompt.Answer(true);
    EXPECT_TRUE(w->close());
    EXPECT_EQ(view->page().lastRunResult(), 0);
    EXPECT_EQ(view->page().Snapshot().StatusText, "Exist external interrupt");
    EXPECT_EQ(w->verdictPanel()->state(), State::Fail);
    const auto texts = prompt.texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[1].find("the chip is half written"), std::string::npos) << texts[1];
}

// "next from the records" beside Increase Number: each Start writes the next
// number of the records' series into the chip (read back with the bench's
// reader); every run is recorded as a run of this window's session on its
// page, and the counters show what the records count.
TEST_F(IcpWindow, NextFromTheRecordsWritesEachChipItsNumberAndTheCountersReadTheRecords) {
    const std::string store = dir / "records.db";
    ctx.settings.RecordsStore = store;
    ctx.settings.RecordsSeries = "remote";
    AttachIcp();
    ObjFileSpec spec;
    spec.BodyName = "U812H313";
    spec.Image = Pattern(0x5000, 17);
    spec.SerialPage = 24;
    spec.SerialType = true;
    bw::test::WriteBytes(dir / "serial.obj", BuildObjectFile(spec));
    auto w = Window();
    IcpPageView* view = w->icpView();
    ASSERT_TRUE(ChooseFile(w->browseButton(kSlotFlash), dir / "serial.obj"));
    ASSERT_TRUE(Shows(*view, "USB Dongle-Connect", "Chip Board-Connect"));
    Click(view->increaseBox());
    Click(view->fromRecordsBox());
    ASSERT_TRUE(view->increaseBox()->isChecked());
    ASSERT_TRUE(view->fromRecordsBox()->isChecked());
    view->increaseFromEdit()->setText("18000000");  // the first number of a new series
    view->increaseAddressEdit()->setText("10");
    for (uint32_t expected : {0x18000000u, 0x18000001u}) {
        QTest::mouseClick(view->startButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return Ended(*w); })) << view->statusText().toStdString();
        ASSERT_EQ(w->verdictPanel()->state(), State::Pass) << view->statusText().toStdString();
        const auto flash = Dump("flash");
        ASSERT_GE(flash.size(), 24u * 4096 + 0x14);
        EXPECT_EQ(LoadLE32(flash.data() + 24 * 4096 + 0x10), expected);
        char line[64];
        std::snprintf(line, sizeof line, "Information: Serial number 0x%08X from the records.",
                      expected);
        EXPECT_TRUE(w->runLog()->text().contains(line)) << w->runLog()->text().toStdString();
    }
    EXPECT_TRUE(w->runLog()->text().contains("Information: Writer \"icp0\" ICP dongle, firmware"))
        << w->runLog()->text().toStdString();
    EXPECT_EQ(w->counters()->passedText(), "Passed: 2");

    const auto runs = RecordedRuns(store);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FALSE(runs[0].session.empty());
    EXPECT_EQ(runs[0].session, runs[1].session) << "one window session";
    EXPECT_EQ(runs[0].page, "ICP");
    EXPECT_EQ(runs[1].serialSeries, "remote");
    EXPECT_EQ(runs[1].serial, 0x18000001u);
    EXPECT_EQ(runs[1].writerPort, "icp0");
    std::string error;
    auto records =
        records::OpenRecordStore({records::StoreLocation::Kind::Sqlite, store, false}, {}, &error);
    ASSERT_TRUE(records) << error;
    records::RunCounts counts;
    ASSERT_TRUE(records->CountSessionRuns(runs[0].session, "ICP", {}, &counts, &error)) << error;
    EXPECT_EQ(counts, (records::RunCounts{2, 0, 0}));

    // The records beyond reach: the run fails before the chip is written,
    // and the counters still count it.
    records.reset();
    w.reset();
    ctx.settings.RecordsStore = dir / "no such folder/records.db";
    w = Window();
    view = w->icpView();
    ASSERT_TRUE(ChooseFile(w->browseButton(kSlotFlash), dir / "serial.obj"));
    ASSERT_TRUE(Shows(*view, "USB Dongle-Connect", "Chip Board-Connect"));
    Click(view->increaseBox());
    Click(view->fromRecordsBox());
    view->increaseAddressEdit()->setText("10");
    const auto before = Dump("flash");
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Ended(*w); })) << view->statusText().toStdString();
    EXPECT_EQ(w->verdictPanel()->state(), State::Fail);
    EXPECT_TRUE(view->statusText().startsWith("Cannot open the production records"))
        << view->statusText().toStdString();
    EXPECT_EQ(Dump("flash"), before) << "the chip is untouched";
    EXPECT_EQ(w->counters()->failedText(), "Failed: 1");
}

// ---- writer mode 1: the OTP/USB writer page ----

class OtpUsbWindow : public test::WindowTest {
protected:
    int StationMode() const override { return 1; }
    void SetUp() override {
        WindowTest::SetUp();
        // The writer programs find the bench through the environment.
        setenv("BURNWRIGHT_SIM", (dir / "bench").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("BURNWRIGHT_SIM");
        WindowTest::TearDown();
    }
};

// The labels follow a USB writer attached and removed, and Start runs the
// writer program, which leaves the image in the chip of the writer.
TEST_F(OtpUsbWindow, StartRunsTheWriterProgramAndTheLabelsFollowTheWriter) {
    auto w = std::make_unique<MainWindow>(ctx, prompt, Profile(), 2);
    w->show();
    OtpPageView* view = w->otpView();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(WaitFor([&] { return view->dongleText() == "Dongle-Disconnect"; }));
    sim::AttachRequest r;
    r.kind = sim::DeviceKind::UsbWriter;
    std::string why;
    const auto usb = bench->Attach(r, &why);
    ASSERT_TRUE(usb) << why;
    ASSERT_TRUE(WaitFor([&] { return view->dongleText() == "USB Dongle-Connect"; }))
        << view->dongleText().toStdString();
    EXPECT_EQ(view->boardText(), "Chip Board-Connect");

    const auto image = Pattern(0x3000, 16);
    bw::test::WriteBytes(dir / "chip.bin", image);
    ASSERT_TRUE(ChooseFile(w->browseButton(kSlotFlash), dir / "chip.bin"));
    view = w->otpView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->dongleText() == "USB Dongle-Connect"; }));
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Ended(*w); })) << view->statusText().toStdString();
    EXPECT_EQ(w->verdictPanel()->state(), State::Pass) << view->statusText().toStdString();
    EXPECT_EQ(view->statusText(), "process file successfully");
    ASSERT_TRUE(bench->Dump(*usb, "flash", dir / "dump.bin", &why)) << why;
    const auto flash = bw::test::ReadBytes(dir / "dump.bin");
    ASSERT_GE(flash.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));

    ASSERT_TRUE(bench->SetFault(*usb, sim::FaultKind::Disconnect, std::nullopt, &why)) << why;
    EXPECT_TRUE(WaitFor([&] { return view->dongleText() == "Dongle-Disconnect"; }))
        << view->dongleText().toStdString();
}

// A run of the writer program is recorded as a run of the window's session
// on the OTP/USB page, with the writer its log names.
TEST_F(OtpUsbWindow, ARunOfTheWriterProgramIsRecorded) {
    const std::string store = dir / "records.db";
    ctx.settings.RecordsStore = store;
    sim::AttachRequest r;
    r.kind = sim::DeviceKind::UsbWriter;
    std::string why;
    ASSERT_TRUE(bench->Attach(r, &why)) << why;
    auto w = std::make_unique<MainWindow>(ctx, prompt, Profile(), 2);
    w->show();
    bw::test::WriteBytes(dir / "chip.bin", Pattern(0x2000, 18));
    ASSERT_TRUE(ChooseFile(w->browseButton(kSlotFlash), dir / "chip.bin"));
    OtpPageView* view = w->otpView();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(WaitFor([&] { return view->dongleText() == "USB Dongle-Connect"; }));
    QTest::mouseClick(view->startButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Ended(*w); })) << view->statusText().toStdString();
    ASSERT_EQ(w->verdictPanel()->state(), State::Pass) << view->statusText().toStdString();
    EXPECT_TRUE(w->runLog()->text().contains("Information: Writer \"device "))
        << w->runLog()->text().toStdString();

    const auto runs = RecordedRuns(store);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].kind, "USB");
    EXPECT_EQ(runs[0].page, "OTP/USB");
    EXPECT_EQ(runs[0].writerPort.rfind("device ", 0), 0u) << runs[0].writerPort;
    EXPECT_EQ(runs[0].result, records::RunResult::Passed);
    ASSERT_EQ(runs[0].images.size(), 1u);
    EXPECT_EQ(runs[0].images[0].file, dir / "chip.bin");
    EXPECT_EQ(runs[0].images[0].size, 0x2000u);
    EXPECT_EQ(w->counters()->passedText(), "Passed: 1");
}

}  // namespace
}  // namespace bw::ui
