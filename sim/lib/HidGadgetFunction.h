#pragma once
// The simulated ICP dongle behind a USB HID interface: what it answers to the
// control requests the host's usbhid driver sends for hidraw, on top of the
// bench's report exchange (an IHidDevice of SimHidBus).
//
// - Its report descriptor is made from the device's capabilities: the
//   top-level usage, and one input, one output and one feature report of
//   (length - 1) bytes, without report ids (byte 0 of the bench's reports is
//   the id 0, which never travels on the wire).
// - GET_DESCRIPTOR(Report) returns it; SET_IDLE is accepted; GET_REPORT and
//   SET_REPORT of the feature report are the device's GetFeature and
//   SetFeature; SET_REPORT of the output report is its Write (the function
//   has no interrupt OUT endpoint, UsbFunctionDescriptors.h). Anything else
//   is stalled.
// - Input reports go on the interrupt IN endpoint: after a request was taken,
//   each feature response that is not "busy" is followed by the next piece of
//   a transfer to the host, if one is open (the device's Read). That is the
//   pace of the exchange: the host reads a data report, then asks for the
//   response, then reads the next.
// - A request the device cannot serve any more (the bench says it is
//   disconnected or gone) makes gone() true: the function must leave the bus.
//
// One thread at a time.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "UsbFunctionDescriptors.h"
#include "transport/HidBus.h"

namespace bw::sim {

// The report descriptor of a device with these capabilities (lengths include
// the report id byte, as IHidDevice gives them).
std::vector<uint8_t> HidReportDescriptorFor(const HidCaps& caps);

struct ControlAnswer {
    enum class Kind { Data, Done, Stall };
    Kind kind = Kind::Stall;
    std::vector<uint8_t> data;  // Data: the bytes for the host (at most the request's length)
};

class HidGadgetFunction {
public:
    explicit HidGadgetFunction(IHidDevice& device);

    const std::vector<uint8_t>& reportDescriptor() const { return descriptor_; }
    // Bytes of an input report on the wire.
    uint16_t inputReportLength() const { return inputLength_; }

    // True for a request to the device whose data stage the function takes
    // (SET_REPORT of the feature or output report, of a length the report
    // has): read the data stage, then call Control with it. Other requests
    // to the device are answered (Done or Stall) before any data stage.
    bool TakesData(const SetupPacket& setup) const;
    ControlAnswer Control(const SetupPacket& setup, const uint8_t* data = nullptr,
                          size_t length = 0);
    // The input report to send after the request just answered: the next
    // piece of an open transfer to the host; nothing when none is open.
    std::optional<std::vector<uint8_t>> NextInputReport();

    bool gone() const { return gone_; }
    const std::string& why() const { return why_; }

private:
    ControlAnswer GetFeature(const SetupPacket& setup);
    ControlAnswer SetReport(const SetupPacket& setup, const uint8_t* data, size_t length);
    ControlAnswer Gone(const std::string& why);

    IHidDevice& device_;
    HidCaps caps_;
    std::vector<uint8_t> descriptor_;
    uint16_t inputLength_ = 0;
    bool transferMayBeOpen_ = false;  // a request was taken since the last empty read
    bool answeredResponse_ = false;   // the last request answered was a non-busy response
    bool gone_ = false;
    std::string why_;
};

}  // namespace bw::sim
