#pragma once
// CU812OnlineICPCmd: the online ICP commands of the ICP dongle and its chip
// board. The PC drives every step: chip identity, whole-chip erase, memory
// writes and reads over the chip's address space (flash from 0, the
// configuration words at 0x200000), the dongle's firmware and a status
// query. Every operation dispatches on the transport chosen by OpenDevice
// (mass storage first, HID otherwise); with no device open (mode 0) the
// operations return 0 without any I/O.
//
// Error contract (result codes, 1 = success):
//   0                  no device open (mode 0)
//   5, 7, 8            mass-storage transport codes (logged by the channel)
//   0x2A, 0x2C, 0x32,  HID: request not sent, response mismatch or busy,
//   0x33, 0x2F         input report failed, output report failed, erase
//                      request not sent
// WriteMemory, ReadMemory and QueryStatus return only 1 or 0. The reason of
// a failure is in lastText() (the HID texts "Please check to open the
// device", "Chip is busy", "Header check fail, [1]:0x%X", "Header check
// fail, [2]:0x%X", "WriteFile Size is 0", "ReadFile Size is 0", "WriteFile
// Timeout", or the system's text). Nothing throws.
//
// Threads: one worker thread at a time per object; no locks.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "log/Prompt.h"
#include "transport/DeviceBuses.h"
#include "writers/icp/IcpDongleLink.h"
#include "writers/icp/IcpPageAccessor.h"

namespace bw {

class CU812OnlineICPCmd {
public:
    // Chip address space of the board.
    static constexpr uint32_t kConfigAddress = 0x200000;

    // Mass-storage sub-commands and HID command codes (the same values).
    static constexpr uint8_t kCmdFirmwareVersion = 0xAA;
    static constexpr uint8_t kCmdWriteFirmware = 0xE0;
    static constexpr uint8_t kCmdReadFirmware = 0xE1;
    static constexpr uint8_t kCmdFinishFirmware = 0xE2;
    static constexpr uint8_t kCmdCid = 0xE4;
    static constexpr uint8_t kCmdPdid = 0xE5;
    static constexpr uint8_t kCmdWriteMemory = 0xE6;
    static constexpr uint8_t kCmdReadMemory = 0xE7;
    static constexpr uint8_t kCmdQueryStatus = 0xE8;
    static constexpr uint8_t kCmdEraseChip = 0xE9;

    static constexpr uint32_t kEraseRequestNotSent = 0x2F;

    // buses: the device seams; consoleMode/consoleText: the protocol lines of
    // OpenDevice; diagIniPath: the diagnostics file (Diag/mUsbIce.ini) whose
    // [U812] UsbHIDFwPath names the firmware file, resolved against
    // stationFolder when relative; prompt: where the page accessor's
    // read-back message goes (may be null).
    CU812OnlineICPCmd(DeviceBuses buses, bool consoleMode, ConsoleTextFn consoleText,
                      std::string diagIniPath, std::string stationFolder,
                      I_Prompt* prompt = nullptr);
    virtual ~CU812OnlineICPCmd();
    CU812OnlineICPCmd(const CU812OnlineICPCmd&) = delete;
    CU812OnlineICPCmd& operator=(const CU812OnlineICPCmd&) = delete;

    // 1 when the dongle was found (drive preferred, else HID), else 0.
    // waitWhileBusy false: a dongle another run holds is given up at once.
    uint32_t OpenDevice(bool waitWhileBusy = true);
    // Closes whatever is open; always 1.
    uint32_t CloseDevice();
    // 0 none, 1 mass storage, 2 HID.
    uint32_t transportMode() const { return link_.mode(); }
    // The last OpenDevice failed because another run holds the dongle (it
    // waited for it as long as a run waits for its page's lock).
    bool deviceBusy() const { return link_.busy(); }
    // After a failed OpenDevice: what was looked for and seen.
    std::string notFoundText() const { return link_.NotFoundText(); }

