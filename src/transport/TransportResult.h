#pragma once
// Result codes of the device transports. Every device operation returns a
// 32-bit code; 1 is success and callers test for 1.
#include <cstdint>

namespace bw {

// Mass-storage primitives.
constexpr uint32_t kTransportOk = 1;
constexpr uint32_t kTransportBadArgument = 5;  // not open, null buffer, length 1, bad direction
constexpr uint32_t kTransportCallFailed = 7;   // the pass-through call failed (text logged)
constexpr uint32_t kTransportOverrun = 8;      // short query: more bytes than asked, bad status

// HID request/response exchange (CHidExchange); the text goes to the caller.
constexpr uint32_t kHidRequestNotSent = 0x2A;    // the request feature report failed
constexpr uint32_t kHidResponseMismatch = 0x2C;  // wrong marker/status, or stayed busy
constexpr uint32_t kHidReadFailed = 0x32;        // an input report failed or was empty
constexpr uint32_t kHidWriteFailed = 0x33;       // an output report failed or moved nothing

}  // namespace bw
