#pragma once
// How a simulated writer drive answers one SCSI request: the byte-level
// decoding of the CDB into a firmware command, and the SCSI answer (status,
// sense, data-in bytes). Pure with respect to the bus: the caller holds the
// bench transaction and applies the injected faults around it.
//
// Answers:
// - CDB byte 0 = 0x06 (vendor command): CDB byte 1 selects the firmware
//   command; a data-in request gets the query reply (zero-padded or cut to
//   the requested length) or the memory bytes; a data-out request gives the
//   write command its bytes; a request without data runs a query and drops
//   its reply.
// - INQUIRY (0x12): the standard 36 bytes with the drive's vendor, product
//   and revision texts; TEST UNIT READY (0x00): good status.
// - Refusals are CHECK CONDITION (status 2) with fixed-format sense data
//   (18 bytes), as a drive's firmware gives them:
//     other operation codes           ILLEGAL REQUEST, ASC 0x20 (invalid opcode)
//     unknown sub-command, a query
//     sent with data out, a read sent
//     without data in, a write without
//     data out, a refused argument    ILLEGAL REQUEST, ASC 0x24 (invalid field in CDB)
//     address range outside a memory  ILLEGAL REQUEST, ASC 0x21 (LBA out of range)
//     memory file failure             MEDIUM ERROR, ASC 0x11 (read) / 0x0C (write)
#include <cstdint>
#include <vector>

#include "Firmware.h"
#include "transport/ScsiBus.h"

namespace bw::sim {

constexpr uint8_t kScsiGood = 0x00;
constexpr uint8_t kScsiCheckCondition = 0x02;
constexpr uint8_t kScsiBusy = 0x08;

constexpr uint8_t kSenseRecoveredError = 0x01;
constexpr uint8_t kSenseMediumError = 0x03;
constexpr uint8_t kSenseHardwareError = 0x04;
constexpr uint8_t kSenseIllegalRequest = 0x05;

constexpr uint8_t kVendorOpcode = 0x06;

struct ScsiOutcome {
    uint8_t status = kScsiGood;
    std::vector<uint8_t> sense;  // empty unless status is CHECK CONDITION
    std::vector<uint8_t> data;   // data-in bytes for the host (never more than requested)
    uint32_t transferred = 0;    // bytes moved in either direction
    bool vendor = false;         // a firmware command ran (or was refused) ...
    CommandKind kind = CommandKind::Query;  // ... of this kind
    bool changed = false;                   // the device record changed
    std::string detail;                     // why a command was refused
};

// Fixed-format sense data: response code 0x70, the key, ASC and ASCQ.
std::vector<uint8_t> FixedSense(uint8_t key, uint8_t asc, uint8_t ascq = 0);

ScsiOutcome RunScsiRequest(const DeviceFirmware& firmware, const ScsiIdentity& identity,
                           const ScsiRequest& request, DeviceRecord& device, MemoryBank& memories);

}  // namespace bw::sim