    // Version = reply bytes 0..3, most significant first. On 1, text is the
    // version as "%.2X.%.2X.%.2X.%.2X"; otherwise the failure reason.
    uint32_t GetFirmwareVersion(std::string& text, uint32_t& version);
    // CID = reply byte 0 + 256 x reply byte 1.
    uint32_t GetCID(uint32_t& cid);
    // PDID = reply bytes 0..3, least significant first (0xFFFFFFFF when the
    // chip is locked).
    uint32_t GetPDID(uint32_t& pdid);
    // Erases the whole chip (flash and configuration words). HID: 0x2F when
    // the request cannot be sent, 0x2C when the answer is wrong or stays busy.
    uint32_t EraseWholeChip();

    // Reads the firmware file named by the diagnostics INI and finds its
    // marker. 1 with offset (first byte after the marker) and version; 0 when
    // the file is not named, missing, unreadable or has no marker. The file's
    // bytes stay available in firmwareFile() until the next call.
    uint32_t LoadFirmwareFile(uint32_t& offset, uint32_t& version);
    const std::vector<uint8_t>& firmwareFile() const { return firmwareFile_; }
    // The dongle's firmware store, from address 0.
    uint32_t WriteFirmware(const uint8_t* buffer, uint32_t length);
    uint32_t ReadFirmware(uint8_t* buffer, uint32_t length);
    uint32_t FinishFirmwareUpdate();

    // The chip's address space. 1 or 0.
    uint32_t WriteMemory(const uint8_t* buffer, uint32_t length, uint32_t address);
    uint32_t ReadMemory(uint8_t* buffer, uint32_t length, uint32_t address);
    // Status query with a 32-bit argument (mass: CDB bytes 2..5; HID: request
    // bytes 8..11, least significant first). 1 or 0; the two reply bytes are
    // in lastReply().
    uint32_t QueryStatus(uint32_t argument);

    // Bound at construction to WriteMemory, ReadMemory and QueryStatus, for
    // the workflows that move memory without knowing the transport.
    std::function<uint32_t(const uint8_t*, uint32_t, uint32_t)> m_WriteMemory;
    std::function<uint32_t(uint8_t*, uint32_t, uint32_t)> m_ReadMemory;
    std::function<uint32_t(uint32_t)> m_QueryStatus;

    // Block access through 4-byte pages (CIcpPageAccessor): neighbouring
    // bytes of an unaligned start or end are kept. 1 or 0.
    uint32_t DownloadICP(const uint8_t* buffer, uint32_t address, uint32_t n);
    uint32_t UploadICP(uint8_t* buffer, uint32_t n, uint32_t address);
    CIcpPageAccessor& pageAccessor() { return pages_; }

    // ---- UZW speech chips, relayed by the dongle (both transports) ----
    // Speech-chip result codes beside the transport ones.
    static constexpr uint32_t kSpeechEchoWrong = 0x1A;      // one-wire acknowledgement wrong
    static constexpr uint32_t kSpeechNotAccepted = 0x1B;    // answered other than 0xA5
    static constexpr uint32_t kSpeechReadParameter = 0x1D;  // read page/partial refused
    static constexpr uint32_t kSpeechStatusCheck = 0x1E;    // status check byte wrong
    static constexpr uint32_t kSpeechBusy = 0x1F;           // status FF FF
    static constexpr uint32_t kSpeechNotReady = 0x20;       // wait-not-busy ran out
    static constexpr uint32_t kSpeechDataCheck = 0x21;      // read data check byte wrong
    static constexpr uint32_t kSpeechChecksum = 0x22;       // checksum invalid or different
    static constexpr uint32_t kSpeechInformation = 0x24;    // resource information failed
    static constexpr uint32_t kSpeechEchoQuery = 0x29;      // echo query failed
    static constexpr uint32_t kSpeechUserSpace = 0x2E;      // user-space information failed
    // Status polls after the first one before ISPWaitNotBusy gives up.
    static constexpr uint32_t kNotBusyPolls = 40;
    static constexpr uint32_t kNotBusyPauseMs = 50;

    // Where a resource or the user space lives in the chip (bytes, ISP
    // address, then three 16-bit values: for a resource the data bytes of its
    // first page, its count of whole pages and the data bytes of its last).
    struct SpeechArea {
        uint32_t space = 0;
        uint32_t address = 0;
        uint16_t firstPageBytes = 0;
        uint16_t pageCount = 0;
        uint16_t lastPageBytes = 0;
    };

