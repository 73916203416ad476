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
#include <cstdint>
#include <functional>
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

    const std::string& lastText() const { return link_.text(); }
    const uint8_t* lastReply() const { return link_.reply(); }
    CIcpDongleLink& link() { return link_; }

private:
    CIcpDongleLink link_;
    std::string diagIniPath_;
    std::string stationFolder_;
    std::vector<uint8_t> firmwareFile_;
    CIcpPageAccessor pages_;
};

}  // namespace bw
