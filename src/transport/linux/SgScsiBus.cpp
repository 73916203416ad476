/*
 * Drives writer drives through Linux's SCSI generic nodes. ListDrives reads the sgN entries of
 * sysfs, and Open returns an SgScsiDevice that owns the node's descriptor and the exclusive flock
 * taken on it. Each Execute builds an SG_IO header over stack buffers with BuildSgIoHeader, issues
 * it through ISgSystem and turns the completed header into a reply with ReplyFromSgIoHeader. A
 * failed ioctl becomes an errno reply instead, and TooLongText explains a transfer longer than the
 * drive's queue takes. The bus and every device it opens share one ISgSystem.
 */
#include "transport/linux/SgScsiBus.h"

#include <fcntl.h>
#include <linux/fs.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "log/StrFormat.h"
#include "platform/SystemError.h"

namespace bw {
namespace {

constexpr size_t kSenseSize = 32;
constexpr unsigned kHostTimeout = 0x03;    // DID_TIME_OUT
constexpr unsigned kDriverTimeout = 0x06;  // DRIVER_TIMEOUT (low nibble of driver_status)
constexpr unsigned kDriverSense = 0x08;    // sense data present: not an error by itself

// True only for the prefix followed by one or more digits and nothing else: "sg3" and "usb2" pass,
// while "sg", "sg3a" and "usb2-1" fail.
bool IsNumberedName(const std::string& name, const std::string& prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// Owns the descriptor. The destructor closes it, which also drops the flock that Open took, and
// copying is deleted so the descriptor is closed only once.
class SgScsiDevice : public IScsiDevice {
public:
    // `node`: the sg node's name ("sg3"), for the sysfs attributes of its drive.
    SgScsiDevice(std::shared_ptr<ISgSystem> system, int fd, platform::SysfsTree sysfs,
                 std::string node)
        : system_(std::move(system)), fd_(fd), sysfs_(std::move(sysfs)), node_(std::move(node)) {}
    ~SgScsiDevice() override { system_->Close(fd_); }
    SgScsiDevice(const SgScsiDevice&) = delete;
    SgScsiDevice& operator=(const SgScsiDevice&) = delete;

    ScsiReply Execute(const ScsiRequest& request) override {
        uint8_t cdb[16];
        uint8_t sense[kSenseSize] = {};
        // The header points into cdb and sense on this frame, and SG_IO returns only when the
        // command is done with them.
        sg_io_hdr_t header = BuildSgIoHeader(request, cdb, sense);
        int r = system_->Ioctl(fd_, SG_IO, &header);
        if (r < 0) {
            ScsiReply reply;
            // ISgSystem returns -errno, so the sign is flipped to store a positive code.
            reply.error = -r;
            reply.errorText = platform::SystemErrorText(-r) + TooLongText(request, -r);
            return reply;
        }
        return ReplyFromSgIoHeader(header, sense);
    }

private:
    // The kernel refuses (EINVAL) a data phase longer than the drive's
    // request queue takes at once (max_sectors: 120 KiB for a USB 2.0
    // drive), which its bare text does not say. usb-storage lets root raise
    // the limit through the drive's max_sectors attribute.
    std::string TooLongText(const ScsiRequest& request, int error) const {
        // The extra text is added only when all of these hold: the error is EINVAL, the request
        // has a data phase, BLKSECTGET answers with a positive limit, and the request is longer
        // than that limit. Otherwise the bare error text stands alone.
        int limit = 0;
        if (error != EINVAL || request.length == 0 || system_->Ioctl(fd_, BLKSECTGET, &limit) < 0 ||
            limit <= 0 || request.length <= static_cast<uint32_t>(limit))
            return {};
        std::string text = StrFormat(
            " (a request of %u bytes; the kernel moves at most %d bytes at once to this drive",
            request.length, limit);
        const std::string attribute = "class/scsi_generic/" + node_ + "/device/max_sectors";
        if (IsNumberedName(node_, "sg") && sysfs_.ReadText(attribute)) {
            // The value is given in 512-byte units, rounded up: a 131072-byte request gives 256,
            // and a 1000-byte one gives 2.
            text +=
                StrFormat(": as root, echo %u > %s/%s lets it take the request",
                          (request.length + 511) / 512, sysfs_.root().c_str(), attribute.c_str());
        }
        return text + ")";
    }

    std::shared_ptr<ISgSystem> system_;
    int fd_;
    platform::SysfsTree sysfs_;
    std::string node_;
};

}  // namespace

// The header keeps only pointers, so the cdb is copied into the caller's storage. The header
// starts all-zero, so a request without a data phase keeps dxfer_len 0 and dxferp null.
sg_io_hdr_t BuildSgIoHeader(const ScsiRequest& request, uint8_t* cdb, uint8_t* sense) {
    std::memcpy(cdb, request.cdb, sizeof request.cdb);
    std::memset(sense, 0, kSenseSize);
    sg_io_hdr_t h;
    std::memset(&h, 0, sizeof h);
    h.interface_id = 'S';
    h.cmd_len = sizeof request.cdb;
    h.cmdp = cdb;
    h.mx_sb_len = kSenseSize;
    h.sbp = sense;
    h.timeout = request.timeoutMs;
    // Any one of a zero length, a null buffer or ScsiDirection::None gives a command without a
    // data phase. A FromDevice request of length 0 is therefore sent as SG_DXFER_NONE.
    if (request.length == 0 || !request.data || request.direction == ScsiDirection::None) {
        h.dxfer_direction = SG_DXFER_NONE;
    } else {
        h.dxfer_direction =
            request.direction == ScsiDirection::FromDevice ? SG_DXFER_FROM_DEV : SG_DXFER_TO_DEV;
        h.dxfer_len = request.length;
        h.dxferp = request.data;
    }
    return h;
}

// A non-zero host status, or a driver status other than 0 or sense-present, means the command did
// not complete. Such a reply gets ETIMEDOUT for a host or driver time-out, EIO for anything else,
// and ok is not set. Otherwise the SCSI status, the transfer count and the sense bytes are passed
// through, whatever the status is.
ScsiReply ReplyFromSgIoHeader(const sg_io_hdr_t& h, const uint8_t* sense) {
    ScsiReply reply;
    unsigned driver = h.driver_status & 0x0F;
    if (h.host_status != 0 || (driver != 0 && driver != kDriverSense)) {
        bool timeout = h.host_status == kHostTimeout || driver == kDriverTimeout;
        reply.error = timeout ? ETIMEDOUT : EIO;
        reply.errorText = platform::SystemErrorText(reply.error);
        return reply;
    }
    reply.ok = true;
    reply.scsiStatus = h.status;
    // resid is clamped into 0..dxfer_len before subtracting. A 512-byte read with resid 12 gives
    // 500 transferred; a negative resid gives 512 and one above 512 gives 0, never a wrapped
    // count.
    int resid = std::clamp(h.resid, 0, static_cast<int>(h.dxfer_len));
    reply.transferred = h.dxfer_len - static_cast<uint32_t>(resid);
    reply.senseLength = std::min<uint8_t>(h.sb_len_wr, kSenseSize);
    std::memcpy(reply.sense, sense, reply.senseLength);
    return reply;
}

bool RunsThroughUsbHost(const std::vector<std::string>& components) {
    return std::any_of(components.begin(), components.end(),
                       [](const std::string& c) { return IsNumberedName(c, "usb"); });
}

SgScsiBus::SgScsiBus(std::shared_ptr<ISgSystem> system, platform::SysfsTree sysfs,
                     std::string deviceFolder)
    : system_(std::move(system)),
      sysfs_(std::move(sysfs)),
      deviceFolder_(std::move(deviceFolder)) {}

std::vector<ScsiDriveInfo> SgScsiBus::ListDrives() {
    std::vector<ScsiDriveInfo> drives;
    const std::string classFolder = "class/scsi_generic";
    for (const std::string& node : sysfs_.List(classFolder)) {
        if (!IsNumberedName(node, "sg"))
            continue;
        const std::string device = classFolder + "/" + node + "/device";
        auto vendor = sysfs_.ReadText(device + "/vendor");
        auto model = sysfs_.ReadText(device + "/model");
        if (!vendor || !model)
            continue;  // not a SCSI device with identification
        ScsiDriveInfo info;
        info.path = deviceFolder_ + "/" + node;
        info.vendor = platform::SysfsTree::TrimRight(*vendor);
        info.product = platform::SysfsTree::TrimRight(*model);
        info.revision =
            platform::SysfsTree::TrimRight(sysfs_.ReadText(device + "/rev").value_or(""));
        const std::vector<std::string> components = sysfs_.ResolvedComponents(device);
        info.usb = RunsThroughUsbHost(components);
        info.port = platform::SysfsTree::UsbPortOf(components);
        drives.push_back(std::move(info));
    }
    return drives;
}

std::unique_ptr<IScsiDevice> SgScsiBus::Open(const std::string& path, std::string* errorText,
                                             DeviceOpenStatus* status) {
    auto fail = [&](int error) -> std::unique_ptr<IScsiDevice> {
        if (errorText)
            *errorText = platform::SystemErrorText(error);
        if (status)
            *status = OpenStatusOfError(error);
        return nullptr;
    };
    int fd = system_->Open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return fail(-fd);
    // The lock lives on the node's own descriptor and ends when it closes.
    if (int r = system_->Lock(fd); r < 0) {
        // The descriptor is closed before returning, so a failed lock leaves nothing open.
        system_->Close(fd);
        return fail(-r);
    }
    if (status)
        *status = DeviceOpenStatus::Opened;
    // The device keeps only the last path component for its sysfs lookups, e.g. "sg3" from
    // "/dev/sg3". A path without a slash is kept whole.
    const size_t slash = path.find_last_of('/');
    return std::make_unique<SgScsiDevice>(
        system_, fd, sysfs_, slash == std::string::npos ? path : path.substr(slash + 1));
}

std::unique_ptr<IScsiBus> MakeLinuxScsiBus() {
    return std::make_unique<SgScsiBus>(MakeRealSgSystem(), platform::SysfsTree("/sys"));
}

}  // namespace bw
