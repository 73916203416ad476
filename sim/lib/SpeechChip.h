#pragma once
// A simulated UZW speech chip on the chip board of the ICP dongle, reached
// through the dongle's relay commands on both transports:
//   0xEF two-wire frame (mass: CDB bytes 2..; HID: request bytes 8..) with
//        the chip's answer as the reply
//   0xB3 one-wire frame (mass: CDB byte 2 pull level, 3.. frame, reply C3 06;
//        HID: byte 8 level, 9.. frame)
//   0xB2 / 0xB7 two-wire / one-wire multiplay (code and count in the CDB or
//        request, the rest of the frame as data)
//   0xCB echo: the chip's answer to the last relayed command
//   0xB4 resource (D6 29) or user-space (DB 24) information, 12 bytes and a
//        check byte
//   0xB0 / 0xB1 write / read a 512-byte page, 0xB5 / 0xB6 a partial page
// The chip answers at the frame level: a frame whose bytes do not add up to
// 0xFF is refused (answer 0x00, never 0xA5). It keeps a status register that
// reads busy (0xC0) for `speech.busy` polls after every write and ready (0x40)
// otherwise, a resource flash ("resource", ISP address 0 = offset 0) with a
// resource table, and a user space ("userdata") at the ISP address just past
// the resource flash. Page writes replace whole pages; a partial write erases
// its page too, and only a page backed up first (0xD8) keeps the bytes outside
// the written range. Writes are taken only between a write start (0xD0) or
// partial start (0xD7) and the write end (0xD1). The checksum (0xD4) is the
// 16-bit sum of what was written since the last start; for a resource image
// (after 0xD0) it covers the image's length, the big-endian word at bytes
// 8..11 of its first page (the whole write when that word is 0 or all ones).
//
// Record keys: speech-chip=1, speech.busy=N, speech.res.INDEX=ADDR:SPACE
// (hexadecimal), speech.fault=busy,check,echo (stays busy / wrong status
// check byte / wrong echo), speech.log=the plain commands received, "; "
// between them ("PLAY 7F 01 00 7E", "1W SET_VOL E5"; the last kLogLimit).
//
// The session state (busy count, echo, backups, an open transfer) lives in
// the object, which the dongle's firmware owns for one open of the device.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Firmware.h"

namespace bw::sim {

class SpeechChip {
public:
    static constexpr uint32_t kPageSize = 512;
    static constexpr uint32_t kDefaultResourceSize = 0x40000;
    static constexpr uint32_t kDefaultUserSize = 0x1000;
    static constexpr uint32_t kDefaultBusyPolls = 1;
    static constexpr size_t kLogLimit = 200;
    static constexpr uint8_t kReady = 0x40;
    static constexpr uint8_t kBusy = 0xC0;
    static constexpr uint8_t kRefused = 0x00;

    // Adds the relay commands to the dongle's table.
    void Register(CommandTable& table);

    // The record keys of a new dongle with a chip: the chip, its busy count,
    // its memories and a default resource table (resources 1 and 2 share a
    // page).
    static void Describe(DeviceRecord& device);
    // The chip's command log, one entry per element.
    static std::vector<std::string> CommandLog(const DeviceRecord& device);
    // Sets or clears a chip fault ("busy", "check", "echo"; "" clears all).
    static bool SetFault(DeviceRecord& device, const std::string& fault);

private:
    struct Transfer {
        uint8_t command = 0;
        std::vector<uint8_t> header;  // the frame before the data (with check for HID writes)
        uint8_t check = 0;            // HID writes: request byte 8
        uint32_t start = 0;           // the transport's address of the first piece
        uint32_t expected = 0;
        std::vector<uint8_t> data;
    };

    bool Present(CommandContext& ctx) const;
    bool HasFault(CommandContext& ctx, const char* fault) const;
    void AfterWrite(CommandContext& ctx);
    void Log(CommandContext& ctx, const std::string& entry);
    // A two-wire frame: the chip's answer of `replyLength` bytes.
    std::vector<uint8_t> TwoWire(CommandContext& ctx, const uint8_t* area, size_t areaLength,
                                 uint32_t replyLength);
    std::vector<uint8_t> Isp(CommandContext& ctx, const std::vector<uint8_t>& frame);
    CommandStatus Resolve(CommandContext& ctx, uint32_t address, uint32_t length, MemoryFile** file,
                          uint32_t* offset) const;
    // A page (512 bytes at a page address) or partial write; the echo.
    uint8_t WritePage(CommandContext& ctx, uint32_t address, const uint8_t* data);
    uint8_t WritePartial(CommandContext& ctx, uint32_t address, const uint8_t* data, uint32_t size);
    void Count(uint32_t address, const uint8_t* data, uint32_t size);
    // The bytes of a page or partial read with their check byte; empty when refused.
    std::vector<uint8_t> ReadBack(CommandContext& ctx, const std::vector<uint8_t>& frame);
    std::vector<uint8_t> Information(CommandContext& ctx, uint8_t code, uint8_t check);
    CommandStatus FinishWrite(CommandContext& ctx, Transfer& t, const uint8_t* data,
                              uint32_t length, bool checkIncluded);
    void Multiplay(CommandContext& ctx, bool oneWire, uint8_t level, uint8_t code, uint8_t count,
                   const std::vector<uint8_t>& rest);

    uint8_t echo_ = kRefused;
    uint32_t busyLeft_ = 0;
    enum class Session { None, Resource, Partial } session_ = Session::None;
    std::map<uint32_t, std::array<uint8_t, kPageSize>> backups_;
    int resourceIndex_ = -1;
    uint8_t volume_ = 0;
    // The checksum of the running (or last) write.
    uint32_t sum_ = 0;
    bool imageStarted_ = false;
    uint32_t imageStart_ = 0;
    uint64_t imageEnd_ = 0;
    Transfer transfer_;
};

}  // namespace bw::sim
