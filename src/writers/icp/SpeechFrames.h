#pragma once
// The frames of the UZW speech chips' command protocol, as pure functions:
// the check byte, the two command tables, the multiplay length rules, and
// the ISP frames that the ICP dongle relays to the chip (inside a mass-storage
// CDB or a HID request). A frame is a command byte, its arguments and a check
// byte that makes all bytes add up to 0xFF; a reply that carries data ends
// with such a check byte over the data. Addresses are 24 bits and sizes 16
// bits, most significant byte first. No I/O, no state.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace bw::speech {

inline constexpr uint32_t kPageSize = 512;
inline constexpr uint8_t kAccepted = 0xA5;  // the chip's "command taken"

// ISP command codes inside the frames.
inline constexpr uint8_t kIspWriteStart = 0xD0;
inline constexpr uint8_t kIspWriteEnd = 0xD1;
inline constexpr uint8_t kIspWritePage = 0xD2;
inline constexpr uint8_t kIspReadPage = 0xD3;
inline constexpr uint8_t kIspChecksum = 0xD4;
inline constexpr uint8_t kIspResourceIndex = 0xD5;
inline constexpr uint8_t kIspResourceInfo = 0xD6;
inline constexpr uint8_t kIspPartialStart = 0xD7;
inline constexpr uint8_t kIspPartialBackup = 0xD8;
inline constexpr uint8_t kIspWritePartial = 0xD9;
inline constexpr uint8_t kIspReadPartial = 0xDA;
inline constexpr uint8_t kIspUserSpaceInfo = 0xDB;
inline constexpr uint8_t kReadStatus = 0x11;
inline constexpr uint8_t kMultiPlay = 0x7D;
inline constexpr uint8_t kMultiPlay2B = 0x7A;
inline constexpr uint8_t kOneWireMultiPlay = 0xF1;

// Dongle sub-commands (mass storage) and HID commands: the same values.
inline constexpr uint8_t kDongleWritePage = 0xB0;
inline constexpr uint8_t kDongleReadPage = 0xB1;
inline constexpr uint8_t kDongleMultiplay = 0xB2;
inline constexpr uint8_t kDongleOneWire = 0xB3;
inline constexpr uint8_t kDongleInformation = 0xB4;
inline constexpr uint8_t kDongleWritePartial = 0xB5;
inline constexpr uint8_t kDongleReadPartial = 0xB6;
inline constexpr uint8_t kDongleOneWireMultiplay = 0xB7;
inline constexpr uint8_t kDongleEcho = 0xCB;
inline constexpr uint8_t kDongleTwoWire = 0xEF;

// The one-wire command's acknowledgement over mass storage.
inline constexpr std::array<uint8_t, 2> kOneWireAck{0xC3, 0x06};

// NOT of the 8-bit sum: the byte that makes the whole add up to 0xFF.
uint8_t CheckByte(std::span<const uint8_t> bytes);
// The same over two spans (a frame header and its data).
uint8_t CheckByte(std::span<const uint8_t> head, std::span<const uint8_t> data);
// All bytes (the last one the check byte) add up to 0xFF. False when empty.
bool FrameValid(std::span<const uint8_t> frame);
// `body` followed by its check byte.
std::vector<uint8_t> Framed(std::vector<uint8_t> body);
// 16-bit sum of the bytes (the check value of the update files).
uint16_t Sum16(std::span<const uint8_t> bytes);

struct TwoWireCommand {
    const char* name;
    uint8_t code;
    uint8_t sendLength;  // shortest form for the two multiplay rows
    uint8_t replyLength;
    bool dataReply;
};
std::span<const TwoWireCommand> TwoWireCommands();
const TwoWireCommand* FindTwoWireCommand(uint8_t code);

struct OneWireCommand {
    const char* name;
    uint8_t code;
    uint8_t arguments;
    bool range;
    uint8_t last;
};
std::span<const OneWireCommand> OneWireCommands();
// First row in table order whose code equals `code` or whose range holds it.
const OneWireCommand* FindOneWireCommand(uint8_t code);

enum class MultiplayCheck {
    Ok,
    TooShort,         // fewer than 4 bytes
    CountMismatch,    // MULTI_PLAY: count != length - 3
    CountMismatch2B,  // MULTI_PLAY_2B: length != 2 x count + 3
    NotMultiplay,     // another command byte
};
MultiplayCheck CheckMultiplay(std::span<const uint8_t> frame);
// The text of a refused multiplay frame (console text of the command layer).
std::string MultiplayRefusal(MultiplayCheck check, std::span<const uint8_t> frame);

// ---- ISP frames (with their check bytes) ----
std::vector<uint8_t> IspCodeFrame(uint8_t code);  // D1 2E, D4 2B, D7 28, 11 EE
std::vector<uint8_t> IspWriteStartFrame(uint32_t valueA, uint32_t valueB);
std::vector<uint8_t> IspResourceIndexFrame(uint16_t index);
std::vector<uint8_t> IspPartialBackupFrame(uint32_t address);
// Command byte and 24-bit address (no check byte: the page commands carry
// it after the data or after the frame).
std::array<uint8_t, 4> PageHeader(uint8_t code, uint32_t address);
// Command byte, 24-bit address and 16-bit size (no check byte).
std::array<uint8_t, 6> PartialHeader(uint8_t code, uint32_t address, uint16_t size);

// ---- the dongle's mass-storage CDBs (16 bytes) ----
std::array<uint8_t, 16> WritePageCdb(uint32_t address);
std::array<uint8_t, 16> ReadPageCdb(uint32_t address);
std::array<uint8_t, 16> WritePartialCdb(uint32_t address, uint16_t size);
std::array<uint8_t, 16> ReadPartialCdb(uint32_t address, uint16_t size);
// The data of a page or partial write: the bytes, then the check byte over
// header and bytes.
std::vector<uint8_t> WriteData(std::span<const uint8_t> header, std::span<const uint8_t> bytes);

// ---- the dongle's HID requests ----
// Set bytes 3..15 of a request report whose bytes 0..2 (report id, 0x5C,
// command) the exchange has written: byte 3 = 0x50 for the reads, bytes 4..7
// the data length (least significant first), byte 8 the check byte over frame
// and data for the writes, the chip frame from byte 9 (a read's own check
// byte follows its frame). `data` is what a write sends.
void HidWritePageRequest(uint8_t* request, uint32_t address, std::span<const uint8_t> data);
void HidReadPageRequest(uint8_t* request, uint32_t address);
void HidPartialRequest(uint8_t* request, uint32_t address, std::span<const uint8_t> data);
void HidReadPartialRequest(uint8_t* request, uint32_t address, uint16_t size);

}  // namespace bw::speech
