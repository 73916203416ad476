// The production report built from a store's summaries, and its two forms.
#include <gtest/gtest.h>

#include "records/Report.h"
#include "records/RunGrouper.h"

namespace bw::records {
namespace {

// Every time in these tests is in milliseconds, so one hour is 3600000.
constexpr int64_t kHour = 3600000;
constexpr int64_t kMonday = 1735516800000;  // 2024-12-30 00:00 UTC

// Builds one summary row starting a whole number of hours after kMonday, always on line "line-a".
// The final field is runs times 4000, so 90 runs give 360000. The step text defaults to empty,
// which the passed groups use.
RunGroup Group(int64_t hour, const std::string& job, const std::string& port, RunResult result,
               int64_t runs, const std::string& step = "") {
    return {kMonday + hour * kHour, job, "line-a", port, result, step, runs, runs * 4000};
}

// The fixture's totals are 250 runs: 235 passed, 10 failed and 5 stopped. Remote has 100 runs and
// Keypad has 150. The groups fall in hours 8, 9, 23 and 24, and hour 24 is the next UTC day.
std::vector<RunGroup> Line() {
    return {
        Group(8, "Remote", "usb 1-1", RunResult::Passed, 90),
        Group(8, "Remote", "usb 1-1", RunResult::Failed, 6,
              "Flash Verifying Fail, Address:0x00004000, Size:0x4000"),
        Group(9, "Remote", "usb 1-1", RunResult::Failed, 4,
              "Flash Verifying Fail, Address:0x0001C000, Size:0x4000"),
        Group(9, "Keypad", "usb 1-2", RunResult::Passed, 45),
        Group(9, "Keypad", "usb 1-2", RunResult::Stopped, 5, "Exist external interrupt"),
        Group(23, "Keypad", "usb 1-2", RunResult::Passed, 50),  // 2024-12-30 23:00
        Group(24, "Keypad", "usb 1-2", RunResult::Passed, 50),  // 2024-12-31 00:00
    };
}

// Yield is passed over runs as a percentage, so the total is 235/250 = 94.0 and Remote is 90/100 =
// 90.0. Jobs and writers are ranked by run count.
TEST(Report, CountsYieldPerJobDayAndWriter) {
    const Report report = BuildReport("records.db", {}, Line(), {});
    EXPECT_EQ(report.total.runs, 250);
    EXPECT_EQ(report.total.passed, 235);
    EXPECT_EQ(report.total.failed, 10);
    EXPECT_EQ(report.total.stopped, 5);
    EXPECT_DOUBLE_EQ(report.total.Yield(), 94.0);

    ASSERT_EQ(report.jobs.size(), 2u);
    EXPECT_EQ(report.jobs[0].key, "Keypad") << "most runs first";
    EXPECT_EQ(report.jobs[0].runs, 150);
    EXPECT_EQ(report.jobs[1].key, "Remote");
    EXPECT_DOUBLE_EQ(report.jobs[1].Yield(), 90.0);

    ASSERT_EQ(report.days.size(), 2u);
    EXPECT_EQ(report.days[0].key, "2024-12-30");
    // The first day sums hours 8 to 23, which gives 96 + 4 + 50 + 50 = 200.
    EXPECT_EQ(report.days[0].runs, 200);
    EXPECT_EQ(report.days[1].key, "2024-12-31");
    EXPECT_EQ(report.days[1].runs, 50);

    ASSERT_EQ(report.writers.size(), 2u);
    EXPECT_EQ(report.writers[0].port, "usb 1-1");
    // Port usb 1-1 ran in hours 8 and 9 only, and its 90 passed runs over 2 active hours give 45
    // per hour, so passed runs, not all runs, are counted.
    EXPECT_EQ(report.writers[0].activeHours, 2);
    EXPECT_DOUBLE_EQ(report.writers[0].ChipsPerHour(), 45.0);
    // Port usb 1-2 is active in hours 9, 23 and 24.
    EXPECT_EQ(report.writers[1].activeHours, 3);
    // Active hours are distinct across writers, so hour 9, which both ports share, counts once.
    EXPECT_EQ(report.activeHours, 4) << "hours 8, 9, 23 and 24";
    EXPECT_DOUBLE_EQ(report.ChipsPerHour(), 235.0 / 4);
}

// Hex digits after "0x" become "#", so the two Remote failures with different addresses (6 + 4)
// fall under one step with 10 failures. That step ranks above the interrupt step, which has 5.
TEST(Report, RanksFailingStepsWithTheirAddressesMerged) {
    const Report report = BuildReport("records.db", {}, Line(), {});
    ASSERT_EQ(report.steps.size(), 2u);
    EXPECT_EQ(report.steps[0].step, "Flash Verifying Fail, Address:0x#, Size:0x#");
    EXPECT_EQ(report.steps[0].failures, 10);
    EXPECT_EQ(report.steps[1].step, "Exist external interrupt");
    // Only the digits after "0x" are merged; "U812H313" has no "0x" prefix and stays as written.
    EXPECT_EQ(StepKind("UploadICP Fail Address:0x0000ABCD Size:0x10 at U812H313"),
              "UploadICP Fail Address:0x# Size:0x# at U812H313");
}

// The fixture spans hour 8 to hour 24, which fills 17 hourly buckets counted inclusively. One run
// six days later widens the span past three days, so buckets become days and the timeline holds 7
// of them.
TEST(Report, PlotsHoursUpToThreeDaysAndDaysBeyond) {
    const Report hourly = BuildReport("r", {}, Line(), {});
    EXPECT_EQ(hourly.bucketMs, kHour);
    ASSERT_EQ(hourly.timeline.size(), 17u) << "every hour from 08:00 to 00:00 next day";
    EXPECT_EQ(hourly.timeline[0].startMs, kMonday + 8 * kHour);
    // The first bucket holds hour 8, with 90 passed and 6 failed runs.
    EXPECT_EQ(hourly.timeline[0].runs, 96);
    EXPECT_EQ(hourly.timeline[0].passed, 90);
    // Index 2 is hour 10, which has no groups but still gets an empty bucket, so the indexes stay
    // evenly spaced in time.
    EXPECT_EQ(hourly.timeline[2].runs, 0) << "an hour without runs stays in its place";

    std::vector<RunGroup> week = Line();
    week.push_back(Group(24 * 6 + 10, "Remote", "usb 1-1", RunResult::Passed, 7));
    const Report daily = BuildReport("r", {}, week, {});
    EXPECT_EQ(daily.bucketMs, 24 * kHour);
    ASSERT_EQ(daily.timeline.size(), 7u);
    // The daily view must agree with the per-day table: 200 runs on day 0, 50 on day 1, and the
    // added 7 on day 6.
    EXPECT_EQ(daily.timeline[0].runs, 200);
    EXPECT_EQ(daily.timeline[1].runs, 50);
    EXPECT_EQ(daily.timeline[6].runs, 7);
}

// The "remote" series issues 10 used + 2 spoiled + 1 taken = 13. Its first is the lowest start,
// 0x100, and its last is the highest end across states, 0x10D, which comes from the taken entry
// and not the spoiled one. Named series sort by name, and the empty series sorts last.
TEST(Report, SeriesAddUpTheirStatesWithGivenNumbersLast) {
    const std::vector<SerialGroup> serials = {
        {"", SerialState::Used, 2, 0x90, 0x91},
        {"remote", SerialState::Used, 10, 0x100, 0x10B},
        {"remote", SerialState::Spoiled, 2, 0x104, 0x10C},
        {"remote", SerialState::Taken, 1, 0x10D, 0x10D},
        {"keypad", SerialState::Used, 3, 7, 9},
    };
    const Report report = BuildReport("r", {}, {}, serials);
    ASSERT_EQ(report.series.size(), 3u);
    EXPECT_EQ(report.series[0].series, "keypad");
    EXPECT_EQ(report.series[1].series, "remote");
    EXPECT_EQ(report.series[1].Issued(), 13);
    EXPECT_EQ(report.series[1].spoiled, 2);
    EXPECT_EQ(report.series[1].taken, 1);
    EXPECT_EQ(report.series[1].first, 0x100u);
    EXPECT_EQ(report.series[1].last, 0x10Du);
    EXPECT_EQ(report.series[2].series, "");
}

// The grouper must produce the same report whatever order runs arrive in. Port usb 1-1 has 4 runs
// with 3 passed, so yield is 75.0 %, and 3 passed over active hours 0 and 1 gives 1.5 per hour.
TEST(RunGrouper, GroupsRunsAlikeInAndOutOfTimeOrder) {
    struct Row {
        int64_t start;
        const char* job;
        const char* port;
        RunResult result;
        const char* step;
    };
    const std::vector<Row> rows = {
        {kMonday + 10, "Remote", "usb 1-1", RunResult::Passed, ""},
        {kMonday + 20, "Remote", "usb 1-1", RunResult::Passed, ""},
        {kMonday + 30, "Remote", "usb 1-1", RunResult::Failed, "Open Device Fail!!!"},
        {kMonday + kHour, "Keypad", "usb 1-2", RunResult::Passed, ""},
        {kMonday + kHour + 5, "Remote", "usb 1-1", RunResult::Passed, ""},
        {kMonday + 3 * kHour, "Keypad", "usb 1-2", RunResult::Stopped, "Exist external interrupt"},
    };
    // Each call starts a fresh grouper, so the two orders share no state, and each row counts as
    // one run.
    const auto reportOf = [](const std::vector<Row>& order) {
        RunGrouper grouper;
        for (const Row& r : order)
            grouper.Add(r.start, r.job, "line-a", r.port, r.result, r.step, 1000);
        return ReportText(BuildReport("r", {}, grouper.Groups(), {}));
    };
    // The shuffled list is a permutation of all six rows, so only the insertion order differs.
    const std::vector<Row> shuffled = {rows[3], rows[0], rows[5], rows[2], rows[4], rows[1]};
    const std::string inOrder = reportOf(rows);
    EXPECT_EQ(reportOf(shuffled), inOrder);
    EXPECT_NE(inOrder.find("Runs: 6, passed 4, failed 1, stopped 1"), std::string::npos) << inOrder;
    EXPECT_NE(inOrder.find("usb 1-1     4       3       1        0  75.0 %      1.5"),
              std::string::npos)
        << inOrder;
}

// One extra failed run makes 251 runs, and 235/251 = 93.63 prints as 93.6 %. Job and step texts
// come from outside, so their control characters must not start a new report line.
TEST(Report, TextShowsEachTableAndKeepsOutsideTextsOnTheirLine) {
    std::vector<RunGroup> runs = Line();
    runs.push_back(Group(9, "Bad\njob", "usb 1-1", RunResult::Failed, 1, "Step\r\nforged"));
    const std::vector<SerialGroup> serials = {
        {"remote", SerialState::Spoiled, 1, 0x18000000, 0x18000000}};
    const std::string text = ReportText(BuildReport("/srv/records.db", {}, runs, serials));
    EXPECT_NE(text.find("Production records of /srv/records.db\n"), std::string::npos);
    EXPECT_NE(text.find("Runs: 251, passed 235, failed 11, stopped 5, yield 93.6 %"),
              std::string::npos)
        << text;
    for (const char* section : {"Yield per job", "Yield per day (UTC)", "Yield per writer",
                                "Failing steps", "Serial numbers"})
        EXPECT_NE(text.find(std::string("\n") + section), std::string::npos) << section;
    // A newline inside a name is written as the four characters \x0A, uppercase hex, so the value
    // stays on its table row.
    EXPECT_NE(text.find("Bad\\x0Ajob"), std::string::npos) << text;
    EXPECT_NE(text.find("Step\\x0D\\x0Aforged"), std::string::npos) << text;
    // No raw line break may precede "forged", or a forged line could appear in the report.
    EXPECT_EQ(text.find("\nforged"), std::string::npos);
    // The spoiled number is printed as eight hex digits in both the first and last columns.
    EXPECT_NE(text.find("  remote       1     0        1     0  0x18000000  0x18000000\n"),
              std::string::npos)
        << text;
}

// The page must stand alone with no outside references, and all shown text is HTML-escaped. Since
// the page contains no "<script" at all, the injected job name can only appear in its escaped
// form.
TEST(Report, TheHtmlPageNeedsNothingElseAndEscapesWhatItShows) {
    std::vector<RunGroup> runs = Line();
    runs.push_back(Group(9, "<script>alert(1)</script>", "usb 1-1", RunResult::Failed, 1, "a & b"));
    const std::string page = ReportHtml(BuildReport("postgresql://u:***@db/r", {}, runs, {}));
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("a &amp; b"), std::string::npos);
    for (const char* outside : {"http:", "https:", "src=", "href=", "@import", "url("})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    for (const char* plot : {"aria-label=\"Yield over time\"", "aria-label=\"Failures by step\"",
                             "aria-label=\"Throughput per writer\""})
        EXPECT_NE(page.find(plot), std::string::npos) << plot;
    EXPECT_NE(page.find("<polyline"), std::string::npos);
}

TEST(Report, AnEmptyRangeSaysSo) {
    // The range is a pair of start and end times, and with no groups the report must say so
    // instead of printing empty tables.
    const Report report = BuildReport("r", {kMonday, kMonday + kHour}, {}, {});
    const std::string text = ReportText(report);
    // Range bounds are printed to the minute in UTC.
    EXPECT_NE(text.find("Range: from 2024-12-30 00:00 to 2024-12-30 01:00 (UTC)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("No runs were recorded in this range."), std::string::npos);
    EXPECT_NE(ReportHtml(report).find("No runs in this range."), std::string::npos);
}

// When dateMeansItsEnd is set, a bare date is read as the following midnight, so a range given by
// dates includes its whole last day. The field ms is checked only when valid is true.
struct TimeRow {
    const char* name;
    const char* text;
    bool dateMeansItsEnd;
    bool valid;
    int64_t ms;
};
// The case by its name in the test log.
void PrintTo(const TimeRow& row, std::ostream* os) {
    *os << row.name;
}


class UtcTimes : public ::testing::TestWithParam<TimeRow> {};

TEST_P(UtcTimes, AreReadAsWritten) {
    // A value of -1 shows any row whose parse reports success without setting the output.
    int64_t ms = -1;
    EXPECT_EQ(ParseUtcTime(GetParam().text, GetParam().dateMeansItsEnd, &ms), GetParam().valid);
    if (GetParam().valid) {
        EXPECT_EQ(ms, GetParam().ms);
    }
}

// The invalid rows cover a day the month lacks, hour 24, trailing text, a two-digit year, and a
// date before the epoch.
INSTANTIATE_TEST_SUITE_P(
    Table, UtcTimes,
    ::testing::Values(TimeRow{"Date", "2024-12-30", false, true, kMonday},
                      TimeRow{"DateAsAnEnd", "2024-12-30", true, true, kMonday + 24 * kHour},
                      TimeRow{"Minute", "2024-12-30 08:30", true, true,
                              kMonday + 8 * kHour + 30 * 60000},
                      TimeRow{"SecondWithT", "2024-12-30T08:30:15", false, true,
                              kMonday + 8 * kHour + 30 * 60000 + 15000},
                      TimeRow{"NoSuchDay", "2025-02-30", false, false, 0},
                      TimeRow{"NoSuchHour", "2024-12-30 24:00", false, false, 0},
                      TimeRow{"Trailing", "2024-12-30x", false, false, 0},
                      TimeRow{"ShortYear", "24-12-30", false, false, 0},
                      TimeRow{"BeforeTheClocksStart", "1969-12-31", false, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bw::records
