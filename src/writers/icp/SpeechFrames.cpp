/*
 * Builds and checks the byte frames sent to the chip, in which most frames end in a check byte:
 * the one's complement of the byte sum. Two lookup tables map command codes to rows, and
 * CheckMultiplay validates variable-length play lists. Page and partial headers carry a 24-bit
 * big-endian address. They are placed either in a 16-byte mass-storage CDB or in a HID request
 * buffer. Read requests carry the header's check byte next to it, while write requests carry a
 * check over header plus data (in the data for the CDB form, in byte 8 for HID).
 */
#include "writers/icp/SpeechFrames.h"

#include <algorithm>
#include <cstring>

#include "log/StrFormat.h"
#include "platform/ByteOrder.h"

namespace bw::speech {

namespace {

constexpr TwoWireCommand kTwoWire[] = {
    {"PLAY", 0x7F, 4, 1, false},
    {"PAUSE", 0x78, 2, 1, false},
    {"RESUME", 0x79, 2, 1, false},
    {"READ_ID", 0x10, 2, 5, true},
    {"READ_STATUS", 0x11, 2, 2, true},
    {"DO_LVD", 0x12, 2, 1, false},
    {"GET_LVD", 0x13, 2, 2, true},
    {"CHECKSUM_RIGHT", 0x14, 2, 2, true},
    {"GET_CHECKSUM", 0x15, 2, 3, true},
    {"DO_CHECKSUM", 0x16, 2, 1, false},
    {"GET_FW_VERSION", 0x17, 2, 4, true},
    {"REPEAT", 0x7C, 3, 1, false},
    {"STOP_REPEAT", 0x7B, 2, 1, false},
    {"MULTI_PLAY", 0x7D, 4, 1, false},
    {"MULTI_PLAY_2B", 0x7A, 5, 1, false},
    {"PLAY_SLEEP", 0x7E, 4, 1, false},
    {"STOP", 0x80, 2, 1, false},
    {"RESET", 0x81, 2, 1, false},
    {"PWR_DOWN", 0x82, 2, 1, false},
    {"AUTO_SLEEP_EN", 0x83, 2, 1, false},
    {"AUTO_SLEEP_DIS", 0x84, 2, 1, false},
    {"IO_CONFIG", 0x88, 3, 1, false},
    {"IO_TYPE", 0x89, 2, 2, true},
    {"SET_OUT", 0x8A, 3, 1, false},
    {"GET_INOUT", 0x8B, 2, 2, true},
    {"BZPIN_EN", 0x8E, 2, 1, false},
    {"BZPIN_DIS", 0x8F, 2, 1, false},
    {"SET_VOL", 0xF0, 3, 1, false},
    {"GET_VOL", 0xF1, 2, 2, true},
    {"CHECK_INDEX_RCOUNT", 0x76, 4, 1, false},
    {"GET_INDEX_RCOUNT", 0x77, 2, 2, true},
};

constexpr OneWireCommand kOneWire[] = {
    {"PLAY", 0x01, 1, true, 0xDF},         {"SET_VOL", 0xE0, 1, true, 0xEF},
    {"PLAY_INDEX", 0xF0, 2, false, 0},     {"MULTI_PLAY", 0xF1, 12, false, 0},
    {"REPEAT", 0xF2, 2, false, 0},         {"STOP_REPEAT", 0xF3, 1, false, 0},
    {"STOP", 0xF5, 1, false, 0},           {"RESET", 0xF6, 1, false, 0},
    {"PWR_DOWN", 0xF7, 1, false, 0},       {"AUTO_SLEEP_EN", 0xF8, 1, false, 0},
    {"AUTO_SLEEP_DIS", 0xF9, 1, false, 0},
};

// Only the low 24 bits are kept, most significant first: 0x12345678 gives 34 56 78.
void PutAddress24(uint8_t* p, uint32_t address) {
    p[0] = static_cast<uint8_t>(address >> 16);
    p[1] = static_cast<uint8_t>(address >> 8);
    p[2] = static_cast<uint8_t>(address);
}

// Byte 0 is fixed, byte 1 is the dongle sub-command, and up to 14 frame bytes follow; unused bytes
// stay zero.
std::array<uint8_t, 16> Cdb(uint8_t sub, std::span<const uint8_t> frame) {
    std::array<uint8_t, 16> cdb{};
    cdb[0] = 0x06;
    cdb[1] = sub;
    std::copy_n(frame.begin(), std::min<size_t>(frame.size(), 14), cdb.begin() + 2);
    return cdb;
}

}  // namespace

uint8_t CheckByte(std::span<const uint8_t> bytes) {
    return CheckByte(bytes, {});
}

// The sum wraps at 8 bits and is then inverted: bytes 01 02 sum to 03, giving check byte FC.
uint8_t CheckByte(std::span<const uint8_t> head, std::span<const uint8_t> data) {
    uint8_t sum = 0;
    for (uint8_t b : head)
        sum = static_cast<uint8_t>(sum + b);
    for (uint8_t b : data)
        sum = static_cast<uint8_t>(sum + b);
    return static_cast<uint8_t>(~sum);
}

bool FrameValid(std::span<const uint8_t> frame) {
    // An empty frame has no check byte; a one-byte frame is valid only as FF, the check of
    // nothing.
    if (frame.empty())
        return false;
    return CheckByte(frame.first(frame.size() - 1)) == frame.back();
}

std::vector<uint8_t> Framed(std::vector<uint8_t> body) {
    body.push_back(CheckByte(body));
    return body;
}

// The sum wraps at 16 bits: 300 bytes of FF sum to 76500, which is returned as 10964.
uint16_t Sum16(std::span<const uint8_t> bytes) {
    uint32_t sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return static_cast<uint16_t>(sum);
}

std::span<const TwoWireCommand> TwoWireCommands() {
    return kTwoWire;
}

const TwoWireCommand* FindTwoWireCommand(uint8_t code) {
    // Linear search, so the first row with the code wins; an unknown code gives nullptr.
    for (const auto& row : kTwoWire)
        if (row.code == code)
            return &row;
    return nullptr;
}

std::span<const OneWireCommand> OneWireCommands() {
    return kOneWire;
}

const OneWireCommand* FindOneWireCommand(uint8_t code) {
    for (const auto& row : kOneWire)
        if (row.code == code || (row.range && code >= row.code && code <= row.last))
            return &row;
    return nullptr;
}

MultiplayCheck CheckMultiplay(std::span<const uint8_t> frame) {
    if (frame.size() < 4)
        return MultiplayCheck::TooShort;
    const size_t count = frame[1];
    // A one-byte-index frame is command, count, count indices and the check byte, so count 3 needs
    // 6 bytes.
    if (frame[0] == kMultiPlay)
        return count == frame.size() - 3 ? MultiplayCheck::Ok : MultiplayCheck::CountMismatch;
    // Two-byte indices double the list: count 3 needs 2*3 + 3 = 9 bytes.
    if (frame[0] == kMultiPlay2B)
        return frame.size() == 2 * count + 3 ? MultiplayCheck::Ok : MultiplayCheck::CountMismatch2B;
    return MultiplayCheck::NotMultiplay;
}

std::string MultiplayRefusal(MultiplayCheck check, std::span<const uint8_t> frame) {
    // The count is read only when byte 1 exists, so a short frame reports 0 instead of reading
    // past the end.
    const int count = frame.size() > 1 ? frame[1] : 0;
    const int length = static_cast<int>(frame.size());
    switch (check) {
        case MultiplayCheck::Ok:
            return {};
        case MultiplayCheck::CountMismatch:
            return StrFormat(
                "Run UZW ISP multiplay fail, parameter is valid. Number:%d, Multiply Index "
                "count:%d",
                count, length - 3);
        case MultiplayCheck::CountMismatch2B:
            return StrFormat(
                "Run UZW ISP multiplay 2 Byte fail, parameter is valid. Number:%d, Multiply Index "
                "count:%d",
                count, (length - 3) / 2);
        case MultiplayCheck::TooShort:
        case MultiplayCheck::NotMultiplay:
            break;
    }
    // Too short and non-multiplay frames share one message naming the first byte, or 0 for an
    // empty frame.
    return StrFormat("Run UZW ISP multiplay fail, parameter is valid. Command:%X",
                     frame.empty() ? 0 : frame[0]);
}

std::vector<uint8_t> IspCodeFrame(uint8_t code) {
    return Framed({code});
}

std::vector<uint8_t> IspWriteStartFrame(uint32_t valueA, uint32_t valueB) {
    // Seven body bytes are used: the code, the upper 16 bits of valueB, then valueA, both
    // big-endian. Framing makes it 8 bytes.
    std::vector<uint8_t> f(7);
    f[0] = kIspWriteStart;
    StoreBE16(&f[1], static_cast<uint16_t>(valueB >> 16));
    StoreBE32(&f[3], valueA);
    return Framed(std::move(f));
}

std::vector<uint8_t> IspResourceIndexFrame(uint16_t index) {
    std::vector<uint8_t> f(3);
    f[0] = kIspResourceIndex;
    StoreBE16(&f[1], index);
    return Framed(std::move(f));
}

std::vector<uint8_t> IspPartialBackupFrame(uint32_t address) {
    std::vector<uint8_t> f(4);
    f[0] = kIspPartialBackup;
    PutAddress24(&f[1], address);
    return Framed(std::move(f));
}

std::array<uint8_t, 4> PageHeader(uint8_t code, uint32_t address) {
    // Brace initialisation puts the code in byte 0 and zeroes the rest before the address is
    // stored.
    std::array<uint8_t, 4> h{code};
    PutAddress24(&h[1], address);
    return h;
}

std::array<uint8_t, 6> PartialHeader(uint8_t code, uint32_t address, uint16_t size) {
    std::array<uint8_t, 6> h{code};
    PutAddress24(&h[1], address);
    StoreBE16(&h[4], size);
    return h;
}

std::array<uint8_t, 16> WritePageCdb(uint32_t address) {
    return Cdb(kDongleWritePage, PageHeader(kIspWritePage, address));
}

std::array<uint8_t, 16> ReadPageCdb(uint32_t address) {
    auto h = PageHeader(kIspReadPage, address);
    auto cdb = Cdb(kDongleReadPage, h);
    // Read CDBs append the header's check byte right after it, at index 6 here and at index 8 for
    // the six-byte partial header.
    cdb[2 + h.size()] = CheckByte(h);
    return cdb;
}

// Write CDBs carry no check byte; it covers the data too and travels at the end of WriteData's
// output.
std::array<uint8_t, 16> WritePartialCdb(uint32_t address, uint16_t size) {
    return Cdb(kDongleWritePartial, PartialHeader(kIspWritePartial, address, size));
}

std::array<uint8_t, 16> ReadPartialCdb(uint32_t address, uint16_t size) {
    auto h = PartialHeader(kIspReadPartial, address, size);
    auto cdb = Cdb(kDongleReadPartial, h);
    cdb[2 + h.size()] = CheckByte(h);
    return cdb;
}

// The check byte sums the header as well as the data, so it must be built from the same header
// sent in the CDB.
std::vector<uint8_t> WriteData(std::span<const uint8_t> header, std::span<const uint8_t> bytes) {
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    data.push_back(CheckByte(header, bytes));
    return data;
}

namespace {
// Sets byte 3 (0x50 for reads), the little-endian length in bytes 4..7 and the header from byte 9,
// leaving bytes 0..2 as they are.
void PutHidFrame(uint8_t* request, std::span<const uint8_t> header, uint32_t length, bool read) {
    request[3] = read ? 0x50 : 0x00;
    StoreLE32(request + 4, length);
    std::memcpy(request + 9, header.data(), header.size());
    if (read)
        request[9 + header.size()] = CheckByte(header);
}
}  // namespace

void HidWritePageRequest(uint8_t* request, uint32_t address, std::span<const uint8_t> data) {
    auto h = PageHeader(kIspWritePage, address);
    PutHidFrame(request, h, static_cast<uint32_t>(data.size()), false);
    // Byte 8 carries the check over header and data, which PutHidFrame leaves to the caller for
    // writes.
    request[8] = CheckByte(h, data);
}

void HidReadPageRequest(uint8_t* request, uint32_t address) {
    // A page read always asks for kPageSize bytes, whatever the caller will use.
    PutHidFrame(request, PageHeader(kIspReadPage, address), kPageSize, true);
}

void HidPartialRequest(uint8_t* request, uint32_t address, std::span<const uint8_t> data) {
    // The size field is 16 bits, so a data span longer than 65535 bytes is truncated in the header
    // but not in the length field.
    auto h = PartialHeader(kIspWritePartial, address, static_cast<uint16_t>(data.size()));
    PutHidFrame(request, h, static_cast<uint32_t>(data.size()), false);
    request[8] = CheckByte(h, data);
}

void HidReadPartialRequest(uint8_t* request, uint32_t address, uint16_t size) {
    PutHidFrame(request, PartialHeader(kIspReadPartial, address, size), size, true);
}

}  // namespace bw::speech
