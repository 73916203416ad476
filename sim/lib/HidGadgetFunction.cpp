/*
 * Makes the bench's IHidDevice look like a USB HID interface. It builds a report descriptor from
 * HidCaps and answers control requests by forwarding them to GetFeature, SetFeature and Write,
 * adding or stripping the report id byte 0 that never travels on the wire. Two flags pace input
 * reports: transferMayBeOpen_ is set by a taken feature SET_REPORT, and answeredResponse_ is set
 * by a non-busy feature GET_REPORT. NextInputReport needs both and uses up the second. A device
 * failure marks the function gone for good, and every later request is stalled.
 */
#include "HidGadgetFunction.h"

#include <algorithm>

#include "SimHidBus.h"

namespace bw::sim {
namespace {

// Standard and HID class requests.
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kGetReport = 0x01;
constexpr uint8_t kSetReport = 0x09;
constexpr uint8_t kSetIdle = 0x0A;
// bmRequestType values: direction, request type and the interface as recipient.
constexpr uint8_t kStandardToHostInterface = 0x81;
constexpr uint8_t kClassToHostInterface = 0xA1;
constexpr uint8_t kClassToDeviceInterface = 0x21;
constexpr uint8_t kReportDescriptorType = 0x22;
constexpr uint8_t kOutputReport = 2;
constexpr uint8_t kFeatureReport = 3;

// One main item of `count` bytes (report size 8).
void AddReport(std::vector<uint8_t>& d, uint16_t count, uint8_t mainItem) {
    d.insert(d.end(), {0x75, 0x08});  // Report Size (8)
    // Report Count uses the one-byte form below 256 and the two-byte little-endian form otherwise,
    // so 64 gives 0x95 0x40 and 300 gives 0x96 0x2C 0x01.
    if (count < 0x100)
        d.insert(d.end(), {0x95, static_cast<uint8_t>(count)});
    else
        d.insert(d.end(), {0x96, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)});
    // Usage (1), then the main item passed in (Input 0x81, Output 0x91 or Feature 0xB1) with
    // Data,Var,Abs.
    d.insert(d.end(), {0x09, 0x01, mainItem, 0x02});  // Usage (1), Data,Var,Abs
}

// Strips the report id byte, so 65 gives 64. A length of 0 stays 0, and HidReportDescriptorFor
// then leaves that report out.
uint16_t Payload(uint16_t lengthWithId) {
    return lengthWithId > 0 ? static_cast<uint16_t>(lengthWithId - 1) : 0;
}

}  // namespace

std::vector<uint8_t> HidReportDescriptorFor(const HidCaps& caps) {
    std::vector<uint8_t> d;
    // Two-byte items are written low byte first, so usage page 0xFF00 becomes 06 00 FF.
    d.insert(d.end(), {0x06, static_cast<uint8_t>(caps.usagePage),
                       static_cast<uint8_t>(caps.usagePage >> 8)});  // Usage Page
    d.insert(d.end(), {0x0A, static_cast<uint8_t>(caps.usage),
                       static_cast<uint8_t>(caps.usage >> 8)});  // Usage
    d.insert(d.end(), {0xA1, 0x01});                             // Collection (Application)
    // The maximum uses the two-byte form 0x26 so that 255 is not read as the signed one-byte value
    // -1.
    d.insert(d.end(), {0x15, 0x00, 0x26, 0xFF, 0x00});           // Logical 0..255
    if (uint16_t n = Payload(caps.inputReportByteLength))
        AddReport(d, n, 0x81);
    if (uint16_t n = Payload(caps.outputReportByteLength))
        AddReport(d, n, 0x91);
    if (uint16_t n = Payload(caps.featureReportByteLength))
        AddReport(d, n, 0xB1);
    d.push_back(0xC0);  // End Collection
    return d;
}

HidGadgetFunction::HidGadgetFunction(IHidDevice& device)
    : device_(device),
      caps_(device.Caps()),
      descriptor_(HidReportDescriptorFor(caps_)),
      inputLength_(Payload(caps_.inputReportByteLength)) {}

bool HidGadgetFunction::TakesData(const SetupPacket& setup) const {
    // The low byte of wValue is the report id, which must be 0; the high byte is the report type.
    if (setup.requestType != kClassToDeviceInterface || setup.request != kSetReport ||
        (setup.value & 0xFF) != 0)
        return false;
    const uint8_t type = static_cast<uint8_t>(setup.value >> 8);
    if (type == kFeatureReport)
        // The bench takes a request of at least the 3-byte header.
        return setup.length >= 2 && setup.length <= Payload(caps_.featureReportByteLength);
    if (type == kOutputReport)
        return setup.length >= 1 && setup.length <= Payload(caps_.outputReportByteLength);
    return false;
}

