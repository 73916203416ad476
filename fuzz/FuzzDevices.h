#pragma once
// Device fakes for the fuzz targets: a SCSI bus and a HID bus whose drives
// and dongles answer every request from the fuzz input, the way a faulty or
// hostile writer could: failed calls, odd SCSI status, byte counts below or
// far above what was asked, sense data longer than its buffer, HID reports of
// any length, wrong markers, endless busy answers. A fake never writes past
// the buffer it is handed (the kernel does not either); everything else the
// device says is taken from the input. When the input runs out every call
// fails, so each run ends.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "platform/Clock.h"
#include "transport/HidBus.h"
#include "transport/ScsiBus.h"

namespace bw::fuzz {

// Pauses of the protocols (busy retries, settle times) cost nothing here.
inline void NoPauses() {
    platform::Clock::SetScale(0);
}

// Copies what the input had (possibly nothing) to `dest`; the byte count.
inline size_t Copy(uint8_t* dest, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty())
        std::memcpy(dest, bytes.data(), bytes.size());
    return bytes.size();
}

// Keeps the input and what the device last did, shared by the fake devices
// of one run.
struct DeviceScript {
    explicit DeviceScript(FuzzedDataProvider& in) : in(in) {}
    FuzzedDataProvider& in;
    // Set when a device-to-host request reported fewer bytes than it asked
    // for (the caller clears it before an operation it checks).
    bool shortRead = false;
    // Known identities (vendor, product) a listed drive may take, so that the
    // input reaches the command classes without guessing the texts.
    std::vector<std::pair<std::string, std::string>> drives;
};

class InputScsiDevice : public IScsiDevice {
public:
    explicit InputScsiDevice(DeviceScript& s) : s_(s) {}

    ScsiReply Execute(const ScsiRequest& r) override {
        FuzzedDataProvider& in = s_.in;
        ScsiReply reply;
        const uint8_t kind = in.ConsumeIntegral<uint8_t>();
        if ((kind & 0x0F) == 0) {
            reply.error = EIO;
            reply.errorText = "Input/output error";
            return reply;
        }
        reply.ok = true;
        if ((kind & 0x0F) == 1)
            reply.scsiStatus = in.ConsumeIntegral<uint8_t>();
        switch ((kind >> 4) & 3) {
            case 0:
                reply.transferred = r.length;
                break;
            case 1:
                reply.transferred = in.ConsumeIntegralInRange<uint32_t>(0, r.length);
                break;
            case 2:
                reply.transferred = r.length + in.ConsumeIntegral<uint16_t>();
                break;
            default:
                reply.transferred = in.ConsumeIntegral<uint32_t>();
                break;
        }
        if (kind & 0x40) {
            reply.senseLength = in.ConsumeIntegral<uint8_t>();
            Copy(reply.sense, in.ConsumeBytes<uint8_t>(sizeof reply.sense));
        }
        if (r.direction == ScsiDirection::FromDevice && r.data) {
            if (reply.transferred < r.length)
                s_.shortRead = true;
            size_t n = std::min<size_t>(r.length, reply.transferred);
            Copy(r.data, in.ConsumeBytes<uint8_t>(n));
        }
        return reply;
    }

private:
    DeviceScript& s_;
};

class InputScsiBus : public IScsiBus {
public:
    explicit InputScsiBus(DeviceScript& s) : s_(s) {}

    std::vector<ScsiDriveInfo> ListDrives() override {
        FuzzedDataProvider& in = s_.in;
        std::vector<ScsiDriveInfo> drives(in.ConsumeIntegralInRange<size_t>(0, 3));
        for (size_t i = 0; i < drives.size(); ++i) {
            ScsiDriveInfo& d = drives[i];
            const uint8_t flags = in.ConsumeIntegral<uint8_t>();
            d.path = "sg" + std::to_string(i);
            d.usb = (flags & 0x80) == 0;
            const size_t known = flags & 0x0F;
            if (known < s_.drives.size()) {
                d.vendor = s_.drives[known].first;
                d.product = s_.drives[known].second;
            } else {
                d.vendor = in.ConsumeRandomLengthString(24);
                d.product = in.ConsumeRandomLengthString(32);
            }
            d.revision = in.ConsumeRandomLengthString(8);
        }
        return drives;
    }

    std::unique_ptr<IScsiDevice> Open(const std::string&, std::string* errorText,
                                      DeviceOpenStatus* status) override {
        const uint8_t kind = s_.in.ConsumeIntegral<uint8_t>();
        if (kind == 0xFF || kind == 0xFE) {
            // Refused, or held by another run.
            if (errorText)
                *errorText = kind == 0xFF ? "Permission denied" : "held by another run";
            if (status)
                *status = kind == 0xFF ? DeviceOpenStatus::Denied : DeviceOpenStatus::Busy;
            return nullptr;
        }
        if (status)
            *status = DeviceOpenStatus::Opened;
        return std::make_unique<InputScsiDevice>(s_);
    }

private:
    DeviceScript& s_;
};

// A HID dongle. A feature answer is either raw input bytes or, to let the
// input get past the header checks, a well-formed header (answer marker after
// a request, data marker after a data report, status = command + 0x10 or
// busy) followed by input bytes.
class InputHidDevice : public IHidDevice {
public:
    InputHidDevice(DeviceScript& s, HidCaps caps) : s_(s), caps_(caps) {}

    HidCaps Caps() const override { return caps_; }

