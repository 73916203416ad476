// The main window from the keyboard and on small screens: Start by its key
// (shown on the button), Ctrl+O and Ctrl+S for project files, Start first in
// the Tab order after the file choice, Enter and Escape in the dialogs, the
// current chip ticked in the Chip menu, and every control and the verdict
// reachable at 1x on 1366x768 and at scale 2 on 1920x1080.
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

#include "ui/BankPageView.h"
#include "ui/IcpPageView.h"
#include "ui/MainWindow.h"
#include "ui/OtpPageView.h"
#include "ui/QtPrompt.h"
#include "ui/UiFixture.h"
#include "ui/VerdictPanel.h"
#include "ui/WriterSelectDialog.h"
#include "ui/cfgword/ConfigEditorDialog.h"

namespace bw::ui {
namespace {

using test::Pattern;
using test::WaitFor;
using State = VerdictPanel::State;

// Fixture for the keyboard tests on the ICP page, with station mode 1. Shown builds the window
// with writer UI 1 by default, sizes it and makes it the active window, because key events and
// shortcuts reach only an active window.
class KeysWindow : public test::WindowTest {
protected:
    int StationMode() const override { return 1; }
    std::unique_ptr<MainWindow> Shown(int writerUi = 1) {
        auto w = std::make_unique<MainWindow>(ctx, prompt, Profile(), writerUi);
        w->resize(1100, 760);
        w->show();
        QApplication::setActiveWindow(w.get());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return void and cannot be used
        // in a function that returns the window.
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return w;
    }
};

// The start key is checked three ways: as the button's shortcut, as the text of the button's
// single QLabel child, and by a real key press that must end in Pass.
TEST_F(KeysWindow, StartRunsFromItsKeyWhichTheButtonShows) {
    AttachIcp();
    auto w = Shown();
    IcpPageView* view = w->icpView();
    ASSERT_TRUE(test::ChooseFile(w->browseButton(kSlotFlash), Obj(Pattern(2000, 21))));
    // Waits until the poll reports the chip board before the key is pressed, so the run has a
    // writer.
    ASSERT_TRUE(WaitFor([&] { return view->boardText() == "Chip Board-Connect"; }));
    EXPECT_EQ(view->startButton()->text(), "Start");
    EXPECT_EQ(view->startButton()->shortcut(), QKeySequence(RunArea::kStartKey));
    const auto labels = view->startButton()->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0]->text(), QKeySequence(RunArea::kStartKey).toString());
    // The key goes where the keyboard is, as an operator's key press would.
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // The key goes to whatever widget holds focus, not to the button, so the shortcut must work
    // from anywhere in the window.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, RunArea::kStartKey);
    // Waits for either end state, then checks Pass on its own, so a failed run reports the page's
    // status text.
    ASSERT_TRUE(WaitFor([&] {
        return w->verdictPanel()->state() == State::Pass ||
               w->verdictPanel()->state() == State::Fail;
    }));
    EXPECT_EQ(w->verdictPanel()->state(), State::Pass) << view->statusText().toStdString();
}

// One project key: the standard key sequence and the title of the file dialog it must open.
struct MenuKey {
    const char* name;
    QKeySequence::StandardKey key;
    const char* title;
};
// The case by its name in the test log.
void PrintTo(const MenuKey& row, std::ostream* os) {
    *os << row.name;
}


class ProjectKeys : public KeysWindow, public ::testing::WithParamInterface<MenuKey> {};

// The timer starts before the key because the modal file dialog holds up the key call until it
// closes. Every 20 ms it looks for an active QFileDialog, records its title and closes it with
// Escape. If no dialog opens, title stays empty and the check fails.
TEST_P(ProjectKeys, OpenTheirFileDialog) {
    auto w = Shown();
    QString title;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            title = d->windowTitle();
            QTest::keyClick(d, Qt::Key_Escape);
        }
    });
    closer.start(20);
    QTest::keySequence(w.get(), QKeySequence(GetParam().key));
    closer.stop();
    EXPECT_EQ(title, GetParam().title);
}

INSTANTIATE_TEST_SUITE_P(Keys, ProjectKeys,
                         ::testing::Values(MenuKey{"CtrlOLoads", QKeySequence::Open, "Load"},
                                           MenuKey{"CtrlSSaves", QKeySequence::Save, "Save"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Focus is put on the SPI flash browse button and confirmed before Tab, so the check tests the tab
// order from that button alone; on failure the message names the class that took focus.
TEST_F(KeysWindow, TabGoesFromTheFileChoiceToStart) {
    auto w = Shown();
    // Writer mode 1 shows the flash and SPI flash rows; Start follows the last.
    QPushButton* lastFile = w->browseButton(kSlotSpiFlash);
    lastFile->setFocus();
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() == lastFile; }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w->icpView()->startButton())
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "nothing");
}