ControlAnswer HidGadgetFunction::Gone(const std::string& why) {
    gone_ = true;
    why_ = why;
    transferMayBeOpen_ = false;
    // The default answer is Stall.
    return {};
}

ControlAnswer HidGadgetFunction::GetFeature(const SetupPacket& setup) {
    // The buffer includes the id byte at position 0, as the bench's reports do.
    std::vector<uint8_t> report(caps_.featureReportByteLength, 0);
    std::string why;
    // A report shorter than 2 bytes would carry no data, so it is treated like a device failure.
    if (report.size() < 2 || device_.GetFeature(report.data(), report.size(), &why) < 0)
        return Gone(why);
    ControlAnswer answer;
    answer.kind = ControlAnswer::Kind::Data;
    // The id byte is dropped, so 65 bytes give 64 on the wire, cut further to wLength.
    answer.data.assign(report.begin() + 1, report.end());
    if (answer.data.size() > setup.length)
        answer.data.resize(setup.length);
    // Byte 2 of the report (byte 1 on the wire) is the response status. Only a non-busy answer
    // lets NextInputReport send the next data report; a busy poll makes the host ask again.
    answeredResponse_ = report.size() > 2 && report[2] != kHidStatusBusy;
    return answer;
}

ControlAnswer HidGadgetFunction::SetReport(const SetupPacket& setup, const uint8_t* data,
                                           size_t length) {
    // A data stage whose size differs from wLength is stalled without reaching the device.
    if (!TakesData(setup) || !data || length != setup.length)
        return {};
    // 64 wire bytes become a 65-byte bench report with id 0 at byte 0.
    std::vector<uint8_t> report(length + 1, 0);  // report id 0 in front
    std::copy(data, data + length, report.begin() + 1);
    std::string why;
    const bool feature = (setup.value >> 8) == kFeatureReport;
    const int n = feature ? device_.SetFeature(report.data(), report.size(), &why)
                          : device_.Write(report.data(), report.size(), 0, &why);
    if (n < 0)
        return Gone(why);
    // Only a feature request, a command, can open a transfer to the host; an output report does
    // not.
    if (feature)
        transferMayBeOpen_ = true;
    ControlAnswer answer;
    answer.kind = ControlAnswer::Kind::Done;
    return answer;
}

ControlAnswer HidGadgetFunction::Control(const SetupPacket& setup, const uint8_t* data,
                                         size_t length) {
    // Cleared on every request, so an input report follows only the very request that GetFeature
    // answered.
    answeredResponse_ = false;
    if (gone_)
        return {};
    if (setup.requestType == kStandardToHostInterface && setup.request == kGetDescriptor &&
        (setup.value >> 8) == kReportDescriptorType) {
        ControlAnswer answer;
        answer.kind = ControlAnswer::Kind::Data;
        // The descriptor is cut to wLength, since the host may ask for a prefix only.
        answer.data.assign(
            descriptor_.begin(),
            descriptor_.begin() + std::min<size_t>(descriptor_.size(), setup.length));
        return answer;
    }
    // Only GET_REPORT of feature report id 0 is served; any other id or type is stalled.
    if (setup.requestType == kClassToHostInterface && setup.request == kGetReport &&
        setup.value == (kFeatureReport << 8))
        return GetFeature(setup);
    if (setup.requestType == kClassToDeviceInterface && setup.request == kSetReport)
        return SetReport(setup, data, length);
    // SET_IDLE is accepted only without a data stage, and it changes nothing.
    if (setup.requestType == kClassToDeviceInterface && setup.request == kSetIdle &&
        setup.length == 0) {
        ControlAnswer answer;
        answer.kind = ControlAnswer::Kind::Done;
        return answer;
    }
    return {};
}

std::optional<std::vector<uint8_t>> HidGadgetFunction::NextInputReport() {
    if (gone_ || !answeredResponse_ || !transferMayBeOpen_)
        return std::nullopt;
    // Used up here, so each response releases at most one input report.
    answeredResponse_ = false;
    std::vector<uint8_t> report(caps_.inputReportByteLength, 0);
    std::string why;
    // Read's count includes the id byte, so 1 or less means no data bytes.
    const int n = report.size() < 2 ? 0 : device_.Read(report.data(), report.size(), 0, &why);
    if (n <= 1) {
        // Nothing (more) to send: a query, a write, or a transfer that ended
        // (or failed: the response then says so).
        transferMayBeOpen_ = false;
        // The reason from Read is kept, but the function is not marked gone.
        why_ = why;
        return std::nullopt;
    }
    // The report is cut to the bytes read, so a short last piece goes out shorter than
    // inputReportLength.
    return std::vector<uint8_t>(report.begin() + 1, report.begin() + n);
}

}  // namespace bw::sim
