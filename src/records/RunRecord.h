#pragma once
// What the production records keep of one run: which chip got which images
// and which serial number, on which station and writer, and how it ended.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw::records {

// How a run ended. The values are stored; never renumber them.
enum class RunResult : int {
    Passed = 0,   // every step asked for succeeded
    Failed = 1,   // a step failed (failingStep names it)
    Stopped = 2,  // an interrupt or a stop signal ended it
};

// "passed", "failed", "stopped".
const char* RunResultName(RunResult result);
// The result stored as `value`, or nothing for a value no program wrote.
std::optional<RunResult> RunResultFromValue(int64_t value);

// One image as it was written to the chip or writer.
struct ImageRecord {
    std::string slot;    // what it is for: "APROM", "LDROM", "Data Flash", "SPI Flash", "Package"
    std::string file;    // the file as the job names it
    uint64_t size = 0;   // bytes written
    uint32_t crc32 = 0;  // CRC-32 (IEEE 802.3, zlib's crc32) of the bytes written

    bool operator==(const ImageRecord&) const = default;
};

struct RunRecord {
    int64_t id = 0;  // given by the store when the record is written; 0 before

    int64_t startUtcMs = 0;  // wall clock, milliseconds since 1970-01-01 00:00 UTC
    int64_t endUtcMs = 0;
    int64_t durationMs = 0;  // measured with the monotonic clock

    std::string host;     // station: this machine's host name
    std::string station;  // station: the folder of the program and its settings
    std::string kind;     // the kind of run: "ICP", "ICE", "Offline", "Bank", ...
    // A run of the main window: the window's session (one start of the
    // window) and the page it ran on ("ICP", "Bank M4", "OTP/USB"), so that
    // the window counts its own runs from the records. Empty for a console run.
    std::string session;
    std::string page;

    std::string writerPort;      // the writer's port path ("usb 1-2.3"; a bench device name)
    std::string writerFirmware;  // its firmware version, "%.2X.%.2X.%.2X.%.2X"

    std::string chip;  // the chip name of the job
    std::optional<uint32_t> cid;
    std::optional<uint32_t> pdid;

    std::string job;  // the job's name; empty: the image file names stand for it
    std::vector<ImageRecord> images;
    std::string operations;  // the operations asked for, as the caller words them

    // The serial number written into the chip. With a series name the number
    // was taken from that series of the store; without, it was given (typed
    // or passed on the command line).
    std::string serialSeries;
    std::optional<uint32_t> serial;

    RunResult result = RunResult::Failed;
    std::string failingStep;  // the failing step's text; empty when the run passed
    int exitStatus = 0;       // the status the process ended (or would end) with

    bool operator==(const RunRecord&) const = default;
};

// The name a job goes by in the report: `job` when given, else the file names
// of its images joined by " + ", else "(no image)".
std::string JobName(const RunRecord& record);

// The longest text the store keeps of one field; longer values are cut.
inline constexpr size_t kMaxTextLength = 4096;
// At most this many images per run are kept.
inline constexpr size_t kMaxImages = 64;

// A text made fit to store: valid UTF-8 with no NUL (a database server refuses
// anything else: bytes that are no UTF-8 and NUL are written "\xNN"), at most
// kMaxTextLength bytes, cut between characters. Other control characters stay;
// whoever prints a stored text makes it fit its line.
std::string StorableText(const std::string& text);
// The record with every text made storable, the image list cut to kMaxImages
// and an empty job replaced by JobName().
RunRecord StorableRecord(const RunRecord& record);

}  // namespace bw::records
