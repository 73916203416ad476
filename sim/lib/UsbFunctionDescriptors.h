#pragma once
// The byte formats a user-space USB function exchanges with the kernel's
// FunctionFS (usb_f_fs): the descriptor and string blocks written to ep0
// before the gadget is bound, the events read from ep0, and the control
// request (setup packet) an event carries. Everything is built and parsed
// byte by byte, little-endian as USB and FunctionFS define it.
//
// Function shapes (interface 0, full and high speed):
// - mass storage: class 8, subclass 6 (SCSI transparent), protocol 0x50
//   (bulk-only transport), bulk IN endpoint 0x81 and bulk OUT endpoint 0x02
//   (64 bytes at full speed, 512 at high speed);
// - HID: class 3, no boot protocol, the HID class descriptor naming one
//   report descriptor, and one interrupt IN endpoint 0x81 of 64 bytes. There
//   is no interrupt OUT endpoint: output reports then travel on the control
//   pipe (SET_REPORT), in order with the feature requests, which is what
//   keeps a request and its data in sequence for a device that answers on
//   one thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bw::sim {

constexpr uint8_t kBulkInEndpoint = 0x81;
constexpr uint8_t kBulkOutEndpoint = 0x02;
constexpr uint8_t kInterruptInEndpoint = 0x81;
constexpr uint16_t kFullSpeedBulkPacket = 64;
constexpr uint16_t kHighSpeedBulkPacket = 512;

// Descriptors (FunctionFS format 2) of the mass-storage function.
std::vector<uint8_t> BulkOnlyDescriptors();
// Descriptors of the HID function: its report descriptor is
// `reportDescriptorLength` bytes, its input reports `inputReportLength`
// bytes (without a report id) on the interrupt IN endpoint.
std::vector<uint8_t> HidDescriptors(uint16_t reportDescriptorLength, uint16_t inputReportLength);
// The strings block: one string (the interface's name), US English.
std::vector<uint8_t> FunctionStrings(const std::string& interfaceName);

// A control request as the host sent it.
struct SetupPacket {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
    bool ToHost() const { return (requestType & 0x80) != 0; }
};

// What ep0 reports (the kernel's event numbers).
enum class FunctionEvent : uint8_t {
    Bind = 0,
    Unbind = 1,
    Enable = 2,
    Disable = 3,
    Setup = 4,
    Suspend = 5,
    Resume = 6,
};

struct FunctionEventRecord {
    FunctionEvent type = FunctionEvent::Bind;
    SetupPacket setup;  // for Setup
};

// Size of one event as ep0 delivers it.
constexpr size_t kFunctionEventSize = 12;

// The events of one read of ep0 (whole events only; unknown types are left
// out). A read of a size that is not a multiple of the event size yields the
// whole events it holds.
std::vector<FunctionEventRecord> ParseFunctionEvents(const uint8_t* data, size_t length);

// "BIND", "SETUP", ...
const char* FunctionEventName(FunctionEvent type);

}  // namespace bw::sim
