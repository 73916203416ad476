#pragma once
// What the four Bank writer boards have in common: the vendor text, the
// sub-commands of CDB byte 1, the result codes of their replies, and the pure
// decoding of the replies (version, SPI flash identification). The command
// classes (CBankWriterM4Cmd, CBankWriterU812Cmd, CBankWriterU8EECmd,
// CBankWriterOTPCmd) sequence these over their own mass-storage channel.
// Pure functions; thread-safe.
#include <cstdint>
#include <string>

namespace bw {

struct BankWriterSub {
    static constexpr uint8_t Version = 0x22;         // short query 16: 06 22 v3 v2 v1 v0
    static constexpr uint8_t SpiFlash1Info = 0x23;   // short query 16
    static constexpr uint8_t SpiFlash2Info = 0x40;   // short query 16
    static constexpr uint8_t EraseSector4K = 0x28;   // short query 4, CDB 2..5 = address
    static constexpr uint8_t EraseSpiFlash1 = 0x27;  // direct read 16 at 0
    static constexpr uint8_t EraseSpiFlash2 = 0x41;  // direct read 16 at 0
    static constexpr uint8_t WriteSpiFlash1 = 0x32;  // bulk host to device
    static constexpr uint8_t ReadSpiFlash1 = 0x30;   // bulk device to host
    static constexpr uint8_t WriteSpiFlash2 = 0x43;  // bulk host to device
    static constexpr uint8_t ReadSpiFlash2 = 0x42;   // bulk device to host
    static constexpr uint8_t WriteFirmware = 0x36;   // one direct request, not chunked
    static constexpr uint8_t ReadFirmware = 0x37;    // bulk device to host
    static constexpr uint8_t ChipReset = 0x38;       // direct read 16 at 0
    static constexpr uint8_t SetVA = 0x3A;           // power switches: short query 16,
    static constexpr uint8_t SetVPPA = 0x3B;         // CDB byte 2 = 1 on / 0 off
    static constexpr uint8_t SetVDDA = 0x3C;
    static constexpr uint8_t SetVB = 0x3D;
    static constexpr uint8_t SetVPPB = 0x3E;
    static constexpr uint8_t SetVDDB = 0x3F;
};

// Every board reports this vendor text (compared as a case-insensitive prefix).
inline constexpr const char* kBankWriterVendor = "Korvane";

// Result codes of the class operations besides the transport's 1, 5, 7, 8.
inline constexpr int kBankEraseReplyWrong = 0x16;  // EraseSPIFlash4K: reply not 06 28 00
inline constexpr int kBankPowerReplyWrong = 2;     // power switch: reply byte 0 not 0x4A
inline constexpr uint8_t kBankPowerAck = 0x4A;

// The version of a 0x22 reply (16 bytes): bytes 2..5, most significant first.
uint32_t BankVersionOfReply(const uint8_t* reply);
// "%.2X.%.2X.%.2X.%.2X" of reply bytes 2..5.
std::string BankVersionTextOfReply(const uint8_t* reply);
// "%.2X.%.2X.%.2X.%.2X" of a 32-bit version, most significant byte first.
std::string BankVersionText(uint32_t version);

// Size in bytes that an SPI flash capacity byte stands for: 2 to the power
// of the byte. Exact as a double for every byte value (no overflow).
double SpiFlashCapacityBytes(uint8_t capacityByte);
// The identification text of a 0x23/0x40 reply (16 bytes): bytes 2..5 as
// "%.2X.%.2X.%.2X.%.2X", then ", %.2f MByte" of the size given by byte 4.
std::string SpiFlashInfoTextOfReply(const uint8_t* reply);

}  // namespace bw
