// The report as plain text: one table per question, columns lined up.
#include <algorithm>

#include "records/Report.h"
#include "records/ReportWords.h"
#include "records/StoreLocation.h"

namespace bw::records {
namespace {

// Characters on the screen (UTF-8 continuation bytes take no place).
size_t Width(const std::string& text) {
    // Writes the report as plain text: a summary line, then column-aligned tables for jobs, days,
    // writers, failing steps and serial series. TextTable collects a header row and data rows,
    // sizes each column to its widest cell counted in screen characters, and pads each cell on the
    // left or right. A leading '>' in a header marks a right-aligned number column. Store text
    // passes through Printable before it goes into a cell.
    size_t width = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++width;
    return width;
}

class TextTable {
public:
    // A header beginning with '>' is a right-aligned (number) column.
    explicit TextTable(std::vector<std::string> headers) {
        for (std::string& header : headers) {
            const bool right = !header.empty() && header[0] == '>';
            right_.push_back(right);
            headers_.push_back(right ? header.substr(1) : header);
        }
    }
    void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    std::string Render() const {
        // Each row must have at least as many cells as there are headers, because row[c] is read
        // for every header column.
        std::vector<size_t> widths(headers_.size());
        for (size_t c = 0; c < headers_.size(); ++c) {
            widths[c] = Width(headers_[c]);
            for (const auto& row : rows_)
                widths[c] = std::max(widths[c], Width(row[c]));
        }
        std::string out = Line(headers_, widths);
        for (const auto& row : rows_)
            out += Line(row, widths);
        return out;
    }

private:
    std::string Line(const std::vector<std::string>& cells,
                     const std::vector<size_t>& widths) const {
        // Each line starts with one space, and every cell adds a space on each side. Two
        // neighbouring cells are therefore separated by two spaces.
        std::string line = " ";
        for (size_t c = 0; c < cells.size(); ++c) {
            // Padding is measured in characters rather than bytes, so cells containing UTF-8 still
            // line up.
            const std::string pad(widths[c] - Width(cells[c]), ' ');
            line += ' ';
            line += right_[c] ? pad + cells[c] : cells[c] + pad;
            line += ' ';
        }
        // Trailing blanks are removed, because left-aligned last columns would otherwise pad every
        // line out to the widest cell.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        return line + "\n";
    }

    std::vector<std::string> headers_;
    std::vector<bool> right_;
    std::vector<std::vector<std::string>> rows_;
};

std::vector<std::string> YieldCells(const YieldLine& line) {
    return {Count(line.runs), Count(line.passed), Count(line.failed), Count(line.stopped),
            Percent(line.Yield())};
}

std::string YieldTable(const char* title, const char* keyHeader,
                       const std::vector<YieldLine>& lines) {
    TextTable table({keyHeader, ">runs", ">passed", ">failed", ">stopped", ">yield"});
    for (const YieldLine& line : lines) {
        std::vector<std::string> row = {Printable(line.key)};
        for (std::string& cell : YieldCells(line))
            row.push_back(std::move(cell));
        table.Add(std::move(row));
    }
    return std::string("\n") + title + "\n" + table.Render();
}

}  // namespace

std::string ReportText(const Report& report) {
    std::string out = "Production records of " + Printable(report.store) + "\n";
    out += "Range: " + RangeText(report.range) + "\n";
    const YieldLine& total = report.total;
    out += "Runs: " + Count(total.runs) + ", passed " + Count(total.passed) + ", failed " +
           Count(total.failed) + ", stopped " + Count(total.stopped) + ", yield " +
           Percent(total.Yield()) + ", chips per hour " + Rate(report.ChipsPerHour()) + "\n";
    // With no runs, the job, day, writer and step tables are left out. The serial sections still
    // follow, because numbers can be taken without any run recorded.
    if (total.runs == 0)
        out += "No runs were recorded in this range.\n";
    else {
        out += YieldTable("Yield per job", "job", report.jobs);
        out += YieldTable("Yield per day (UTC)", "day", report.days);

        TextTable writers(
            {"station", "writer", ">runs", ">passed", ">failed", ">stopped", ">yield", ">chips/h"});
        for (const WriterLine& line : report.writers) {
            std::vector<std::string> row = {Printable(line.host), Printable(line.port)};
            for (std::string& cell : YieldCells(line))
                row.push_back(std::move(cell));
            row.push_back(Rate(line.ChipsPerHour()));
            writers.Add(std::move(row));
        }
        out +=
            "\nYield per writer (chips per hour: chips passed per hour in which the writer "
            "ran)\n" +
            writers.Render();

        out += "\nFailing steps\n";
        if (report.steps.empty()) {
            out += "  none\n";
        } else {
            // Each step's share is of all unsuccessful runs, failed plus stopped.
            const int64_t failures = total.failed + total.stopped;
            TextTable steps({">failures", ">share", "step"});
            for (const StepLine& step : report.steps)
                steps.Add({Count(step.failures),
                           Percent(100.0 * static_cast<double>(step.failures) / failures),
                           Printable(step.step.empty() ? "(no step named)" : step.step)});
            out += steps.Render();
        }
    }

    out += "\nSerial numbers\n";
    if (report.series.empty()) {
        out += "  none issued in this range\n";
    } else {
        TextTable series({"series", ">issued", ">used", ">spoiled", ">open", "first", "last"});
        for (const SeriesLine& line : report.series)
            series.Add({SeriesName(line.series), Count(line.Issued()), Count(line.used),
                        Count(line.spoiled), Count(line.taken), SerialText(line.first),
                        SerialText(line.last)});
        out += series.Render();
    }
    // This section appears only when the report was read with every serial number listed.
    if (!report.serials.empty()) {
        out += "\nSerial numbers one by one\n";
        TextTable each(
            {"series", "number", "state", "taken (UTC)", "station", "folder", "writer", "chip"});
        for (const SerialEntry& entry : report.serials)
            each.Add({SeriesName(entry.series), SerialText(entry.number),
                      SerialStateName(entry.state), UtcMinute(entry.takenUtcMs),
                      Printable(entry.host), Printable(entry.station),
                      Printable(entry.writerPort.empty() ? "-" : entry.writerPort),
                      Printable(entry.chip.empty() ? "-" : entry.chip)});
        out += each.Render();
    }
    return out;
}

}  // namespace bw::records
