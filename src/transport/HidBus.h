#pragma once
// The HID device seam: how the HID transport reaches a writer dongle.
// Backends: Linux hidraw through hidapi and the simulated bench.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/DeviceOpen.h"

namespace bw {

struct HidDeviceInfo {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string path;  // what Open takes
    // Where the writer is plugged (as ScsiDriveInfo::port); empty when unknown.
    std::string port;
};

// The report lengths of a device, in bytes including the report id byte
// (as the HID class driver reports them), and its top-level usage.
struct HidCaps {
    uint16_t usage = 0;
    uint16_t usagePage = 0;
    uint16_t inputReportByteLength = 0;
    uint16_t outputReportByteLength = 0;
    uint16_t featureReportByteLength = 0;
};

// An open HID device, released by its destructor. One thread at a time.
// Results: number of bytes moved (>= 0), or -1 on failure with the system's
// text in *errorText. Read/Write return 0 when nothing moved within timeoutMs.
class IHidDevice {
public:
    virtual ~IHidDevice() = default;
    virtual HidCaps Caps() const = 0;
    virtual int SetFeature(const uint8_t* data, size_t length, std::string* errorText) = 0;
    virtual int GetFeature(uint8_t* data, size_t length, std::string* errorText) = 0;
    virtual int Write(const uint8_t* data, size_t length, int timeoutMs,
                      std::string* errorText) = 0;
    virtual int Read(uint8_t* data, size_t length, int timeoutMs, std::string* errorText) = 0;
};

class IHidBus {
public:
    virtual ~IHidBus() = default;
    // Present devices in enumeration order.
    virtual std::vector<HidDeviceInfo> Enumerate() = 0;
    // Opens a device for read and write and locks it for this run without
    // waiting (DeviceOpen.h); null on failure (text in *errorText, why in
    // *status; Busy: another run holds it). The lock goes with the device.
    virtual std::unique_ptr<IHidDevice> Open(const std::string& path,
                                             std::string* errorText = nullptr,
                                             DeviceOpenStatus* status = nullptr) = 0;
};

}  // namespace bw
