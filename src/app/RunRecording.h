#pragma once
// The production records of the runs of this process: the witness the
// writer pages tell about their runs (workflows/RunWitness.h), kept over the
// station's records store with a records::RunRecorder.
//
// The store is the station's ([RECORDS] Store=, BURNWRIGHT_RECORDS, else the
// user's own SQLite file); "off" switches the records off (then nothing is
// kept, and a serial number from the records cannot be had). It is opened
// before a run touches its chip: by the console before the page runs, by a
// window's page on its worker at the first run (a server is never waited for
// on the GUI thread). A run that cannot be recorded does not begin.
//
// Console: the run's record is written by Finish, once the process's status
// is known (a stop signal makes it "stopped" with 130 or 143; a run whose
// status is not 0 is never recorded as passed). Window: each run is recorded
// when it ends, with the window's session and the page's name, and the
// window's counters read those records back (ui/RecordsTally).
//
// Serial numbers come from the series [RECORDS] Series= names, else the
// job's chip name; a run that then fails spoils its number. A run whose
// number could not be taken ends before its chip is touched and is not
// recorded (its Error line names the store already).
//
// Error contract: the failing calls return false with one line in *error
// (the store's words, a password never shown). Threads: one thread at a
// time (the page's worker, or the console's main thread around it).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "config/UiSettings.h"
#include "records/RecordStore.h"
#include "records/RunRecorder.h"
#include "workflows/RunWitness.h"

namespace bw {

// The first number of a series that is new ([RECORDS] SeriesStart=,
// hexadecimal; 1 when not set). False with *error for a value that is no
// such number.
bool ParseSeriesStart(const UiSettings& settings, uint32_t* start, std::string* error);
// The same, 1 for a value that is none (checked before, see ParseSeriesStart).
uint32_t SeriesStartOf(const UiSettings& settings);

class RunRecording final : public IRunWitness {
public:
    // The records of the station `settings` describe (the store's place and
    // the series; read now). `options`: the store's time limits.
    explicit RunRecording(const UiSettings& settings, records::StoreOptions options = {});
    ~RunRecording() override;
    RunRecording(const RunRecording&) = delete;
    RunRecording& operator=(const RunRecording&) = delete;

    // The records are switched off: nothing is kept.
    bool off() const { return off_; }
    // Opens the store unless it is open or the records are off. False with
    // *error (one line) when it cannot be used. Waits for an opening begun
    // by OpenInBackground and takes its outcome.
    bool Open(std::string* error);
    // Begins opening the store on a thread of its own, so that connecting to
    // a server or reading the schema overlaps what the run does before it
    // begins; Open (called by RunBegins, before a chip is touched) waits for
    // it. Nothing when the records are off or the store is open.
    void OpenInBackground();
    // Where the records are, as they may be shown; empty before Open.
    std::string Shown() const;

    // A window's page: every run is written when it ends, as a run of
    // `session` on `page`. After each record the runs of the page in the
    // session that started from `since()` on (milliseconds since 1970 UTC)
    // are counted from the records and handed to `counted` (worker thread);
    // when they cannot be counted, `counted` is not called.
    using CountSince = std::function<int64_t()>;
    using Counted = std::function<void(const records::RunCounts& counts)>;
    void ForWindow(const std::string& session, const std::string& page, CountSince since = {},
                   Counted counted = {});

    // IRunWitness.
    bool RunBegins(const RunRequest& request, std::string* error) override;
    bool Ready(std::string* error) override;
    void WriterOpened(const WriterIdentity& writer) override;
    void ChipFound(std::optional<uint32_t> cid, std::optional<uint32_t> pdid) override;
    void ImageWritten(const std::string& slot, const std::string& file, uint64_t size,
                      uint32_t crc32) override;
    bool TakeSerial(uint32_t firstIfNew, uint32_t* number, std::string* error) override;
    void SerialGiven(uint32_t number) override;
    bool RunEnds(bool passed, bool stopped, const std::string& failingStep,
                 std::string* error) override;

    // Console: a run began and its record is not written yet.
    bool pending() const { return pending_; }
    // Console: writes the record of the run that began, with the status the
    // process ends with (0 passed; 130 or 143 stopped; else failed, at the
    // page's failing step or, when the page passed, at `otherwise`). True
    // when there was none to write.
    bool Finish(int exitStatus, const std::string& otherwise, std::string* error);

    // The record being gathered (for checks).
    const records::RunRecord& record() const { return recorder_.record(); }

private:
    // Hands the open store to the recorder; true.
    bool Attach();
    bool Write(records::RunResult result, const std::string& failingStep, int exitStatus,
               std::string* error);

    std::string setting_;
    std::string stationFolder_;
    std::string series_;
    records::StoreOptions options_;
    bool off_ = false;
    bool window_ = false;
    std::string session_;
    std::string page_;
    CountSince since_;
    Counted counted_;
    std::unique_ptr<records::IRecordStore> store_;
    // An opening begun by OpenInBackground: the thread fills the two below
    // and Open takes them once it has joined it.
    std::thread opener_;
    std::unique_ptr<records::IRecordStore> opened_;
    std::string openError_;
    records::RunRecorder recorder_;
    std::string chip_;
    // The run's serial number could not be taken: it ended before the chip
    // was touched and is not recorded.
    bool unrecorded_ = false;
    // The page's end of a console run, kept for Finish.
    bool pending_ = false;
    bool passed_ = false;
    bool stopped_ = false;
    std::string failingStep_;
};

}  // namespace bw
