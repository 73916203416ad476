// The report as one HTML page that needs nothing else: its style inline, its
// plots inline SVG (no script, no font, no image from anywhere), so it can be
// mailed, archived or opened on a machine with no network.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "records/Report.h"
#include "records/ReportWords.h"

namespace bw::records {
namespace {

// Builds the report as one HTML page held in a single string: a head with the inline style,
// summary cards, three SVG charts, then the tables. Every piece of report text goes through Html
// before it reaches markup or an SVG title, and every coordinate goes through Number, which writes
// one decimal. All charts use a viewBox kWidth units wide and are drawn at width 100%, so every
// layout figure below is in those units. Count, Percent and Rate format the values, as they do for
// the text report, so both forms print the same figures.
constexpr int kWidth = 1000;
constexpr const char* kPassColour = "#2e7d32";
constexpr const char* kFailColour = "#c62828";
constexpr const char* kVolumeColour = "#cfd8dc";
constexpr const char* kWriterColour = "#1565c0";
constexpr const char* kGridColour = "#e4e7eb";
constexpr const char* kAxisColour = "#9aa5b1";
constexpr size_t kMaxBars = 14;
constexpr size_t kMaxLabel = 58;

// Text made safe inside HTML and SVG, control characters shown escaped.
std::string Html(const std::string& text) {
    // Only the five characters that have meaning in markup become entities. Bytes below 0x20 and
    // 0x7F are written as visible "\xNN", for example a tab becomes "\x09". Bytes from 0x80 up
    // pass through unchanged, so UTF-8 survives.
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// At most kMaxLabel characters (UTF-8 kept whole), "..." when cut.
std::string Shortened(const std::string& text) {
    size_t characters = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only lead bytes are counted, because continuation bytes match 10xxxxxx. When the 59th
        // character starts at i, the text is cut just before it, which keeps the first 58 whole
        // characters followed by "...".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++characters > kMaxLabel)
            return text.substr(0, i) + "...";
    }
    return text;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// A round step for about `parts` ticks up to `top`.
double NiceStep(double top, int parts) {
    // Picks the smallest of 1, 2, 5 or 10 times a power of ten that is at least top/parts. For
    // example, top 37 and parts 4 give raw 9.25 and power 1; 1, 2 and 5 are too small, so the step
    // is 10. The caller requires top > 0, because log10 of zero has no finite value.
    const double raw = top / parts;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (raw <= factor * power)
            return factor * power;
    return 10.0 * power;
}

std::string Text(double x, double y, const std::string& text, const char* anchor = "start",
                 const char* extra = "") {
    return "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" text-anchor=\"" + anchor + "\"" +
           extra + ">" + Html(text) + "</text>\n";
}

std::string Line(double x1, double y1, double x2, double y2, const char* colour) {
    return "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) +
           "\" y2=\"" + Number(y2) + "\" stroke=\"" + colour + "\"/>\n";
}

std::string Rect(double x, double y, double w, double h, const char* colour,
                 const std::string& title) {
    return "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(w) +
           "\" height=\"" + Number(h) + "\" fill=\"" + colour + "\"><title>" + Html(title) +
           "</title></rect>\n";
}

std::string BucketLabel(const Report& report, int64_t at) {
    // Hourly buckets drop the year ("MM-DD HH:MM") to save width. Daily buckets show the full
    // date.
    if (report.bucketMs < 24 * 3600000LL)
        return UtcMinute(at).substr(5);  // "MM-DD HH:MM"
    return UtcDay(at);
}

// Runs per bucket as bars (right axis), yield as a line (left axis).
std::string YieldChart(const Report& report) {
    // The timeline already has every bucket, empty ones included, so index i maps directly to an x
    // slot.
    const auto& buckets = report.timeline;
    if (buckets.empty())
        return "<p>No runs in this range.</p>\n";
    // Margins leave room for the yield axis on the left and the runs axis on the right. The plot
    // area is 872 by 252 units.
    const double left = 64, right = 64, top = 28, bottom = 40, height = 320;
    const double plotW = kWidth - left - right, plotH = height - top - bottom;
    // maxRuns starts at 1 so the runs scale never divides by zero. lowest ignores empty buckets,
    // which have no yield.
    int64_t maxRuns = 1;
    double lowest = 100;
    for (const TimeBucket& b : buckets) {
        maxRuns = std::max(maxRuns, b.runs);
        if (b.runs > 0)
            lowest = std::min(lowest, 100.0 * static_cast<double>(b.passed) / b.runs);
    }
    // The yield axis starts at the lowest bucket's yield rounded down to tens, but never above 90.
    // For example, a lowest of 73.4 gives 70, and all buckets at 100 give 90, so the axis always
    // spans at least 10 points.
    const double yieldLow = std::min(90.0, std::floor(lowest / 10.0) * 10.0);
    const double runStep = NiceStep(static_cast<double>(maxRuns), 4);
    // The runs axis is rounded up to a whole step. With maxRuns 37 the step is 10 and the top is
    // 40, giving ticks 0, 10, 20, 30 and 40.
    const double runTop = std::ceil(static_cast<double>(maxRuns) / runStep) * runStep;
    // Yield 100 maps to the top edge and yieldLow to the baseline. Runs map from 0 at the baseline
    // to runTop at the top edge.
    const auto yOfYield = [&](double y) { return top + plotH * (100.0 - y) / (100.0 - yieldLow); };
    const auto yOfRuns = [&](double r) { return top + plotH * (1.0 - r / runTop); };
    const double slot = plotW / static_cast<double>(buckets.size());

    std::string svg = "<svg viewBox=\"0 0 " + std::to_string(kWidth) + " " + Number(height) +
                      "\" width=\"100%\" role=\"img\" aria-label=\"Yield over time\">\n";
    // Spans over 50 points get a grid line every 20, spans over 20 every 10, and smaller spans
    // every 5. For example, 70 to 100 draws lines at 70, 80, 90 and 100.
    const double yieldStep = (100.0 - yieldLow) > 50 ? 20.0 : (100.0 - yieldLow) > 20 ? 10.0 : 5.0;
    // The 1e-9 margin keeps the last tick at 100 (or runTop) even when repeated addition falls
    // just short of it.
    for (double y = yieldLow; y <= 100.0 + 1e-9; y += yieldStep) {
        svg += Line(left, yOfYield(y), left + plotW, yOfYield(y), kGridColour);
        svg += Text(left - 8, yOfYield(y) + 4, std::to_string(std::lround(y)) + " %", "end");
    }
    for (double r = 0; r <= runTop + 1e-9; r += runStep)
        svg += Text(left + plotW + 8, yOfRuns(r) + 4, Count(static_cast<int64_t>(r)));
    svg += Text(left - 8, top - 12, "yield", "end", " font-weight=\"600\"");
    svg += Text(left + plotW + 8, top - 12, "runs", "start", " font-weight=\"600\"");

    // Each bar takes 70 % of its slot and is centred in it, with a width of at least 1 unit so
    // that very dense timelines still show their bars.
    const double barW = std::max(1.0, slot * 0.7);
    for (size_t i = 0; i < buckets.size(); ++i) {
        const TimeBucket& b = buckets[i];
        if (b.runs == 0)
            continue;
        const double x = left + slot * static_cast<double>(i) + (slot - barW) / 2;
        // The height runs from the bar's top down to the baseline at top + plotH.
        svg += Rect(x, yOfRuns(static_cast<double>(b.runs)), barW,
                    plotH - (yOfRuns(static_cast<double>(b.runs)) - top), kVolumeColour,
                    BucketLabel(report, b.startMs) + ": " + Count(b.runs) + " runs");
    }
    // The yield line, broken where a bucket had no run.
    std::string points;
    // Writes the points gathered so far as one polyline and starts afresh. Calling it on each
    // empty bucket breaks the line, so a gap in the runs is never drawn as a straight segment.
    const auto flush = [&] {
        if (!points.empty())
            svg += "<polyline fill=\"none\" stroke=\"" + std::string(kPassColour) +
                   "\" stroke-width=\"2\" points=\"" + points + "\"/>\n";
        points.clear();
    };
    std::string dots;
    // Circles are collected separately and appended after all polylines. SVG paints in document
    // order, so the dots sit on top of the lines.
    for (size_t i = 0; i < buckets.size(); ++i) {
        const TimeBucket& b = buckets[i];
        if (b.runs == 0) {
            flush();
            continue;
        }
        const double yield = 100.0 * static_cast<double>(b.passed) / b.runs;
        const double x = left + slot * (static_cast<double>(i) + 0.5);
        points += Number(x) + "," + Number(yOfYield(yield)) + " ";
        // Per-point circles with hover titles are drawn only when there are 200 buckets or fewer.
        // Above that, only the line is drawn.
        if (buckets.size() <= 200)
            dots += "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(yOfYield(yield)) +
                    "\" r=\"3\" fill=\"" + kPassColour + "\"><title>" +
                    Html(BucketLabel(report, b.startMs) + ": yield " + Percent(yield) + " of " +
                         Count(b.runs) + " runs") +
                    "</title></circle>\n";
    }
    // This call emits the last run of points, which no empty bucket has flushed.
    flush();
    svg += dots;
    svg += Line(left, top + plotH, left + plotW, top + plotH, kAxisColour);
    // The chart has room for about one x label per 110 units, which is 7 labels across 872 units.
    // Every nth bucket gets one: for example, 48 hourly buckets give every = ceil(48/7) = 7, so
    // labels fall at 0, 7, …, 42.
    const size_t labels = std::max<size_t>(1, static_cast<size_t>(plotW / 110));
    const size_t every = (buckets.size() + labels - 1) / labels;
    for (size_t i = 0; i < buckets.size(); i += every)
        svg += Text(left + slot * (static_cast<double>(i) + 0.5), top + plotH + 18,
                    BucketLabel(report, buckets[i].startMs), "middle");
    svg += Text(left + plotW / 2, height - 4,
                report.bucketMs < 24 * 3600000LL ? "hour (UTC)" : "day (UTC)", "middle",
                " fill=\"#7b8794\"");
    // Legend.
    svg += "<rect x=\"" + Number(left + plotW - 190) +
           "\" y=\"6\" width=\"12\" height=\"10\" fill=\"" + kVolumeColour + "\"/>\n" +
           Text(left + plotW - 174, 15, "runs");
    // The legend sits at the top right, above the plot area: a grey swatch for runs and a short
    // green stroke for yield.
    svg += Line(left + plotW - 120, 11, left + plotW - 104, 11, kPassColour);
    svg += Text(left + plotW - 98, 15, "yield");
    return svg + "</svg>\n";
}

// One row of a horizontal bar chart. The value sets the bar length, shown is the text printed
// after the bar, and title is the hover text for the whole row.
struct Bar {
    std::string label;
    double value = 0;
    std::string shown;  // the value as written beside the bar
    std::string title;
};

std::string BarChart(const std::vector<Bar>& bars, const char* colour, const char* label) {
    if (bars.empty())
        return "<p>None.</p>\n";
    // Labels take the left 400 units and the value text the right 150, leaving 450 units for the
    // longest bar. The chart grows 26 units per row.
    const double labelW = 400, valueW = 150, rowH = 26, top = 6;
    const double barArea = kWidth - labelW - valueW;
    double most = 0;
    for (const Bar& bar : bars)
        most = std::max(most, bar.value);
    // When every value is zero, most becomes 1, so the bars fall back to the 1-unit minimum
    // instead of dividing by zero.
    if (most <= 0)
        most = 1;
    const double height = top + rowH * static_cast<double>(bars.size()) + 6;
    std::string svg = "<svg viewBox=\"0 0 " + std::to_string(kWidth) + " " + Number(height) +
                      "\" width=\"100%\" role=\"img\" aria-label=\"" + label + "\">\n";
    for (size_t i = 0; i < bars.size(); ++i) {
        const Bar& bar = bars[i];
        const double y = top + rowH * static_cast<double>(i);
        // Wrapping the row in a group with a title shows the hover text over the label, the bar
        // and the value alike.
        svg += "<g><title>" + Html(bar.title) + "</title>\n";
        svg += Text(labelW - 10, y + 17, Shortened(bar.label), "end");
        const double w = std::max(1.0, barArea * bar.value / most);
        svg += "<rect x=\"" + Number(labelW) + "\" y=\"" + Number(y + 4) + "\" width=\"" +
               Number(w) + "\" height=\"" + Number(rowH - 8) + "\" fill=\"" + colour + "\"/>\n";
        svg += Text(labelW + w + 8, y + 17, bar.shown);
        svg += "</g>\n";
    }
    return svg + "</svg>\n";
}

std::string FailureChart(const Report& report) {
    // Shares are taken of all unsuccessful runs, failed plus stopped, which matches the share
    // column of the steps table below.
    const int64_t failures = report.total.failed + report.total.stopped;
    std::vector<Bar> bars;
    // report.steps is already ordered by most failures, so this keeps the kMaxBars worst steps.
    for (const StepLine& step : report.steps) {
        if (bars.size() == kMaxBars)
            break;
        const std::string name = step.step.empty() ? "(no step named)" : step.step;
        const std::string share = Percent(100.0 * static_cast<double>(step.failures) / failures);
        bars.push_back(
            {name, static_cast<double>(step.failures), Count(step.failures) + " (" + share + ")",
             name + ": " + Count(step.failures) + " runs, " + share + " of the failures"});
    }
    std::string out = BarChart(bars, kFailColour, "Failures by step");
    // Steps that do not fit the chart are counted in a note; the table further down lists all of
    // them.
    if (report.steps.size() > kMaxBars)
        out += "<p class=\"meta\">" + Count(static_cast<int64_t>(report.steps.size() - kMaxBars)) +
               " more steps in the table below.</p>\n";
    return out;
}

std::string WriterChart(const Report& report) {
    // This sorts a copy because report.writers stays in station and port order for the table. The
    // stable sort keeps that order among writers with equal rates.
    std::vector<WriterLine> writers = report.writers;
    std::stable_sort(writers.begin(), writers.end(), [](const WriterLine& a, const WriterLine& b) {
        return a.ChipsPerHour() > b.ChipsPerHour();
    });
    std::vector<Bar> bars;
    for (const WriterLine& w : writers) {
        if (bars.size() == kMaxBars)
            break;
        const std::string name = w.host + "  " + w.port;
        bars.push_back({name, w.ChipsPerHour(), Rate(w.ChipsPerHour()) + " chips/h",
                        name + ": " + Count(w.passed) + " chips passed in " + Count(w.activeHours) +
                            " hours with runs, yield " + Percent(w.Yield())});
    }
    return BarChart(bars, kWriterColour, "Throughput per writer");
}

std::string Cell(const std::string& text, bool number = false) {
    return std::string(number ? "<td class=\"n\">" : "<td>") + Html(text) + "</td>";
}

// A leading '>' marks a number column, which is right-aligned through class "n" with the '>'
// removed. TextTable in the text report uses the same convention.
std::string Header(const std::vector<std::string>& names) {
    std::string row = "<tr>";
    for (const std::string& name : names) {
        const bool number = !name.empty() && name[0] == '>';
        row += std::string(number ? "<th class=\"n\">" : "<th>") +
               Html(number ? name.substr(1) : name) + "</th>";
    }
    return row + "</tr>\n";
}

std::string YieldCells(const YieldLine& line) {
    // Yields of 99 % or more are coloured good and yields below 90 % bad. Anything between, such
    // as 95 %, gets no colour class.
    const char* tone = line.Yield() >= 99.0 ? "good" : line.Yield() < 90.0 ? "bad" : "";
    return Cell(Count(line.runs), true) + Cell(Count(line.passed), true) +
           Cell(Count(line.failed), true) + Cell(Count(line.stopped), true) + "<td class=\"n " +
           tone + "\">" + Percent(line.Yield()) + "</td>";
}

std::string YieldTable(const char* keyHeader, const std::vector<YieldLine>& lines) {
    std::string table =
        "<table>\n" + Header({keyHeader, ">runs", ">passed", ">failed", ">stopped", ">yield"});
    for (const YieldLine& line : lines)
        table += "<tr>" + Cell(line.key) + YieldCells(line) + "</tr>\n";
    return table + "</table>\n";
}

std::string Card(const std::string& value, const char* label) {
    return "<div class=\"card\"><b>" + Html(value) + "</b><span>" + label + "</span></div>";
}

// The style is embedded so the page needs no other file. It defines the classes the builders above
// emit: meta, cards, card, n, good and bad.
constexpr const char* kStyle = R"(<style>
body{font-family:"DejaVu Sans","Segoe UI",Roboto,Helvetica,Arial,sans-serif;margin:24px auto;max-width:1040px;padding:0 20px;color:#1f2933;background:#fff}
h1{font-size:24px;margin:0 0 6px}
h2{font-size:17px;margin:30px 0 10px;padding-bottom:5px;border-bottom:1px solid #d9dee3}
.meta{color:#52606d;font-size:13px;margin:2px 0}
.cards{display:flex;flex-wrap:wrap;gap:12px;margin:18px 0 6px}
.card{border:1px solid #d9dee3;border-radius:6px;padding:8px 16px;min-width:120px}
.card b{display:block;font-size:22px}
.card span{font-size:12px;color:#52606d}
table{border-collapse:collapse;font-size:13px;width:100%;margin:4px 0}
th,td{padding:4px 10px;border-bottom:1px solid #eef1f4;text-align:left;vertical-align:top}
th{background:#f5f7fa;font-weight:600}
.n{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
.good{color:#2e7d32}.bad{color:#c62828}
svg{display:block;margin:6px 0 10px}
svg text{font-size:12px;fill:#3e4c59}
</style>
)";

}  // namespace

std::string ReportHtml(const Report& report) {
    const YieldLine& total = report.total;
    std::string page =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Production records</title>\n";
    page += kStyle;
    page += "</head>\n<body>\n<h1>Production records</h1>\n";
    page += "<p class=\"meta\">Store: " + Html(report.store) + "</p>\n";
    page += "<p class=\"meta\">Range: " + Html(RangeText(report.range)) +
            ". Times are UTC. Chips per hour: chips passed per hour in which a run started.</p>\n";
    // Chips per hour here is the line's figure: passes divided by the hours in which any writer
    // started a run.
    page += "<div class=\"cards\">" + Card(Count(total.runs), "runs") +
            Card(Count(total.passed), "passed") + Card(Count(total.failed), "failed") +
            Card(Count(total.stopped), "stopped") + Card(Percent(total.Yield()), "yield") +
            Card(Rate(report.ChipsPerHour()), "chips per hour") + "</div>\n";

    // The charts and tables are written even when there are no runs. YieldChart then prints a
    // notice, and the tables come out with headers only.
    page += "<h2>Yield over time</h2>\n" + YieldChart(report);
    page += "<h2>Failures by step</h2>\n" + FailureChart(report);
    page += "<h2>Throughput per writer</h2>\n" + WriterChart(report);

    page += "<h2>Yield per job</h2>\n" + YieldTable("job", report.jobs);
    page += "<h2>Yield per day (UTC)</h2>\n" + YieldTable("day", report.days);

    page += "<h2>Yield per writer</h2>\n<table>\n" +
            Header({"station", "writer", ">runs", ">passed", ">failed", ">stopped", ">yield",
                    ">chips/h"});
    for (const WriterLine& w : report.writers)
        page += "<tr>" + Cell(w.host) + Cell(w.port) + YieldCells(w) +
                Cell(Rate(w.ChipsPerHour()), true) + "</tr>\n";
    page += "</table>\n";

    page += "<h2>Failing steps</h2>\n";
    if (report.steps.empty()) {
        page += "<p>None.</p>\n";
    } else {
        // Each share uses the same denominator, failed plus stopped, as FailureChart.
        const int64_t failures = total.failed + total.stopped;
        page += "<table>\n" + Header({">failures", ">share", "step"});
        for (const StepLine& step : report.steps)
            page += "<tr>" + Cell(Count(step.failures), true) +
                    Cell(Percent(100.0 * static_cast<double>(step.failures) / failures), true) +
                    Cell(step.step.empty() ? "(no step named)" : step.step) + "</tr>\n";
        page += "</table>\n";
    }

    page += "<h2>Serial numbers</h2>\n";
    if (report.series.empty()) {
        page += "<p>None issued in this range.</p>\n";
    } else {
        page += "<table>\n" +
                Header({"series", ">issued", ">used", ">spoiled", ">open", "first", "last"});
        for (const SeriesLine& s : report.series)
            page += "<tr>" + Cell(SeriesName(s.series)) + Cell(Count(s.Issued()), true) +
                    Cell(Count(s.used), true) + Cell(Count(s.spoiled), true) +
                    Cell(Count(s.taken), true) + Cell(SerialText(s.first)) +
                    Cell(SerialText(s.last)) + "</tr>\n";
        page +=
            "</table>\n<p class=\"meta\">Used: in a chip that passed. Spoiled: its run did "
            "not pass; never given again. Open: given out, no run recorded for it.</p>\n";
    }
    // Per-number rows exist only when the report was read with serials listed.
    if (!report.serials.empty()) {
        page += "<h2>Serial numbers one by one</h2>\n<table>\n" +
                Header({"series", "number", "state", "taken (UTC)", "station", "folder", "writer",
                        "chip"});
        for (const SerialEntry& e : report.serials)
            page += "<tr>" + Cell(SeriesName(e.series)) + Cell(SerialText(e.number)) +
                    Cell(SerialStateName(e.state)) + Cell(UtcMinute(e.takenUtcMs)) + Cell(e.host) +
                    Cell(e.station) + Cell(e.writerPort.empty() ? "-" : e.writerPort) +
                    Cell(e.chip.empty() ? "-" : e.chip) + "</tr>\n";
        page += "</table>\n";
    }
    return page + "</body>\n</html>\n";
}

}  // namespace bw::records
