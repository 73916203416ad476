#pragma once
// What a writer page tells about each of its runs, so that the run can be
// kept in the production records: what it was asked to do, the writer it
// opened, the chip it found, the images it wrote, its serial number and how
// it ended. The page calls its witness from the worker thread that runs the
// run; a page without one (null) keeps nothing. The application implements it
// over the records store (app/RunRecording.h).
//
// Error contract: RunBegins, TakeSerial and RunEnds return false with one
// line in *error (the page shows it as an "Error:" status); the others cannot
// fail. Nothing throws.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw {

// The writer a run opened, named as /ListWriters names it.
struct WriterIdentity {
    std::string kind;        // "ICP dongle", "ICE dongle", "Bank writer", "OTP writer", ...
    std::string identifier;  // its port ("usb 1-2.3"), else its node path or bench name
    std::string firmware;    // "%.2X.%.2X.%.2X.%.2X"; empty when it did not tell
    bool operator==(const WriterIdentity&) const = default;
};

// The text of the Information line a run prints before its first step:
// "Writer \"usb 1-2.3\" ICP dongle, firmware 01.02.03.04" (", firmware not
// told" when the writer did not answer the version query).
std::string WriterLineText(const WriterIdentity& writer);

// What a run is asked to do.
struct RunRequest {
    std::string kind;        // "ICP", "ICE", "Offline", "Bank", "OTP", "USB"
    std::string chip;        // the chip name of the job
    std::string operations;  // "erase,program,verify" and the like
    std::string job;         // the job's name; empty: the names of the images written
    // The page asks Ready after it has opened the writer and found the chip,
    // before it changes anything: the records may go on opening until then.
    bool readyLater = false;
};

// The name of a job of image files: their names without folders, joined by
// " + " (empty paths left out).
std::string JobOfFiles(const std::vector<std::string>& paths);

class IRunWitness {
public:
    virtual ~IRunWitness() = default;

    // A run begins, before its writer is opened. False (with *error) when
    // the run cannot be kept: the page ends it there, with the chip untouched.
    virtual bool RunBegins(const RunRequest& request, std::string* error) = 0;
    // A run that began with readyLater: the chip is about to be changed.
    // False (with *error) when the run cannot be kept: the page ends it
    // there, with the chip unchanged.
    virtual bool Ready(std::string* error) {
        (void)error;
        return true;
    }
    // The writer the run opened.
    virtual void WriterOpened(const WriterIdentity& writer) = 0;
    // The chip the run found on the writer.
    virtual void ChipFound(std::optional<uint32_t> cid, std::optional<uint32_t> pdid) = 0;
    // An image as it was written: its size and the CRC-32 of its bytes.
    virtual void ImageWritten(const std::string& slot, const std::string& file, uint64_t size,
                              uint32_t crc32) = 0;
    // The run's serial number is the next one of the records' series (a
    // series that is new starts at `firstIfNew`). Taken before the chip is
    // written; false (with *error) when no number can be had.
    virtual bool TakeSerial(uint32_t firstIfNew, uint32_t* number, std::string* error) = 0;
    // The run writes a serial number it was given.
    virtual void SerialGiven(uint32_t number) = 0;
    // The run ended: passed, or stopped (an interrupt, a stop signal, a
    // closing window), or failed at `failingStep` (its text). False (with
    // *error) when its record could not be written: the run then counts as
    // failed.
    virtual bool RunEnds(bool passed, bool stopped, const std::string& failingStep,
                         std::string* error) = 0;
};

// The CRC-32 (IEEE 802.3, as zlib computes it) of `length` bytes.
uint32_t ImageCrc32(const uint8_t* data, size_t length);
// The size and CRC-32 of a whole file; false when it cannot be read.
bool FileCrc32(const std::string& path, uint64_t* size, uint32_t* crc);

}  // namespace bw
