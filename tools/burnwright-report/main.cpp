// burnwright-report: the production report of a station's or a line's
// records, as text on standard output and, when asked, as one HTML page.
//
// Exit status: 0 the report was made, 1 the records (or the page) failed
// (one "Error:" line on stderr), 2 bad usage.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/PendingFile.h"
#include "records/RecordStore.h"
#include "records/Report.h"
#include "records/StoreLocation.h"

namespace {

using namespace bw::records;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage:\n"
    "  burnwright-report [--store FILE|URL] [--from TIME] [--to TIME] [--html FILE] [--serials]\n"
    "  burnwright-report --help\n"
    "\n"
    "Prints yield per job, per day and per writer, the failing steps ranked, chips per\n"
    "hour and the serial numbers issued and spoiled, for the runs started in the range.\n"
    "\n"
    "--store   the records: a SQLite file or a postgresql:// URL (a password is better\n"
    "          kept in ~/.pgpass). Default: BURNWRIGHT_RECORDS, else the user's own file\n"
    "          ($XDG_DATA_HOME/Korvane/records.db).\n"
    "--from    the first moment of the range (UTC): YYYY-MM-DD or YYYY-MM-DD HH:MM[:SS]\n"
    "          (or with T in place of the blank). Default: the first record.\n"
    "--to      the end of the range (UTC), not included; a date alone takes in that whole\n"
    "          day. Default: the last record.\n"
    "--html    also writes the report to FILE as one HTML page with its plots, which\n"
    "          needs nothing else (no network) to be viewed.\n"
    "--serials lists every serial number with its station, writer and chip.\n"
    "Exit status: 0 done, 1 the records or the page failed, 2 bad usage.\n";

// storeGiven records that --store appeared, separately from its value. range receives the times
// parsed from --from and --to.
struct Arguments {
    std::string store;
    bool storeGiven = false;
    TimeRange range;
    std::string html;
    bool serials = false;
    bool help = false;
};

int Usage(const std::string& problem) {
    std::fprintf(stderr, "burnwright-report: %s\n%s", problem.c_str(), kUsage);
    return kExitUsage;
}

int Failed(const std::string& problem) {
    std::fprintf(stderr, "Error: %s\n", Printable(problem).c_str());
    return kExitFailed;
}

// Fills `args`; an empty text when the command line is sound, else the problem.
std::string Parse(int argc, char** argv, Arguments& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves the next word into its target and advances i past it; if there is no next word, it
        // returns the problem instead.
        const auto value = [&](std::string* into) -> std::string {
            if (i + 1 >= argc)
                return arg + " needs a value";
            *into = argv[++i];
            return {};
        };
        std::string problem, text;
        if (arg == "--help" || arg == "-h") {
            args.help = true;
        } else if (arg == "--serials") {
            args.serials = true;
        } else if (arg == "--store") {
            problem = value(&args.store);
            args.storeGiven = true;
        } else if (arg == "--html") {
            problem = value(&args.html);
        } else if (arg == "--from" || arg == "--to") {
            problem = value(&text);
            // The flag tells ParseUtcTime it is reading the excluded end, where per the usage text
            // a date alone takes in that whole day.
            const bool to = arg == "--to";
            if (problem.empty() &&
                !ParseUtcTime(text, to, to ? &args.range.toMs : &args.range.fromMs))
                problem = arg + " takes YYYY-MM-DD or YYYY-MM-DD HH:MM[:SS], not \"" +
                          Printable(text) + "\"";
        } else {
            problem = "unknown argument \"" + Printable(arg) + "\"";
        }
        if (!problem.empty())
            return problem;
    }
    // Runs after every argument has been read. It refuses an empty or reversed range; for
    // instance, the same moment given to both ends is refused because --to is excluded.
    if (args.range.fromMs >= args.range.toMs)
        return "--from must come before --to";
    return {};
}

// Opening, writing and committing must all succeed; a failure at any step gives the same single
// message.
bool WritePage(const std::string& path, const std::string& page, std::string* error) {
    bw::platform::PendingFile file(path);
    if (file.open() && file.Write(reinterpret_cast<const uint8_t*>(page.data()), page.size()) &&
        file.Commit())
        return true;
    *error = "Cannot write the report page " + path;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (std::string problem = Parse(argc, argv, args); !problem.empty())
        return Usage(problem);
    // Help is honoured only after Parse succeeds, so --help next to a bad argument still exits 2.
    if (args.help) {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }

    StoreLocation where;
    std::string error;
    if (args.storeGiven) {
        // The command line wins over the environment.
        where.kind =
            IsServerUrl(args.store) ? StoreLocation::Kind::Postgres : StoreLocation::Kind::Sqlite;
        where.target = args.store;
    } else if (!ChooseStoreLocation("", ".", &where, &error)) {
        return Failed(error);
    }
    StoreOptions options;
    // The report only reads the records.
    options.readOnly = true;
    auto store = OpenRecordStore(where, options, &error);
    if (!store)
        return Failed(error);
    Report report;
    if (!ReadReport(*store, args.range, args.serials, &report, &error))
        return Failed(error);
    // Closes the store before any output is written.
    store.reset();

    const std::string text = ReportText(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // The text report is already on stdout, so a failed page still leaves it printed while the
    // exit status becomes 1.
    if (!args.html.empty()) {
        if (!WritePage(args.html, ReportHtml(report), &error))
            return Failed(error);
        std::printf("\nThe report page is %s\n", Printable(args.html).c_str());
    }
    // A failed flush of stdout, for instance a full disk behind a redirect, turns the result into
    // exit 1.
    return std::fflush(stdout) == 0 ? kExitOk : kExitFailed;
}
