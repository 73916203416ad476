/*
 * Builds the byte blocks a FunctionFS function writes to ep0 and splits ep0 reads into events.
 * Put16 and Put32 append little-endian words, Interface and Endpoint append the standard 9- and
 * 7-byte descriptors, and Block puts the format-2 header in front of one descriptor list per
 * speed, then patches the total length. Each public builder makes its per-speed list with a
 * lambda, so the full- and high-speed lists differ only in packet size or polling interval.
 */
#include "UsbFunctionDescriptors.h"

#include "platform/ByteOrder.h"

namespace bw::sim {
namespace {

// FunctionFS header values: the descriptors and strings magics, and the flags saying that a
// full-speed and a high-speed list follow.
constexpr uint32_t kDescriptorsMagicV2 = 3;
constexpr uint32_t kStringsMagic = 2;
constexpr uint32_t kHasFullSpeed = 1;
constexpr uint32_t kHasHighSpeed = 2;
constexpr uint16_t kLanguageUsEnglish = 0x0409;

constexpr uint8_t kInterfaceDescriptor = 4;
constexpr uint8_t kEndpointDescriptor = 5;
constexpr uint8_t kHidDescriptor = 0x21;
constexpr uint8_t kReportDescriptor = 0x22;
constexpr uint8_t kBulk = 2;
constexpr uint8_t kInterrupt = 3;

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    uint8_t b[2];
    StoreLE16(b, v);
    out.insert(out.end(), b, b + 2);
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t b[4];
    StoreLE32(b, v);
    out.insert(out.end(), b, b + 4);
}

void Interface(std::vector<uint8_t>& out, uint8_t endpoints, uint8_t cls, uint8_t subclass,
               uint8_t protocol) {
    // Fields in order: length 9, type, interface number 0, alternate setting 0, endpoint count,
    // class, subclass, protocol, and string index 1, the one string FunctionStrings supplies.
    out.insert(out.end(), {9, kInterfaceDescriptor, 0, 0, endpoints, cls, subclass, protocol, 1});
}

void Endpoint(std::vector<uint8_t>& out, uint8_t address, uint8_t attributes, uint16_t packet,
              uint8_t interval) {
    // Length 7, type, address and attributes, then the two-byte maximum packet size and the
    // polling interval (0 for bulk).
    out.insert(out.end(), {7, kEndpointDescriptor, address, attributes});
    Put16(out, packet);
    out.push_back(interval);
}

// Header (magic, length, flags, counts) in front of the full- and high-speed
// descriptor lists; the length covers the whole block.
std::vector<uint8_t> Block(const std::vector<uint8_t>& fullSpeed, const std::vector<uint8_t>& high,
                           uint32_t count) {
    std::vector<uint8_t> out;
    Put32(out, kDescriptorsMagicV2);
    Put32(out, 0);  // length, below
    Put32(out, kHasFullSpeed | kHasHighSpeed);
    Put32(out, count);
    Put32(out, count);
    out.insert(out.end(), fullSpeed.begin(), fullSpeed.end());
    out.insert(out.end(), high.begin(), high.end());
    // The header is five words (20 bytes), so two 23-byte bulk-only lists give a length of 20 + 23
    // + 23 = 66.
    StoreLE32(&out[4], static_cast<uint32_t>(out.size()));
    return out;
}

}  // namespace

std::vector<uint8_t> BulkOnlyDescriptors() {
    auto speed = [](uint16_t packet) {
        std::vector<uint8_t> d;
        Interface(d, 2, 0x08, 0x06, 0x50);
        Endpoint(d, kBulkInEndpoint, kBulk, packet, 0);
        Endpoint(d, kBulkOutEndpoint, kBulk, packet, 0);
        return d;
    };
    // Three descriptors per speed: the interface and its two endpoints.
    return Block(speed(kFullSpeedBulkPacket), speed(kHighSpeedBulkPacket), 3);
}

std::vector<uint8_t> HidDescriptors(uint16_t reportDescriptorLength, uint16_t inputReportLength) {
    auto speed = [&](uint8_t interval) {
        std::vector<uint8_t> d;
        Interface(d, 1, 0x03, 0, 0);
        // The 9-byte class descriptor: length, type, HID version, country 0, a count of one class
        // descriptor, its report type and the report descriptor's length.
        d.insert(d.end(), {9, kHidDescriptor});
        Put16(d, 0x0111);  // HID 1.11
        d.insert(d.end(), {0, 1, kReportDescriptor});
        Put16(d, reportDescriptorLength);
        // The maximum packet size is the input report length, so each report goes out as one
        // packet.
        Endpoint(d, kInterruptInEndpoint, kInterrupt, inputReportLength, interval);
        return d;
    };
    // 1 ms at either speed (high speed counts 2^(n-1) microframes).
    return Block(speed(1), speed(4), 3);
}

std::vector<uint8_t> FunctionStrings(const std::string& interfaceName) {
    std::vector<uint8_t> out;
    Put32(out, kStringsMagic);
    Put32(out, 0);  // length, below
    Put32(out, 1);  // strings per language
    Put32(out, 1);  // languages
    Put16(out, kLanguageUsEnglish);
    out.insert(out.end(), interfaceName.begin(), interfaceName.end());
    out.push_back(0);
    // Four header words, the language code, the name and its NUL: a 4-character name gives 16 + 2
    // + 4 + 1 = 23.
    StoreLE32(&out[4], static_cast<uint32_t>(out.size()));
    return out;
}

std::vector<FunctionEventRecord> ParseFunctionEvents(const uint8_t* data, size_t length) {
    std::vector<FunctionEventRecord> events;
    // Byte 8 holds the type and bytes 0 to 7 the setup packet; bytes 9 to 11 are not read. With
    // length 25, events start at 0 and 12 and the last byte is dropped; null data gives no events.
    for (size_t at = 0; data && at + kFunctionEventSize <= length; at += kFunctionEventSize) {
        const uint8_t* e = data + at;
        const uint8_t type = e[8];
        // An unknown type skips only that event; the events after it are still read.
        if (type > static_cast<uint8_t>(FunctionEvent::Resume))
            continue;
        FunctionEventRecord record;
        record.type = static_cast<FunctionEvent>(type);
        record.setup.requestType = e[0];
        record.setup.request = e[1];
        record.setup.value = LoadLE16(e + 2);
        record.setup.index = LoadLE16(e + 4);
        record.setup.length = LoadLE16(e + 6);
        events.push_back(record);
    }
    return events;
}

const char* FunctionEventName(FunctionEvent type) {
    switch (type) {
        case FunctionEvent::Bind:
            return "BIND";
        case FunctionEvent::Unbind:
            return "UNBIND";
        case FunctionEvent::Enable:
            return "ENABLE";
        case FunctionEvent::Disable:
            return "DISABLE";
        case FunctionEvent::Setup:
            return "SETUP";
        case FunctionEvent::Suspend:
            return "SUSPEND";
        case FunctionEvent::Resume:
            return "RESUME";
    }
    // Reached for a value outside the enumerators.
    return "?";
}

}  // namespace bw::sim
