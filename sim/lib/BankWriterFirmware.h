#pragma once
// The firmware of a simulated bank writer (M4, U812, M0, OTP boards), reached
// as a mass-storage drive. Commands (CDB byte 1):
//   0x22 version: reply 06 22 and the four version bytes, most significant first
//   0x30 / 0x32 read / write SPI flash 1 by address (NOR programming)
//   0x28 (M4) erase the 4 KiB sector holding the address in CDB 2..5:
//        reply 06 28 00; 06 28 01 when the address lies beyond the flash
// Further commands of the boards are added to the table by their command sets.
#include "Firmware.h"

namespace bw::sim {

class BankWriterFirmware : public DeviceFirmware {
public:
    explicit BankWriterFirmware(BankModel model);
    BankModel model() const { return model_; }

    static constexpr uint32_t kSectorSize = 0x1000;

private:
    BankModel model_;
};

}  // namespace bw::sim
