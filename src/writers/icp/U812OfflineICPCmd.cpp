/*
 * Forwards each offline dongle command to the CIcpDongleLink member. The Mass or Hid link call is
 * fixed by the method called, not by the open transport, so the caller matches the form to
 * transportMode(). The flash 1 and flash 2 methods differ only in the command byte.
 * MassSetResetLevel is the only method that checks a reply itself. The destructor and CloseDevice
 * both close the link.
 */
#include "writers/icp/U812OfflineICPCmd.h"

#include "log/KaLog.h"

namespace bw {

namespace {
// Length handed to MassQueryByte for the reset-level command; the reply is read afterwards from
// link_.reply().
constexpr uint32_t kQueryLength = 16;
// Reply byte 0 of an accepted reset-level command must be kResetEcho and byte 1 kResetAck; any
// other pair gives kResetLevelRefused.
constexpr uint8_t kResetEcho = 0xBE;
constexpr uint8_t kResetAck = 0x06;
}  // namespace

CU812OfflineICPCmd::CU812OfflineICPCmd(DeviceBuses buses, bool consoleMode,
                                       ConsoleTextFn consoleText)
    : link_(buses, "CU812OfflineICPCmd::OpenDevice", "Offline ICP", false, consoleMode,
            std::move(consoleText)) {}

// Closing here releases the dongle even when CloseDevice was never called.
CU812OfflineICPCmd::~CU812OfflineICPCmd() {
    GetLogger()->Log("%s", kLogTrace, "CU812OfflineICPCmd::~CU812OfflineICPCmd");
    link_.Close();
}

uint32_t CU812OfflineICPCmd::OpenDevice() {
    return link_.Open();
}

uint32_t CU812OfflineICPCmd::CloseDevice() {
    link_.Close();
    return 1;
}

uint32_t CU812OfflineICPCmd::MassGetFirmwareVersion(std::string& text, uint32_t& version) {
    return link_.MassGetFirmwareVersion(text, version);
}

uint32_t CU812OfflineICPCmd::HidGetFirmwareVersion(std::string& text, uint32_t& version) {
    return link_.HidGetFirmwareVersion(text, version);
}

uint32_t CU812OfflineICPCmd::MassSetResetLevel(uint8_t level) {
    // A failing transport code is returned unchanged, and only kTransportCallFailed is logged
    // here, with the link's text.
    uint32_t result = link_.MassQueryByte(kCmdResetLevel, kQueryLength, level);
    if (result != kTransportOk) {
        if (result == kTransportCallFailed)
            GetLogger()->Log("%s, %s", kLogError, "CU812OfflineICPCmd::MassSetResetLevel",
                             link_.text().c_str());
        return result;
    }
    // Read only after success. For example, BE 06 returns kTransportOk, while BE 15 or 00 06
    // returns kResetLevelRefused (0x14).
    const uint8_t* reply = link_.reply();
    if (reply[0] != kResetEcho || reply[1] != kResetAck)
        return kResetLevelRefused;
    return kTransportOk;
}

uint32_t CU812OfflineICPCmd::HidSetResetLevel(uint8_t level) {
    // Passes the level as the query's argument and does no reply check of its own, so the result
    // is the link's HID code.
    return link_.HidQuery(kCmdResetLevel, level, 0);
}

// Address and length pass to the link unchanged; no range or alignment check happens here.
uint32_t CU812OfflineICPCmd::MassWriteSPIFlash1(const uint8_t* buffer, uint32_t length,
                                                uint32_t address) {
    return link_.MassWrite(kCmdWriteSpi1, buffer, length, address);
}

uint32_t CU812OfflineICPCmd::HidWriteSPIFlash1(const uint8_t* buffer, uint32_t length,
                                               uint32_t address) {
    return link_.HidWrite(kCmdWriteSpi1, buffer, length, address);
}

uint32_t CU812OfflineICPCmd::MassReadSPIFlash1(uint8_t* buffer, uint32_t length, uint32_t address) {
    return link_.MassRead(kCmdReadSpi1, buffer, length, address);
}

uint32_t CU812OfflineICPCmd::HidReadSPIFlash1(uint8_t* buffer, uint32_t length, uint32_t address) {
    return link_.HidRead(kCmdReadSpi1, buffer, length, address);
}

uint32_t CU812OfflineICPCmd::MassWriteSPIFlash2(const uint8_t* buffer, uint32_t length,
                                                uint32_t address) {
    return link_.MassWrite(kCmdWriteSpi2, buffer, length, address);
}

uint32_t CU812OfflineICPCmd::HidWriteSPIFlash2(const uint8_t* buffer, uint32_t length,
                                               uint32_t address) {
    return link_.HidWrite(kCmdWriteSpi2, buffer, length, address);
}

uint32_t CU812OfflineICPCmd::MassReadSPIFlash2(uint8_t* buffer, uint32_t length, uint32_t address) {
    return link_.MassRead(kCmdReadSpi2, buffer, length, address);
}

uint32_t CU812OfflineICPCmd::HidReadSPIFlash2(uint8_t* buffer, uint32_t length, uint32_t address) {
    return link_.HidRead(kCmdReadSpi2, buffer, length, address);
}

}  // namespace bw
