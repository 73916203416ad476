#pragma once
// The machine's SCSI bus on Linux: writer drives through the SCSI generic
// driver (/dev/sgN), one SG_IO request per pass-through request.
//
// Discovery reads /sys/class/scsi_generic/sgN/device/{vendor,model,rev} (the
// drive's INQUIRY identification); a drive is "USB" when its resolved sysfs
// device path runs through a USB host controller (a "usbN" root hub
// component). Drives are listed in natural node order (sg2 before sg10).
//
// Requests: 16-byte CDB, SG_DXFER_FROM_DEV / SG_DXFER_TO_DEV, SG_DXFER_NONE
// for ScsiDirection::None and for empty data phases, a 32-byte sense buffer
// and the request's timeout (30000 ms from the channel). A request that the
// host adapter or the driver could not complete (time-out, device gone) is a
// failed call (ok = false, errno-style code and text), not a SCSI status. A
// request longer than the kernel takes at once for the drive (its queue's
// max_sectors, asked with BLKSECTGET) is refused by the kernel with EINVAL;
// the text then says so, and, when the drive has usb-storage's max_sectors
// attribute in sysfs, what root writes there to let it through.
//
// Open holds an exclusive flock on the node's descriptor for the device's
// life, so a second run (any process) is answered Busy.
//
// Thread-safety: the bus may be shared; each opened device is used by one
// thread at a time.
#include <memory>
#include <string>

#include <scsi/sg.h>

#include "transport/ScsiBus.h"
#include "transport/linux/SgSystem.h"
#include "transport/linux/SysfsTree.h"

namespace bw {

class SgScsiBus : public IScsiBus {
public:
    SgScsiBus(std::shared_ptr<ISgSystem> system, platform::SysfsTree sysfs,
              std::string deviceFolder = "/dev");
    std::vector<ScsiDriveInfo> ListDrives() override;
    std::unique_ptr<IScsiDevice> Open(const std::string& path, std::string* errorText = nullptr,
                                      DeviceOpenStatus* status = nullptr) override;

private:
    std::shared_ptr<ISgSystem> system_;
    platform::SysfsTree sysfs_;
    std::string deviceFolder_;
};

// The SG_IO header for a request. `cdb` (16 bytes) and `sense` (32 bytes)
// are the caller's storage, referenced by the header.
sg_io_hdr_t BuildSgIoHeader(const ScsiRequest& request, uint8_t* cdb, uint8_t* sense);
// The reply for a completed SG_IO call (the ioctl itself succeeded).
ScsiReply ReplyFromSgIoHeader(const sg_io_hdr_t& header, const uint8_t* sense);

// True when resolved sysfs path components run through a USB root hub.
bool RunsThroughUsbHost(const std::vector<std::string>& components);

// The machine's bus: real system calls, /sys and /dev.
std::unique_ptr<IScsiBus> MakeLinuxScsiBus();

}  // namespace bw
