#pragma once
// A simulated writer drive behind USB mass-storage bulk-only transport: what
// the drive answers to each command block wrapper (CBW) the host's
// usb-storage driver sends, as the transport's layer above the bench's own
// SCSI answers (ScsiTarget.h through an IScsiDevice of SimScsiBus).
//
// - The CDB of each command goes to the device with the wrapper's direction
//   and length; its answer becomes the data phase, the residue (bytes asked
//   for that did not move) and the command status wrapper (CSW): passed for
//   GOOD, failed otherwise.
// - Bulk-only transport has no SCSI status byte: a failed command's sense
//   data is kept and handed out by the next REQUEST SENSE, which the host
//   sends by itself after a failure (and which the drive answers here, so the
//   bench's device never sees it). A status that is neither GOOD nor CHECK
//   CONDITION (BUSY) fails with NOT READY, "becoming ready" sense, as a drive
//   on this transport would say it.
// - A device that no longer answers (the bench says it is disconnected or
//   gone) makes `gone` true: the function must leave the bus.
//
// Wrappers are parsed byte by byte (little-endian); a wrapper of the wrong
// size or signature, with a LUN other than 0 or a CDB length outside 1..16,
// is not a command (nullopt). One thread at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "transport/ScsiBus.h"

namespace bw::sim {

constexpr size_t kCommandWrapperSize = 31;
constexpr size_t kStatusWrapperSize = 13;

struct CommandWrapper {
    uint32_t tag = 0;
    uint32_t dataLength = 0;
    bool toHost = false;  // bit 7 of the flags: the data phase goes to the host
    uint8_t cdbLength = 0;
    uint8_t cdb[16] = {};  // bytes past cdbLength are 0
};

enum class BulkOnlyStatus : uint8_t { Passed = 0, Failed = 1, PhaseError = 2 };

std::optional<CommandWrapper> ParseCommandWrapper(const uint8_t* data, size_t length);
std::array<uint8_t, kStatusWrapperSize> StatusWrapper(uint32_t tag, uint32_t residue,
                                                      BulkOnlyStatus status);

struct BulkOnlyOutcome {
    BulkOnlyStatus status = BulkOnlyStatus::Passed;
    uint32_t residue = 0;
    uint32_t dataIn = 0;  // bytes of the buffer the host gets (commands to the host)
    bool gone = false;    // the device went away: leave the bus
    std::string why;      // what went wrong, for the log
};

class BulkOnlyTarget {
public:
    // The largest data phase the drive takes; longer ones fail (ILLEGAL
    // REQUEST) without reaching the device. The kernel's own limit for a
    // USB 2.0 drive is far below it.
    static constexpr uint32_t kMaxTransfer = 1u << 20;

    explicit BulkOnlyTarget(IScsiDevice& device) : device_(device) {}

    // Runs one command. Data to the device: `buffer` holds the wrapper's
    // dataLength bytes the host sent. Data to the host: `buffer` is resized
    // to dataLength and its first `dataIn` bytes are the answer.
    BulkOnlyOutcome Run(const CommandWrapper& command, std::vector<uint8_t>& buffer);

private:
    BulkOnlyOutcome RequestSense(const CommandWrapper& command, std::vector<uint8_t>& buffer);
    BulkOnlyOutcome Fail(const CommandWrapper& command, std::vector<uint8_t> sense,
                         std::string why);

    IScsiDevice& device_;
    std::vector<uint8_t> sense_;  // for the next REQUEST SENSE; empty: no sense
};

}  // namespace bw::sim
