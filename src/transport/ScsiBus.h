#pragma once
// The SCSI device seam: how the mass-storage transport reaches a writer drive.
// Backends: Linux SCSI generic (SG_IO, discovery from sysfs) and the simulated
// bench. Everything above this seam (CDB layout, chunking, result codes) is
// shared code that runs unchanged against both.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/DeviceOpen.h"

namespace bw {

// One candidate drive, as discovery lists it.
struct ScsiDriveInfo {
    std::string path;      // what Open takes (e.g. "/dev/sg2", or a bench device name)
    std::string vendor;    // INQUIRY vendor identification, trailing blanks removed
    std::string product;   // INQUIRY product identification, trailing blanks removed
    std::string revision;  // INQUIRY product revision, trailing blanks removed
    bool usb = false;      // the drive hangs off a USB host controller
    // Where the writer is plugged, stable across runs and re-plugs into the
    // same socket: "usb 1-2.3" (the USB port path of sysfs) on a machine, the
    // device name on the simulated bench; empty when unknown. /Writer: names it.
    std::string port;
};

enum class ScsiDirection : uint8_t { ToDevice = 0, FromDevice = 1, None = 2 };

// One pass-through request: a 16-byte CDB and an optional data phase over the
// caller's buffer (never copied by the seam).
struct ScsiRequest {
    uint8_t cdb[16] = {};
    ScsiDirection direction = ScsiDirection::None;
    uint8_t* data = nullptr;
    uint32_t length = 0;  // bytes requested
    uint32_t timeoutMs = 30000;
};

// What came back. `ok` is false when the pass-through call itself failed
// (then `error` holds errno and `errorText` the system's text); otherwise the
// SCSI status, the bytes moved and the sense data are valid.
struct ScsiReply {
    bool ok = false;
    int error = 0;
    std::string errorText;
    uint8_t scsiStatus = 0;
    uint32_t transferred = 0;  // bytes moved; a device may report more than requested
    uint8_t sense[32] = {};
    uint8_t senseLength = 0;
};

// An open drive. Released (closed) by its destructor. One thread at a time.
class IScsiDevice {
public:
    virtual ~IScsiDevice() = default;
    // Sends one request and waits for it (bounded by request.timeoutMs).
    virtual ScsiReply Execute(const ScsiRequest& request) = 0;
};

class IScsiBus {
public:
    virtual ~IScsiBus() = default;
    // The drives present now, in a stable order (sysfs order on Linux).
    virtual std::vector<ScsiDriveInfo> ListDrives() = 0;
    // Opens a listed drive for read and write and locks it for this run
    // without waiting (DeviceOpen.h). Null on failure, with the system's text
    // in *errorText and why in *status when given (Busy: another run holds
    // the drive). The lock goes with the device object.
    virtual std::unique_ptr<IScsiDevice> Open(const std::string& path,
                                              std::string* errorText = nullptr,
                                              DeviceOpenStatus* status = nullptr) = 0;
};

}  // namespace bw