// Selecting a chip must tick its menu action and untick the one ticked before it.
TEST_F(KeysWindow, TheCurrentChipIsTickedInTheChipMenu) {
    auto w = Shown();
    ASSERT_TRUE(w->SelectChip("U812H313"));
    ASSERT_NE(w->chipAction("U812H313"), nullptr);
    EXPECT_TRUE(w->chipAction("U812H313")->isChecked());
    ASSERT_TRUE(w->SelectChip("U812K334"));
    EXPECT_TRUE(w->chipAction("U812K334")->isChecked());
    EXPECT_FALSE(w->chipAction("U812H313")->isChecked());
}

// ---- Enter and Escape in the dialogs ----

struct DialogKey {
    // make builds the dialog from the fixture's station folder, and result is the QDialog code
    // that finished must report.
    const char* name;
    std::function<std::unique_ptr<QDialog>(const std::string& station)> make;
    Qt::Key key;
    int result;
};
// The case by its name in the test log.
void PrintTo(const DialogKey& row, std::ostream* os) {
    *os << row.name;
}


class DialogKeys : public test::WindowTest, public ::testing::WithParamInterface<DialogKey> {};

// result starts at -1, so a key that does not close the dialog leaves a value that is neither
// Accepted nor Rejected.
TEST_P(DialogKeys, EnterAcceptsAndEscapeCancels) {
    auto dialog = GetParam().make(station.folder());
    dialog->show();
    QApplication::setActiveWindow(dialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    int result = -1;
    QObject::connect(dialog.get(), &QDialog::finished, [&](int r) { result = r; });
    // The key goes to the focused widget when there is one, as a real key press would, and
    // otherwise to the dialog itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : dialog.get(),
                    GetParam().key);
    EXPECT_EQ(result, GetParam().result);
}

// Builds the writer choice dialog on the station folder; the other arguments are the same for
// every case.
std::unique_ptr<QDialog> WriterSelect(const std::string& station) {
    return std::make_unique<WriterSelectDialog>(station, 0, 1, false);
}
std::unique_ptr<QDialog> U812Editor(const std::string&) {
    // Static, so the words object outlives every dialog this factory returns.
    static ConfigWords words;
    return MakeConfigEditor(ConfigSeries::kU812, words);
}

// Each dialog is checked both ways: Return must end it Accepted, and Escape must end it Rejected.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogKeys,
    ::testing::Values(
        DialogKey{"WriterSelectEnter", WriterSelect, Qt::Key_Return, QDialog::Accepted},
        DialogKey{"WriterSelectEscape", WriterSelect, Qt::Key_Escape, QDialog::Rejected},
        DialogKey{"ConfigEditorEnter", U812Editor, Qt::Key_Return, QDialog::Accepted},
        DialogKey{"ConfigEditorEscape", U812Editor, Qt::Key_Escape, QDialog::Rejected}),
    [](const auto& info) { return std::string(info.param.name); });

// safeChoice is the answer the prompt treats as safe, and answer is what AskYesNo must return once
// key is pressed.
struct QuestionKey {
    const char* name;
    bool safeChoice;
    Qt::Key key;
    bool answer;
};
// The case by its name in the test log.
void PrintTo(const QuestionKey& row, std::ostream* os) {
    *os << row.name;
}


class QuestionKeys : public ::testing::TestWithParam<QuestionKey> {};

// The question is answered by a 20 ms timer that presses the key on whichever QMessageBox is the
// active modal widget. Enter must return the safe choice, and Escape must return false even when
// Yes is safe.
TEST_P(QuestionKeys, EnterTakesTheSafeChoiceAndEscapeSaysNo) {
    QtPrompt prompt(QApplication::instance());
    QTimer operatorKey;
    QObject::connect(&operatorKey, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            QTest::keyClick(box, GetParam().key);
    });
    operatorKey.start(20);
    EXPECT_EQ(prompt.AskYesNo("Close anyway?", GetParam().safeChoice), GetParam().answer);
}

