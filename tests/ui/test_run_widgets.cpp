// The widgets beside the page: the verdict panel (readable, with a shape
// besides its colour, text contrast at least 4.5:1), the session counters
// (per page, yield, reset only when confirmed) and the run log (lines with
// times, copyable).
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>

#include "ui/CountersView.h"
#include "ui/RecordsTally.h"
#include "ui/RunFeed.h"
#include "ui/RunLogPane.h"
#include "ui/RunTally.h"
#include "ui/UiFixture.h"
#include "ui/VerdictPanel.h"

namespace bw::ui {
namespace {

using State = VerdictPanel::State;

// One case of the verdict colour test: the name gtest prints and uses in the test name, and the
// panel state whose colours are checked.
struct StateRow {
    const char* name;
    State state;
};
// The case by its name in the test log.
void PrintTo(const StateRow& row, std::ostream* os) {
    *os << row.name;
}


class VerdictColours : public ::testing::TestWithParam<StateRow> {};

// Each state's own foreground and background go through the same ContrastRatio that the next test
// pins to known values, so a palette change that drops a state below 4.5:1 fails here.
TEST_P(VerdictColours, TextStandsOutFromItsBackgroundByAtLeast4Point5To1) {
    const State s = GetParam().state;
    EXPECT_GE(VerdictPanel::ContrastRatio(VerdictPanel::Foreground(s), VerdictPanel::Background(s)),
              4.5);
}

// The lambda names each case by its row name instead of its index.
INSTANTIATE_TEST_SUITE_P(States, VerdictColours,
                         ::testing::Values(StateRow{"Idle", State::Idle},
                                           StateRow{"Running", State::Running},
                                           StateRow{"Pass", State::Pass},
                                           StateRow{"Fail", State::Fail}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pins ContrastRatio to the WCAG form (L1 + 0.05) / (L2 + 0.05): white on black gives (1 + 0.05) /
// (0 + 0.05) = 21, and any colour on itself gives 1.
TEST(VerdictContrast, IsTheRatioOfRelativeLuminances) {
    EXPECT_DOUBLE_EQ(VerdictPanel::ContrastRatio(Qt::white, Qt::black), 21.0);
    EXPECT_DOUBLE_EQ(VerdictPanel::ContrastRatio(Qt::gray, Qt::gray), 1.0);
    // Pure red on white falls short of 4.5:1: a check that can fail.
    EXPECT_LT(VerdictPanel::ContrastRatio(QColor(0xFF, 0, 0), Qt::white), 4.5);
}

// Walks the panel through Idle, Fail, Running, Pass and back to Idle, checking that each Show call
// replaces the word, detail and time instead of keeping earlier ones.
TEST(VerdictPanelTest, ShowsTheWordLargeTheDecidingTextAndTheTime) {
    VerdictPanel panel;
    EXPECT_EQ(panel.state(), State::Idle);
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7));
    // The first argument is the pass flag: false gives State::Fail and the word FAIL, and true
    // gives Pass and PASS.
    panel.ShowVerdict(false, "Flash Verify Fail!!!", at);
    EXPECT_EQ(panel.state(), State::Fail);
    EXPECT_EQ(panel.word(), "FAIL");
    EXPECT_EQ(panel.detail(), "Flash Verify Fail!!!");
    // The time fields are zero-padded, so 5:06:07 reads 05:06:07.
    EXPECT_EQ(panel.timeText(), "2026-03-04 05:06:07");
    // The large word is taken as the first QLabel in the panel's child order, so a label created
    // ahead of it would make this check read the wrong one.
    const auto* word = panel.findChildren<QLabel*>().front();
    EXPECT_GE(word->font().pixelSize(), VerdictPanel::kWordPixels);
    // The panel's Window palette role carries the state's background, the same colour the contrast
    // test checks.
    EXPECT_EQ(panel.palette().color(QPalette::Window), VerdictPanel::Background(State::Fail));

    panel.ShowRunning();
    EXPECT_EQ(panel.state(), State::Running);
    EXPECT_EQ(panel.detail(), "") << "a run in progress shows no earlier verdict";
    panel.ShowVerdict(true, "All Process Success!!!", at);
    EXPECT_EQ(panel.word(), "PASS");
    // ShowIdle also clears the time, so the idle panel shows no leftover timestamp.
    panel.ShowIdle();
    EXPECT_EQ(panel.state(), State::Idle);
    EXPECT_EQ(panel.timeText(), "");
}

// ---- counters ----

struct TallyRow {
    // One counting case: the runs are fed in order, then the counts and the yield text of page are
    // checked.
    const char* name;
    std::vector<std::pair<const char*, bool>> runs;  // page, passed
    const char* page;
    RunCounts expected;
    const char* yield;
};
// The case by its name in the test log.
void PrintTo(const TallyRow& row, std::ostream* os) {
    *os << row.name;
}


class Tally : public ::testing::TestWithParam<TallyRow> {};

// A fresh SessionTally for each case, so the counts come only from the listed runs.
TEST_P(Tally, CountsEachPagesRuns) {
    SessionTally tally;
    for (const auto& [page, passed] : GetParam().runs)
        tally.Count(page, passed);
    // Only one page is asked for, so runs counted under other page names must not appear in it.
    const RunCounts c = tally.Counts(GetParam().page);
    EXPECT_EQ(c, GetParam().expected);
    EXPECT_EQ(YieldText(c), GetParam().yield);
}

// Yield is passed runs over all runs of the page, with one decimal: 3 of 4 gives 75.0 %, 1 of 1
// gives 100.0 %, 0 of 1 gives 0.0 %. With no runs there is nothing to divide by, and the text is a
// dash.
INSTANTIATE_TEST_SUITE_P(
    Runs, Tally,
    ::testing::Values(TallyRow{"NoRunYet", {}, "ICP", {0, 0}, "Yield: -"},
                      TallyRow{"ThreeOfFourPassed",
                               {{"ICP", true}, {"ICP", false}, {"ICP", true}, {"ICP", true}},
                               "ICP",
                               {3, 1},
                               "Yield: 75.0 %"},
                      TallyRow{"AnotherPagesRunsDoNotCount",
                               {{"ICP", true}, {"Bank U812", false}, {"Bank U812", false}},
                               "ICP",
                               {1, 0},
                               "Yield: 100.0 %"},
                      TallyRow{
                          "OnlyFailures", {{"OTP/USB", false}}, "OTP/USB", {0, 1}, "Yield: 0.0 %"}),
    [](const auto& info) { return std::string(info.param.name); });

// The window's counters from the records: the page's worker hands over the
// records' count of the session's runs before the window counts the run.
struct RecordsEvent {
    // Counted hands over the records' counts for a page, Count is the window's own count of one
    // run, and Reset clears a page; counts is read only for Counted, and passed only for Count.
    enum Kind { Counted, Count, Reset } kind;
    const char* page;
    bool passed = false;
    // AStoppedRunDidNotPass expects {0, 0, 1} followed by a failed Count to read 0 passed and 1
    // failed.
    records::RunCounts counts{};
};

struct RecordsTallyRow {
    const char* name;
    std::vector<RecordsEvent> events;
    const char* page;
    RunCounts expected;
};

class RecordsTallyTest : public ::testing::TestWithParam<RecordsTallyRow> {};

// Replays the events in order through the matching RecordsTally call, then reads the counts of one
// page.
TEST_P(RecordsTallyTest, CountsEachRunOnceFromTheRecordsOrItself) {
    RecordsTally tally;
    for (const RecordsEvent& e : GetParam().events) {
        if (e.kind == RecordsEvent::Counted)
            tally.Counted(e.page, e.counts);
        else if (e.kind == RecordsEvent::Count)
            tally.Count(e.page, e.passed);
        else
            tally.Reset(e.page);
    }
    EXPECT_EQ(tally.Counts(GetParam().page), GetParam().expected);
}

using E = RecordsEvent;
// In EachRecordedRunOnce each Count follows a fresh Counted for the same run, so the records'
// numbers stand and nothing is added on top: {1,0,0} and then {1,1,0} end at 1 passed and 1
// failed, not 2 and 2. In ARunTheRecordsDoNotHoldIsCountedHere the second Count has no Counted
// before it, and it is added: 1 passed from the records plus 1 failed counted here.
INSTANTIATE_TEST_SUITE_P(
    Runs, RecordsTallyTest,
    ::testing::Values(
        RecordsTallyRow{"EachRecordedRunOnce",
                        {{E::Counted, "ICP", false, {1, 0, 0}},
                         {E::Count, "ICP", true},
                         {E::Counted, "ICP", false, {1, 1, 0}},
                         {E::Count, "ICP", false}},
                        "ICP",
                        {1, 1}},
        RecordsTallyRow{"TheRecordsCountsWinOverThisWindowsOwn",
                        {{E::Counted, "ICP", false, {5, 2, 0}}, {E::Count, "ICP", true}},
                        "ICP",
                        {5, 2}},
        RecordsTallyRow{"AStoppedRunDidNotPass",
                        {{E::Counted, "ICP", false, {0, 0, 1}}, {E::Count, "ICP", false}},
                        "ICP",
                        {0, 1}},
        RecordsTallyRow{"ARunTheRecordsDoNotHoldIsCountedHere",
                        {{E::Counted, "ICP", false, {1, 0, 0}},
                         {E::Count, "ICP", true},
                         {E::Count, "ICP", false}},
                        "ICP",
                        {1, 1}},
        RecordsTallyRow{"WithTheRecordsOffEveryRunIsCountedHere",
                        {{E::Count, "OTP/USB", true}, {E::Count, "OTP/USB", true}},
                        "OTP/USB",
                        {2, 0}},
        RecordsTallyRow{"AResetStartsFromZero",
                        {{E::Counted, "ICP", false, {3, 1, 0}},
                         {E::Count, "ICP", true},
                         {E::Count, "ICP", false},
                         {E::Reset, "ICP"}},
                        "ICP",
                        {0, 0}},
        RecordsTallyRow{"AnotherPagesRunsDoNotCount",
                        {{E::Counted, "Bank M4", false, {3, 0, 0}}, {E::Count, "Bank M4", true}},
                        "ICP",
                        {0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// Since is where the page's count starts, in milliseconds: the default TimeRange start before any
// reset, and a current clock time after one, only for the page that was reset.
TEST(RecordsTallyTest, AResetMovesWhereThePagesCountStarts) {
    RecordsTally tally;
    EXPECT_EQ(tally.Since("ICP"), records::TimeRange{}.fromMs);
    tally.Reset("ICP");
    const int64_t since = tally.Since("ICP");
    EXPECT_GT(since, 1735516800000) << "a time of this century";
    EXPECT_EQ(tally.Since("Bank M4"), records::TimeRange{}.fromMs) << "per page";
}

// The tally already holds a Bank OTP pass before the view exists, so the last check shows that a
// confirmed reset on ICP leaves other pages' counts alone.
TEST(CountersViewTest, ResetsThePageOnlyWhenConfirmed) {
    SessionTally tally;
    tally.Count("Bank OTP", true);
    CountersView view(tally);
    view.SetPage("ICP");
    view.Count(true);
    view.Count(false);
    EXPECT_EQ(view.passedText(), "Passed: 1");
    EXPECT_EQ(view.failedText(), "Failed: 1");
    // One pass in two runs gives 50.0 %.
    EXPECT_EQ(view.yieldText(), "Yield: 50.0 %");
    bool answer = false;
    int asked = 0;
    // confirmReset stands in for the operator's question: it counts how often it is asked and
    // returns whatever answer holds at that moment.
    view.confirmReset = [&] {
        ++asked;
        return answer;
    };
    view.resetButton()->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(view.passedText(), "Passed: 1") << "No keeps the counts";
    answer = true;
    view.resetButton()->click();
    EXPECT_EQ(view.passedText(), "Passed: 0");
    // After a confirmed reset the page has no runs, so the yield falls back to the dash.
    EXPECT_EQ(view.yieldText(), "Yield: -");
    EXPECT_EQ(tally.Counts("Bank OTP").passed, 1u) << "another page's counts stay";
}

// ---- run log ----

TEST(RunLogPaneTest, EachLineHasItsTimeAndTheWholeLogCanBeCopied) {
    // Mark writes a separator line, and AddLine can take several lines at once; each resulting
    // line gets its own time prefix.
    RunLogPane log;
    log.Mark("Start");
    // The second argument selects the Error prefix checked below, whatever the text says, and the
    // embedded newline makes two log lines.
    log.AddLine(ConsoleLineOf("All Process Success!!!\nsecond line", true));
    const QStringList lines = log.text().split('\n');
    ASSERT_EQ(lines.size(), 3);
    // Each line starts with hh:mm:ss and two spaces.
    const QRegularExpression timed("^\\d\\d:\\d\\d:\\d\\d  ");
    for (const QString& line : lines)
        EXPECT_TRUE(timed.match(line).hasMatch()) << line.toStdString();
    EXPECT_TRUE(lines[0].endsWith("---- Start ----"));
    EXPECT_TRUE(lines[1].endsWith("Error: All Process Success!!!"));
    EXPECT_TRUE(lines[2].endsWith("second line"));
    // The view must stay read-only: it can be selected and copied but not edited.
    EXPECT_TRUE(log.view()->isReadOnly());
    // CopyAll must put exactly the shown text on the system clipboard.
    log.CopyAll();
    EXPECT_EQ(QApplication::clipboard()->text(), log.text());
}

// Adds ten lines more than the cap: the oldest ten must go, leaving kMaxLines lines whose last is
// line kMaxLines + 9, since numbering starts at 0.
TEST(RunLogPaneTest, KeepsItsNewestLinesOnly) {
    RunLogPane log;
    for (int i = 0; i < RunLogPane::kMaxLines + 10; ++i)
        log.AddLine("Information: line " + std::to_string(i));
    const QStringList lines = log.text().split('\n');
    EXPECT_EQ(lines.size(), RunLogPane::kMaxLines);
    EXPECT_TRUE(lines.back().endsWith(
        QString::fromStdString("line " + std::to_string(RunLogPane::kMaxLines + 9))));
}

}  // namespace
}  // namespace bw::ui