    // A command frame (1..14 bytes) on the two-wire interface; `reply`
    // receives `replyLength` (1..16) bytes of the chip's answer.
    uint32_t RunUZWCmdTwoWire(const uint8_t* frame, uint32_t length, uint8_t* reply,
                              uint32_t replyLength);
    // A frame (1..13 bytes) on the one-wire interface with the pull level
    // (1 high, 0 low). Mass storage: 1 only when the dongle acknowledged C3 06
    // (else 0x1A); HID: 1, 0x2A, 0x2C.
    uint32_t RunUZWCmdOneWire(uint8_t pullLevel, const uint8_t* frame, uint32_t length);
    // MULTI_PLAY / MULTI_PLAY_2B on the two wires (5 when the frame breaks
    // the length rules, with the text), then the chip's echo: 1 for 0xA5.
    uint32_t RunUZWCmdMultiplay(const uint8_t* frame, uint32_t length);
    // The one-wire MULTI_PLAY (first byte 0xF1, at least 3 bytes, else 5).
    uint32_t RunUZWCmdOneWireMultiplay(uint8_t pullLevel, const uint8_t* frame, uint32_t length);
    // The chip's answer to the last command relayed (0xA5 taken). 1 or 0x29.
    uint32_t ReadSpeechEcho(uint8_t& answer);

    uint32_t ISPWriteStart(uint32_t valueA, uint32_t valueB);
    uint32_t ISPWriteEnd();
    uint32_t ISPReadStatus(uint8_t& status);
    // 1 once the status reads ready (bit 6 set, bit 7 clear); 0 when it
    // stayed busy for kNotBusyPolls more reads or a read failed otherwise.
    uint32_t ISPWaitNotBusy();
    // ISPWaitNotBusy without status messages; always 1.
    uint32_t ISPWakeUp();
    uint32_t ISPChecksum(uint8_t checksumHigh, uint8_t checksumLow);
    uint32_t ISPReadResourceIndex(uint16_t index);
    uint32_t ISPReadResourceInformation(SpeechArea& area);
    uint32_t ISPGetUserSpaceInformation(SpeechArea& area);
    uint32_t ISPWritePartialStart();
    uint32_t ISPWritePartialBackup(uint32_t address);
    // 512 bytes at a page address.
    uint32_t ISPWritePage(uint32_t address, const uint8_t* data);
    uint32_t ISPReadPage(uint32_t address, uint8_t* data);
    // 1..511 bytes.
    uint32_t ISPWritePartial(uint32_t address, const uint8_t* data, uint32_t size);
    uint32_t ISPReadPartial(uint32_t address, uint8_t* data, uint32_t size);
    // The text of the last speech-chip failure (no prefix), empty after a
    // success.
    const std::string& speechText() const { return speechText_; }

    const std::string& lastText() const { return link_.text(); }
    const uint8_t* lastReply() const { return link_.reply(); }
    CIcpDongleLink& link() { return link_; }

private:
    // Speech-chip console lines ("Information:" / "Error:" + text + CR LF).
    void SpeechInfo(const std::string& text) const;
    uint32_t SpeechFail(uint32_t code, const std::string& text);
    uint32_t TwoWireIsp(const std::vector<uint8_t>& frame, const char* failFormat);
    uint32_t AreaQuery(uint8_t code, uint8_t check, SpeechArea& area);
    uint32_t PageWrite(uint8_t command, const std::array<uint8_t, 16>& cdb,
                       std::span<const uint8_t> header, const uint8_t* data, uint32_t size);
    uint32_t PageRead(uint8_t command, const std::array<uint8_t, 16>& cdb, uint8_t* data,
                      uint32_t size, const char* what);
    uint32_t MassSpeechRequest(const std::array<uint8_t, 16>& cdb, uint32_t direction,
                               uint32_t length, uint8_t* buffer);

    bool consoleMode_;
    ConsoleTextFn consoleText_;
    std::string speechText_;
    // 1 while ISPWakeUp runs: the status reads print nothing.
    uint32_t quietStatus_ = 0;
    CIcpDongleLink link_;
    std::string diagIniPath_;
    std::string stationFolder_;
    std::vector<uint8_t> firmwareFile_;
    CIcpPageAccessor pages_;
};

}  // namespace bw