    int SetFeature(const uint8_t* data, size_t length, std::string* errorText) override {
        if (s_.in.ConsumeIntegral<uint8_t>() % 8 == 0)
            return Fail(errorText);
        command_ = length > 2 ? data[2] : 0;
        afterData_ = false;
        return static_cast<int>(length);
    }

    int GetFeature(uint8_t* data, size_t length, std::string* errorText) override {
        FuzzedDataProvider& in = s_.in;
        const uint8_t kind = in.ConsumeIntegral<uint8_t>();
        if (kind % 8 == 0)
            return Fail(errorText);
        size_t n = Copy(data, in.ConsumeBytes<uint8_t>(length));
        if ((kind & 0x30) != 0 && length >= 3) {
            data[1] = afterData_ ? 0x6A : 0x5A;
            data[2] = (kind & 0x30) == 0x10 ? 0x01 : static_cast<uint8_t>(command_ + 0x10);
            n = std::max<size_t>(n, 3);
        }
        return Count(kind, n, length);
    }

    int Write(const uint8_t*, size_t length, int, std::string* errorText) override {
        const uint8_t kind = s_.in.ConsumeIntegral<uint8_t>();
        if (kind % 8 == 0)
            return Fail(errorText);
        if (kind % 8 == 1)
            return 0;  // timed out
        afterData_ = true;
        return Count(kind, length, length);
    }

    int Read(uint8_t* data, size_t length, int, std::string* errorText) override {
        FuzzedDataProvider& in = s_.in;
        const uint8_t kind = in.ConsumeIntegral<uint8_t>();
        if (kind % 8 == 0)
            return Fail(errorText);
        if (kind % 8 == 1)
            return 0;  // timed out
        const size_t n = Copy(data, in.ConsumeBytes<uint8_t>(length));
        afterData_ = true;
        return Count(kind, n, length);
    }

private:
    static int Fail(std::string* errorText) {
        if (errorText)
            *errorText = "Broken pipe";
        return -1;
    }
    // The count the device reports: what it moved, or (rarely) any number up
    // to far beyond the buffer.
    int Count(uint8_t kind, size_t moved, size_t length) {
        if ((kind & 0xC0) != 0xC0)
            return static_cast<int>(moved);
        return s_.in.ConsumeIntegralInRange<int>(0, static_cast<int>(length) + 4096);
    }

    DeviceScript& s_;
    HidCaps caps_;
    uint8_t command_ = 0;
    bool afterData_ = false;
};

class InputHidBus : public IHidBus {
public:
    InputHidBus(DeviceScript& s, uint16_t vendorId, uint16_t productId)
        : s_(s), vendorId_(vendorId), productId_(productId) {}

    std::vector<HidDeviceInfo> Enumerate() override {
        FuzzedDataProvider& in = s_.in;
        std::vector<HidDeviceInfo> devices(in.ConsumeIntegralInRange<size_t>(0, 3));
        for (size_t i = 0; i < devices.size(); ++i) {
            devices[i].path = "hidraw" + std::to_string(i);
            if (in.ConsumeIntegral<uint8_t>() < 0xF0) {
                devices[i].vendorId = vendorId_;
                devices[i].productId = productId_;
            } else {
                devices[i].vendorId = in.ConsumeIntegral<uint16_t>();
                devices[i].productId = in.ConsumeIntegral<uint16_t>();
            }
        }
        return devices;
    }

    std::unique_ptr<IHidDevice> Open(const std::string&, std::string* errorText,
                                     DeviceOpenStatus* status) override {
        FuzzedDataProvider& in = s_.in;
        const uint8_t kind = in.ConsumeIntegral<uint8_t>();
        if (kind == 0xFF || kind == 0xFE) {
            if (errorText)
                *errorText = kind == 0xFF ? "Permission denied" : "held by another run";
            if (status)
                *status = kind == 0xFF ? DeviceOpenStatus::Denied : DeviceOpenStatus::Busy;
            return nullptr;
        }
        if (status)
            *status = DeviceOpenStatus::Opened;
        HidCaps caps{1, 0xFF00, 65, 65, 65};
        if (kind & 1) {
            caps.inputReportByteLength = in.ConsumeIntegral<uint16_t>();
            caps.outputReportByteLength = in.ConsumeIntegral<uint16_t>();
            caps.featureReportByteLength = in.ConsumeIntegral<uint16_t>();
        } else if (kind & 2) {
            // Small reports: every length from none to a few bytes.
            caps.inputReportByteLength = in.ConsumeIntegralInRange<uint16_t>(0, 9);
            caps.outputReportByteLength = in.ConsumeIntegralInRange<uint16_t>(0, 9);
            caps.featureReportByteLength = in.ConsumeIntegralInRange<uint16_t>(0, 20);
        }
        return std::make_unique<InputHidDevice>(s_, caps);
    }

private:
    DeviceScript& s_;
    uint16_t vendorId_;
    uint16_t productId_;
};

// A length for a transfer: mostly around the transports' chunk sizes and
// report sizes, sometimes anything up to `limit`.
inline uint32_t TransferLength(FuzzedDataProvider& in, uint32_t limit) {
    static constexpr uint32_t kEdges[] = {
        0,  1,   2,   3,   4,      5,      15,     16,     17,     63,     64,
        65, 511, 512, 513, 0x3FFF, 0x4000, 0x4001, 0x4002, 0x8000, 0x8001, 0x8002};
    if (in.ConsumeBool())
        return std::min(in.PickValueInArray(kEdges), limit);
    return in.ConsumeIntegralInRange<uint32_t>(0, limit);
}

}  // namespace bw::fuzz
