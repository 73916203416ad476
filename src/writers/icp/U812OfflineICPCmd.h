#pragma once
// CU812OfflineICPCmd: the offline ICP commands of the ICP dongle. The dongle
// programs chips on its own from two SPI flashes; the PC fills and reads
// them, reads the firmware version and drives the target's reset line. This
// class has no dispatchers: the caller tests transportMode() and calls the
// Mass or the Hid form.
//
// Error contract (result codes, 1 = success): Mass forms 5 (no drive open),
// 7, 8 (mass-storage transport codes, logged by the channel) and 0x14
// (MassSetResetLevel: the reply was not BE 06); Hid forms 0x2A (request not
// sent, also when no HID device is open), 0x2C (wrong answer or stayed
// busy), 0x32 / 0x33 (input / output report failed). The reason of a
// failure is in lastText(). Nothing throws. One thread at a time; no locks.
#include <cstdint>
#include <string>

#include "transport/DeviceBuses.h"
#include "writers/icp/IcpDongleLink.h"

namespace bw {

class CU812OfflineICPCmd {
public:
    static constexpr uint8_t kCmdFirmwareVersion = 0xAA;
    static constexpr uint8_t kCmdResetLevel = 0xAE;
    static constexpr uint8_t kCmdReadSpi1 = 0x41;
    static constexpr uint8_t kCmdWriteSpi1 = 0x42;
    static constexpr uint8_t kCmdReadSpi2 = 0x44;
    static constexpr uint8_t kCmdWriteSpi2 = 0x45;
    static constexpr uint32_t kResetLevelRefused = 0x14;

    CU812OfflineICPCmd(DeviceBuses buses, bool consoleMode, ConsoleTextFn consoleText);
    ~CU812OfflineICPCmd();
    CU812OfflineICPCmd(const CU812OfflineICPCmd&) = delete;
    CU812OfflineICPCmd& operator=(const CU812OfflineICPCmd&) = delete;

    // 1 when the dongle was found (drive preferred, else HID), else 0.
    uint32_t OpenDevice();
    // Closes whatever is open; always 1.
    uint32_t CloseDevice();
    // 0 none, 1 mass storage, 2 HID.
    uint32_t transportMode() const { return link_.mode(); }

    // Version = reply bytes 0..3, most significant first; on 1 text is the
    // version as "%.2X.%.2X.%.2X.%.2X", otherwise the failure reason.
    uint32_t MassGetFirmwareVersion(std::string& text, uint32_t& version);
    uint32_t HidGetFirmwareVersion(std::string& text, uint32_t& version);

    // Target reset line: 0 holds the target in reset, 1 releases it.
    uint32_t MassSetResetLevel(uint8_t level);
    uint32_t HidSetResetLevel(uint8_t level);

    // SPI flash 1 (data image) and SPI flash 2 (chip image and information
    // block) of the dongle, by address.
    uint32_t MassWriteSPIFlash1(const uint8_t* buffer, uint32_t length, uint32_t address);
    uint32_t HidWriteSPIFlash1(const uint8_t* buffer, uint32_t length, uint32_t address);
    uint32_t MassReadSPIFlash1(uint8_t* buffer, uint32_t length, uint32_t address);
    uint32_t HidReadSPIFlash1(uint8_t* buffer, uint32_t length, uint32_t address);
    uint32_t MassWriteSPIFlash2(const uint8_t* buffer, uint32_t length, uint32_t address);
    uint32_t HidWriteSPIFlash2(const uint8_t* buffer, uint32_t length, uint32_t address);
    uint32_t MassReadSPIFlash2(uint8_t* buffer, uint32_t length, uint32_t address);
    uint32_t HidReadSPIFlash2(uint8_t* buffer, uint32_t length, uint32_t address);

    const std::string& lastText() const { return link_.text(); }
    CIcpDongleLink& link() { return link_; }

private:
    CIcpDongleLink link_;
};

}  // namespace bw
