#pragma once
// The machine's HID bus on Linux: hidapi's hidraw backend for enumeration and
// I/O. Report lengths come from the device's report descriptor, read from
// /sys/class/hidraw/hidrawN/device/report_descriptor (hidapi 0.13 cannot
// fetch it) and measured with ParseReportLengths.
//
// Report layout is the same as on the HID class driver of other systems:
// byte 0 of every buffer is the report id, 0 for devices that do not number
// their reports. hidraw hands such input reports over without that byte, so
// Read puts the 0 in front itself; feature and output reports already carry
// it.
//
// One run per dongle: Open holds an flock on a second descriptor of the
// hidraw node (hidapi keeps its own) for the device's life; a node another
// run holds is answered Busy.
//
// Limits: Read waits at most timeoutMs (poll). Write and the feature
// requests are synchronous in the kernel, bounded by the USB driver's own
// transfer time-out rather than timeoutMs. Errors carry hidapi's text.
// Thread-safety: Enumerate/Open from any thread; a device from one thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "transport/HidBus.h"
#include "transport/linux/SysfsTree.h"

namespace bw {

class HidrawHidBus : public IHidBus {
public:
    explicit HidrawHidBus(platform::SysfsTree sysfs = platform::SysfsTree("/sys"));
    std::vector<HidDeviceInfo> Enumerate() override;
    std::unique_ptr<IHidDevice> Open(const std::string& path, std::string* errorText = nullptr,
                                     DeviceOpenStatus* status = nullptr) override;

private:
    platform::SysfsTree sysfs_;
};

// The report descriptor of a hidraw node ("/dev/hidraw3" -> sysfs
// class/hidraw/hidraw3/device/report_descriptor). Nothing for a path that is
// not a hidraw node, or when the file is missing or longer than 4096 bytes.
std::optional<std::vector<uint8_t>> ReadHidrawReportDescriptor(const platform::SysfsTree& sysfs,
                                                               const std::string& devicePath);

// hidapi's wide error text as UTF-8 ("" for null).
std::string NarrowText(const wchar_t* text);

std::unique_ptr<IHidBus> MakeLinuxHidBus();

}  // namespace bw
