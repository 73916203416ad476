#pragma once
// The firmware of a simulated bank writer (M4, U812, M0, OTP boards), reached
// as a mass-storage drive. Commands (CDB byte 1) and the boards that have them:
//   0x22 all   version: reply 06 22 and the four version bytes, most
//              significant first
//   0x30 / 0x32 all   read / write SPI flash 1 by address (NOR programming:
//              bits only clear, so a sector must be erased before it is
//              programmed anew)
//   0x28 M4    erase the 4 KiB sector holding the address in CDB 2..5:
//              reply 06 28 00; 06 28 01 when the address lies beyond the flash
//   0x23 U812, M0, OTP   SPI flash 1 identification: 06 23, then the JEDEC
//              bytes EF 40, the capacity byte (the flash holds 2 to its power
//              bytes) and 00
//   0x40 U812, M0   the same for SPI flash 2
//   0x42 / 0x43 U812, M0   read / write SPI flash 2 by address
//   0x27 / 0x41 U812, M0   erase the whole SPI flash 1 / 2: 06 27 00 / 06 41 00
//   0x36 U812, M0, OTP   write firmware: one request holding the image at the
//              address of CDB 2..5; the 4 KiB sectors it touches are erased
//              first, as the boot loader does
//   0x37 U812, M0, OTP   read firmware by address
//   0x38 U812, M0, OTP   reset the target chips: 06 38 00; the count of resets
//              is kept in the device's record ("resets")
//   0x3A..0x3F OTP   power switches VA, VPPA, VDDA, VB, VPPB, VDDB: CDB byte 2
//              is 1 (on) or 0 (off), anything else is refused; reply 4A, the
//              sub-command, the new state; the state is kept in the record
//              ("power.VA=1", ...)
// A board that lacks a command refuses it like any unknown sub-command.
#include "Firmware.h"

namespace bw::sim {

class BankWriterFirmware : public DeviceFirmware {
public:
    explicit BankWriterFirmware(BankModel model);
    BankModel model() const { return model_; }

    static constexpr uint32_t kSectorSize = 0x1000;
    static constexpr uint8_t kSpiManufacturer = 0xEF;
    static constexpr uint8_t kSpiMemoryType = 0x40;
    static constexpr uint8_t kPowerAck = 0x4A;

    // The switch name of a power sub-command (0x3A "VA" ... 0x3F "VDDB"), or
    // null for any other code.
    static const char* PowerSwitchName(uint8_t code);

private:
    void AddStorageWrite(uint8_t code, const std::string& memory);
    void AddStorageCommands();
    void AddFirmwareCommands();
    void AddPowerSwitches();

    BankModel model_;
};

}  // namespace bw::sim
