#pragma once
// Injected faults of one simulated device, kept in its bench description as
// "fault.NAME=COUNT" or "fault.NAME=always", so that a fault set by one
// process (burnwright-sim fault) takes effect in another, and counters
// decrement persistently request by request.
//
// What each fault does (mass storage / HID):
//   disconnect  COUNT more requests are answered, then the device leaves the
//               bus listing and every request fails with an I/O error (no
//               COUNT: at once), until "clear".
//   busy        SCSI status BUSY (8), nothing executed / response status 0x01.
//   marker      first reply byte of a query replaced by 0x15 / response
//               marker swapped (0x5A <-> 0x6A).
//   status      CHECK CONDITION (2) with hardware-error sense / response
//               status 0xFF.
//   recovered   the request is carried out, then answered CHECK CONDITION (2)
//               with RECOVERED ERROR sense (key 1: done, with a remark) /
//               no effect on HID.
//   short       a data-in request moves half its bytes / an input report
//               carries half its data bytes.
//   corrupt     memory read-back with one bit flipped / input report data
//               with one bit flipped.
//   reset       a Bank writer's chip reset (0x38) is refused and the board
//               keeps running the firmware it ran (its version unchanged).
//   freeze      the request runs out its time limit: failed with ETIMEDOUT at
//               once, nothing done (a drive that stopped answering; the
//               kernel's time limit is not waited for) / no effect on HID.
//   clear       removes every fault of the device.
//
// COUNT: the fault hits that many of the requests it applies to (each hit
// decrements it; at 0 it is gone); without COUNT it hits every one ("always").
// AFTER (fault.NAME.after): that many requests it applies to pass untouched
// first, so a fault can land in the middle of a run.
// busy/marker/status on HID apply to the response reports (GetFeature); the
// pending answer stays and is given once the fault has run out.
// Pure functions on a DeviceRecord; not thread-safe.
#include <cstdint>
#include <optional>
#include <string>

#include "BenchDescription.h"

namespace bw::sim {

enum class FaultKind { Disconnect, Busy, Marker, Status, Short, Corrupt, Recovered, Reset, Freeze };

const char* FaultName(FaultKind kind);
// "disconnect", "busy", ...; nullopt for other texts ("clear" included).
std::optional<FaultKind> ParseFaultName(const std::string& name);
// Every fault name, for usage texts: "disconnect, busy, marker, status, short,
// corrupt, recovered, reset, freeze".
std::string FaultNameList();

// Sets a fault: count nullopt = always (disconnect: at once); a count of 0
// removes the fault (disconnect 0 = gone at once).
void SetFault(DeviceRecord& device, FaultKind kind, std::optional<uint32_t> count,
              uint32_t after = 0);
// Removes every fault.
void ClearFaults(DeviceRecord& device);

// The device has left the bus (its disconnect counter ran out).
bool IsDisconnected(const DeviceRecord& device);
// Counts one request against the disconnect fault: true when the device is
// gone and the request must fail; otherwise decrements a running counter.
// *changed is set when the record changed.
bool DisconnectHit(DeviceRecord& device, bool* changed);
// True when the fault hits this request; decrements a counter (removing the
// fault at 0) and sets *changed then.
bool FaultHit(DeviceRecord& device, FaultKind kind, bool* changed);
// The stored setting as text ("3", "always") or empty when not set.
std::string FaultSetting(const DeviceRecord& device, FaultKind kind);

}  // namespace bw::sim
