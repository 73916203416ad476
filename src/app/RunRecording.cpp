/*
 * Keeps the production record of one run. It opens the station's records store, possibly on a
 * background thread, passes the writer, chip ids, images and serial to the recorder, and writes
 * the final record. Window runs write at RunEnds and then report the session's counts. Console
 * runs only store the outcome at RunEnds and write it at Finish, once the exit status is known.
 * The opener thread writes opened_ and openError_, which are read only after a join, in Open or
 * the destructor. Expected order: RunBegins, Ready if requested, the event calls, RunEnds, then
 * Finish for the console.
 */
#include "app/RunRecording.h"

#include "app/CommandLine.h"
#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/StopSignals.h"
#include "records/StoreLocation.h"

namespace bw {
namespace {

// Exit statuses of a run a stop signal ended (SIGINT, SIGTERM).
bool StoppedStatus(int status) {
    // 128 plus the signal number: 130 for SIGINT (2), 143 for SIGTERM (15).
    return status == 130 || status == 143;
}

}  // namespace

// An empty setting yields 1. Otherwise the text must parse with ParseHex32. On failure the message
// shows the text with control characters escaped, and the caller must not use *start.
bool ParseSeriesStart(const UiSettings& settings, uint32_t* start, std::string* error) {
    const std::string& text = settings.RecordsSeriesStart;
    if (text.empty()) {
        *start = 1;
        return true;
    }
    if (ParseHex32(text, *start))
        return true;
    if (error)
        *error = "The station setting [RECORDS] SeriesStart=" + EscapeControls(text) +
                 " is no hexadecimal number of at most 8 digits";
    return false;
}

// An invalid setting quietly falls back to 1, the same value as an empty one.
uint32_t SeriesStartOf(const UiSettings& settings) {
    uint32_t start = 1;
    return ParseSeriesStart(settings, &start, nullptr) ? start : 1;
}

// off_ is decided once, from the setting, at construction. The recorder starts without a store,
// and Attach gives it one later.
RunRecording::RunRecording(const UiSettings& settings, records::StoreOptions options)
    : setting_(settings.RecordsStore),
      stationFolder_(settings.Paths.exeFolder),
      series_(settings.RecordsSeries),
      options_(options),
      off_(records::RecordsSwitchedOff(settings.RecordsStore)),
      recorder_(nullptr, records::Station::Here(settings.Paths.exeFolder)) {}

RunRecording::~RunRecording() {
    if (opener_.joinable())
        opener_.join();
}

// Does nothing when records are off, a store is already open, or an opener is already running.
void RunRecording::OpenInBackground() {
    if (off_ || store_ || opener_.joinable())
        return;
    opener_ = std::thread([this] {
        opened_ = records::OpenStationRecords(setting_, stationFolder_, options_, &openError_);
    });
}

// A pending background open is joined and its result adopted, with its error copied out on
// failure. After a failed background open, store_ stays null, so a later call opens synchronously.
bool RunRecording::Open(std::string* error) {
    if (opener_.joinable()) {
        opener_.join();
        if (!opened_) {
            if (error)
                *error = openError_;
            return false;
        }
        store_ = std::move(opened_);
        return Attach();
    }
    if (off_ || store_)
        return true;
    store_ = records::OpenStationRecords(setting_, stationFolder_, options_, error);
    // Attach always returns true, so success depends only on the store.
    return store_ && Attach();
}

bool RunRecording::Attach() {
    recorder_.SetStore(store_.get());
    GetLogger()->Log("%s: production records in %s", kLogTrace, "RunRecording::Open",
                     store_->Shown().c_str());
    return true;
}

std::string RunRecording::Shown() const {
    return store_ ? store_->Shown() : std::string();
}

// Switches to window mode: RunEnds then writes the record at once and calls counted with the
// session's counts.
void RunRecording::ForWindow(const std::string& session, const std::string& page, CountSince since,
                             Counted counted) {
    window_ = true;
    session_ = session;
    page_ = page;
    since_ = std::move(since);
    counted_ = std::move(counted);
}

// With readyLater and an opener still running, opening waits until Ready; otherwise the store must
// open now. The per-run state is reset on each call. pending_ is set only for console runs with
// records on, and Finish checks it.
bool RunRecording::RunBegins(const RunRequest& request, std::string* error) {
    pending_ = false;
    // A page that asks Ready before it changes the chip lets the store go on
    // opening while it opens its writer and finds the chip.
    if (!(request.readyLater && opener_.joinable()) && !Open(error)) {
        if (error)
            *error += "; the run did not begin.";
        return false;
    }
    recorder_.Begin(request.kind, request.chip, request.job, request.operations);
    if (window_)
        recorder_.SetWindowRun(session_, page_);
    chip_ = request.chip;
    unrecorded_ = false;
    passed_ = false;
    stopped_ = false;
    failingStep_.clear();
    pending_ = !window_ && !off_;
    return true;
}

// No running opener means the store was already opened in RunBegins or records are off.
bool RunRecording::Ready(std::string* error) {
    if (!opener_.joinable())
        return true;
    if (Open(error))
        return true;
    // Ended before its chip was changed: not recorded.
    unrecorded_ = true;
    if (error)
        *error += "; the run ended before the chip was changed.";
    return false;
}

void RunRecording::WriterOpened(const WriterIdentity& writer) {
    recorder_.SetWriter(writer.identifier, writer.firmware);
}

void RunRecording::ChipFound(std::optional<uint32_t> cid, std::optional<uint32_t> pdid) {
    recorder_.SetChipIds(cid, pdid);
}

void RunRecording::ImageWritten(const std::string& slot, const std::string& file, uint64_t size,
                                uint32_t crc32) {
    recorder_.AddImage(slot, file, size, crc32);
}

// The series defaults to the chip name when no [RECORDS] series is set.
bool RunRecording::TakeSerial(uint32_t firstIfNew, uint32_t* number, std::string* error) {
    if (off_) {
        if (error)
            *error =
                "Cannot take a serial number: the production records are switched off "
                "([RECORDS] Store=off or BURNWRIGHT_RECORDS=off)";
        return false;
    }
    const std::string series = series_.empty() ? chip_ : series_;
    if (Open(error) && recorder_.ReserveSerial(series, firstIfNew, number, error))
        return true;
    // The run ends here, before its chip is touched, and its Error line
    // already names the store: it is not recorded (nor said to fail twice).
    unrecorded_ = true;
    return false;
}

void RunRecording::SerialGiven(uint32_t number) {
    recorder_.SetGivenSerial(number);
}

// For a window run, the status is 0 when passed. Otherwise it is the exit status of a received
// stop signal, or 1 when there was none.
bool RunRecording::RunEnds(bool passed, bool stopped, const std::string& failingStep,
                           std::string* error) {
    if (off_ || unrecorded_)
        return true;
    if (!window_) {
        // The console writes the record once it knows its status (Finish).
        passed_ = passed;
        stopped_ = stopped;
        failingStep_ = failingStep;
        return true;
    }
    const int signal = platform::StopSignals::Received();
    const records::RunResult result = passed    ? records::RunResult::Passed
                                      : stopped ? records::RunResult::Stopped
                                                : records::RunResult::Failed;
    const int status = passed ? 0 : signal != 0 ? platform::StopSignals::ExitStatus(signal) : 1;
    if (!Write(result, failingStep, status, error))
        return false;
    // The count covers only this session and page, limited to runs from since_() when that
    // callback is set. A failed count is only logged and does not fail the run.
    if (counted_ && store_) {
        records::TimeRange range;
        if (since_)
            range.fromMs = since_();
        records::RunCounts counts;
        std::string why;
        if (store_->CountSessionRuns(session_, page_, range, &counts, &why))
            counted_(counts);
        else
            GetLogger()->Log("%s: %s", kLogError, "RunRecording::RunEnds", why.c_str());
    }
    return true;
}

// pending_ is cleared first, so a second Finish writes nothing. Example: passed_ true with
// exitStatus 2 gives Failed, and the step is otherwise, what the process said last. Exit 130 gives
// Stopped even when the page did not report stopped.
bool RunRecording::Finish(int exitStatus, const std::string& otherwise, std::string* error) {
    if (!pending_)
        return true;
    pending_ = false;
    if (unrecorded_)
        return true;
    records::RunResult result = records::RunResult::Failed;
    if (exitStatus == 0 && passed_)
        result = records::RunResult::Passed;
    else if (StoppedStatus(exitStatus) || stopped_)
        result = records::RunResult::Stopped;
    // A run the page passed but the process failed (a part dropped, a
    // broken chip list) fails at what the process said last.
    const std::string step = passed_ || failingStep_.empty() ? otherwise : failingStep_;
    return Write(result, result == records::RunResult::Passed ? std::string() : step, exitStatus,
                 error);
}

// Open waits for a background opener that is still running. Both failures log the error text, or
// an empty string when error is null.
bool RunRecording::Write(records::RunResult result, const std::string& failingStep, int exitStatus,
                         std::string* error) {
    // A run that ended before it asked Ready: its store is waited for now.
    if (!Open(error) || !recorder_.Finish(result, failingStep, exitStatus, error)) {
        GetLogger()->Log("%s: %s", kLogError, "RunRecording::Write", error ? error->c_str() : "");
        return false;
    }
    return true;
}

}  // namespace bw
