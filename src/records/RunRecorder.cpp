/*
 * Collects one run's record field by field between Begin and Finish and hands it to the store in
 * one call at the end. Begin clears the previous run except the window's session and page, takes
 * host and station from the Station given at construction, and reads both clocks. The setters fill
 * in the writer, chip ids, images and serial number. Finish stamps the end time and duration, then
 * writes the record. A number reserved through ReserveSerial is noted in the record, so Finish can
 * mark it spoiled when the write fails.
 */
#include "records/RunRecorder.h"

#include "platform/Clock.h"
#include "platform/HostName.h"
#include "records/StoreWords.h"

namespace bw::records {

Station Station::Here(const std::string& stationFolder) {
    return {platform::HostName(), stationFolder};
}

RunRecorder::RunRecorder(IRecordStore* store, Station station)
    : store_(store), station_(std::move(station)) {}

void RunRecorder::Begin(const std::string& kind, const std::string& chip, const std::string& job,
                        const std::string& operations) {
    const std::string session = record_.session;
    const std::string page = record_.page;
    record_ = RunRecord{};
    // The window's session and page stay from one run to the next.
    record_.session = session;
    record_.page = page;
    record_.host = station_.host;
    record_.station = station_.folder;
    record_.kind = kind;
    record_.chip = chip;
    record_.job = job;
    record_.operations = operations;
    record_.startUtcMs = UtcNowMs();
    // The duration comes from the monotonic clock, so a wall-clock jump during the run changes
    // endUtcMs but not durationMs.
    startMonotonicMs_ = static_cast<int64_t>(platform::Clock::NowMs());
}

void RunRecorder::SetWindowRun(const std::string& session, const std::string& page) {
    record_.session = session;
    record_.page = page;
}

void RunRecorder::SetWriter(const std::string& port, const std::string& firmware) {
    record_.writerPort = port;
    record_.writerFirmware = firmware;
}

void RunRecorder::SetChipIds(std::optional<uint32_t> cid, std::optional<uint32_t> pdid) {
    record_.cid = cid;
    record_.pdid = pdid;
}

void RunRecorder::AddImage(const std::string& slot, const std::string& file, uint64_t size,
                           uint32_t crc32) {
    record_.images.push_back({slot, file, size, crc32});
}

bool RunRecorder::ReserveSerial(const std::string& series, uint32_t firstIfNew, uint32_t* number,
                                std::string* error) {
    if (!store_) {
        if (error)
            *error = std::string(kTaking) + ": no records store is in use";
        return false;
    }
    // The record takes the series and number only after the store gave them, so a failed
    // reservation leaves holdsSerial false.
    if (!store_->TakeSerial(series, firstIfNew, station_.host, station_.folder, number, error))
        return false;
    record_.serialSeries = series;
    record_.serial = *number;
    return true;
}

void RunRecorder::SetGivenSerial(uint32_t number) {
    // Clearing the series keeps a given number from ever counting as reserved, so a failed Finish
    // never marks it spoiled in a series.
    record_.serialSeries.clear();
    record_.serial = number;
}

bool RunRecorder::Finish(RunResult result, const std::string& failingStep, int exitStatus,
                         std::string* error) {
    record_.endUtcMs = UtcNowMs();
    const int64_t elapsed = static_cast<int64_t>(platform::Clock::NowMs()) - startMonotonicMs_;
    record_.durationMs = elapsed < 0 ? 0 : elapsed;
    record_.result = result;
    // A passed run stores an empty failing step, whatever the caller passed.
    record_.failingStep = result == RunResult::Passed ? std::string() : failingStep;
    record_.exitStatus = exitStatus;
    if (!store_)
        return true;
    int64_t id = 0;
    // MarkSpoiled gets no error pointer, so *error keeps the message of the failed Record, and
    // record_.id stays 0.
    if (!store_->Record(record_, &id, error)) {
        // Without its record the run cannot count as passed: its number is
        // never to be found in a good chip. The line says why the record
        // failed; this second attempt only keeps the number from staying open.
        if (holdsSerial())
            store_->MarkSpoiled(record_.serialSeries, *record_.serial, nullptr);
        return false;
    }
    record_.id = id;
    return true;
}

}  // namespace bw::records