// The two Enter rows differ only in safeChoice, so Enter's answer must follow that flag and not a
// fixed default button.
INSTANTIATE_TEST_SUITE_P(
    Keys, QuestionKeys,
    ::testing::Values(QuestionKey{"EnterWhereNoIsSafe", false, Qt::Key_Return, false},
                      QuestionKey{"EnterWhereYesIsSafe", true, Qt::Key_Return, true},
                      QuestionKey{"Escape", true, Qt::Key_Escape, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- small screens ----

struct FitRow {
    // mode is the station's writer mode, given to the fixture, and writerUi is the writer UI given
    // to MainWindow.
    const char* name;
    int mode;
    int writerUi;
    const char* chip;  // empty: the settings' own
    QSize screen;      // the room a window has, in device-independent pixels
};
// The case by its name in the test log.
void PrintTo(const FitRow& row, std::ostream* os) {
    *os << row.name;
}


// Each case sets the station mode through StationMode, so the fixture's station matches the row.
class Fits : public test::WindowTest, public ::testing::WithParamInterface<FitRow> {
protected:
    int StationMode() const override { return GetParam().mode; }
};

// The window fits the screen; the verdict stands in view beside the job,
// and every control of the job and the page can be scrolled into view.
TEST_P(Fits, EveryControlAndTheVerdictAreReachable) {
    const FitRow& row = GetParam();
    MainWindow w(ctx, prompt, Profile(), row.writerUi);
    // *row.chip is the first character, so an empty string skips SelectChip and keeps the chip
    // from the settings.
    if (*row.chip) {
        ASSERT_TRUE(w.SelectChip(row.chip));
    }
    // The minimum size hint must fit the screen room first; otherwise the resize below could not
    // give the exact size checked after showing.
    const QSize min = w.minimumSizeHint();
    EXPECT_LE(min.width(), row.screen.width());
    EXPECT_LE(min.height(), row.screen.height());
    w.resize(row.screen);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_EQ(w.size(), row.screen);

    VerdictPanel* verdict = w.verdictPanel();
    // A Fail verdict is shown and events are processed so the panel is laid out with its text
    // before its rect is measured.
    verdict->ShowVerdict(false, "Flash Verify Fail!!!", QDateTime::currentDateTime());
    QApplication::processEvents();
    // The panel's rect in window coordinates must lie inside the window, and the panel must not
    // sit inside the scrolling job area, so it stays in view without scrolling.
    const QRect panel(verdict->mapTo(&w, QPoint(0, 0)), verdict->size());
    EXPECT_TRUE(w.rect().contains(panel)) << "the verdict without scrolling";
    EXPECT_FALSE(w.jobArea()->widget()->isAncestorOf(verdict));

    QScrollArea* area = w.jobArea();
    int checked = 0;
    // Every visible button, combo box and line edit in the job area is scrolled into view with
    // zero margins and must then lie wholly inside the viewport; widgets whose parent is a combo
    // box are skipped as parts of that combo box.
    for (QWidget* control : area->widget()->findChildren<QWidget*>()) {
        const bool isControl = qobject_cast<QAbstractButton*>(control) ||
                               qobject_cast<QComboBox*>(control) ||
                               qobject_cast<QLineEdit*>(control);
        if (!isControl || !control->isVisibleTo(&w) ||
            qobject_cast<QComboBox*>(control->parentWidget()))
            continue;
        area->ensureWidgetVisible(control, 0, 0);
        QApplication::processEvents();
        const QRect shown(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(area->viewport()->rect().contains(shown))
            << control->metaObject()->className() << " '"
            << control->property("text").toString().toStdString() << "' at " << shown.x() << ","
            << shown.y() << " " << shown.width() << "x" << shown.height();
        ++checked;
    }
    // More than ten controls must be checked, so a page that built none, or hid them all, cannot
    // pass through an empty loop.
    EXPECT_GT(checked, 10);
}

// 960x540 is 1920x1080 halved for scale 2; the 1x rows give the window 1366x728. The one row with
// a chip selects that chip to reach its page.
INSTANTIATE_TEST_SUITE_P(
    Screens, Fits,
    ::testing::Values(FitRow{"IcpPageAtScale2On1920x1080", 1, 1, "", QSize(960, 540)},
                      FitRow{"IcpPageAt1xOn1366x768", 1, 1, "", QSize(1366, 728)},
                      FitRow{"OtpUsbPageAtScale2On1920x1080", 1, 2, "", QSize(960, 540)},
                      FitRow{"BankFirstPageAtScale2On1920x1080", 0, 0, "", QSize(960, 540)},
                      FitRow{"BankSecondPageAtScale2On1920x1080", 0, 0, "P27333SD",
                             QSize(960, 540)},
                      FitRow{"BankU812PageAtScale2On1920x1080", 2, 0, "", QSize(960, 540)},
                      FitRow{"BankOtpPageAt1xOn1366x768", 3, 0, "", QSize(1366, 728)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bw::ui
