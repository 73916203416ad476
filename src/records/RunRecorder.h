#pragma once
// What a run hands to the records, gathered while it goes and written at its
// end: the one object the console operations and the window's pages use.
//
//   RunRecorder recorder(store, Station::Here(stationFolder));
//   recorder.Begin("ICP", chip, job, "erase,program,verify");
//   if (!recorder.ReserveSerial(series, start, &number, &error))
//       -> Error line; the run fails before the chip is touched
//   ... recorder.SetWriter(port, firmware); recorder.SetChipIds(cid, pdid);
//   ... recorder.AddImage("APROM", file, size, crc);   // as each is written
//   recorder.Finish(result, failingStep, exitStatus, &error)
//       -> false: Error line (the run's status says so)
//
// A number reserved here is settled by Finish in the record's transaction:
// Used when the run passed, Spoiled otherwise. When Finish cannot write the
// record, the run counts as failed (the caller's status says so) and the
// number is marked Spoiled on its own; when even that fails (a server gone)
// it stays Taken in the store: never given again, and shown as open by the
// report. Without a store (null) nothing is kept and Finish succeeds;
// ReserveSerial then fails.
//
// One thread; nothing throws.
#include <cstdint>
#include <optional>
#include <string>

#include "records/RecordStore.h"

namespace bw::records {

// Where a run takes place: this machine and the station folder.
struct Station {
    std::string host;
    std::string folder;
    static Station Here(const std::string& stationFolder);
};

class RunRecorder {
public:
    RunRecorder(IRecordStore* store, Station station);
    // The store, once it is open (the run so far is kept).
    void SetStore(IRecordStore* store) { store_ = store; }

    // Starts the run now (UTC and monotonic clocks) with what it is asked to do.
    void Begin(const std::string& kind, const std::string& chip, const std::string& job,
               const std::string& operations);
    // A run of the main window: its session and page (the window's counters).
    void SetWindowRun(const std::string& session, const std::string& page);
    void SetWriter(const std::string& port, const std::string& firmware);
    void SetChipIds(std::optional<uint32_t> cid, std::optional<uint32_t> pdid);
    void AddImage(const std::string& slot, const std::string& file, uint64_t size, uint32_t crc32);
    // Takes the next number of `series` (starting at `firstIfNew`) for this
    // run; false with *error when the store cannot give one.
    bool ReserveSerial(const std::string& series, uint32_t firstIfNew, uint32_t* number,
                       std::string* error);
    // A number given by the operator or the command line.
    void SetGivenSerial(uint32_t number);

    // Ends the run now and writes its record. False with *error (one line).
    bool Finish(RunResult result, const std::string& failingStep, int exitStatus,
                std::string* error);

    const RunRecord& record() const { return record_; }
    // A number of a series was reserved for this run and is not settled yet.
    bool holdsSerial() const { return !record_.serialSeries.empty() && record_.serial; }

private:
    IRecordStore* store_;
    Station station_;
    RunRecord record_;
    int64_t startMonotonicMs_ = 0;
};

}  // namespace bw::records
