#pragma once
// Vendor commands of the M0 Bank writer board (two SPI flash storages, its
// own firmware), product text "M0 Bank Writer". The Sonaric1 page drives it;
// the Sonaric2 page opens it only to recognise a board of the wrong family.
//
// Error contract: every operation returns 1 on success, else 5 (closed, null
// buffer, length exactly 1), 7 (the pass-through call failed) or 8 (short
// query overrun); OpenDevice returns 0 when no board answered. Each failure
// is logged at level 1 naming the operation ("CBankWriterU8EECmd::ReadSPIFlash1");
// GetFirmwareVersion also logs its success at level 3. Text outputs are left
// unchanged on failure. One thread at a time; no locks.
#include <cstdint>
#include <memory>
#include <string>

#include "writers/bank/BankWriterLink.h"

namespace bw {

class CBankWriterU8EECmd {
public:
    static constexpr const char* kProduct = "M0 Bank Writer";

    explicit CBankWriterU8EECmd(const DeviceBuses& buses, std::shared_ptr<I_KaLog> log = nullptr);
    ~CBankWriterU8EECmd();
    CBankWriterU8EECmd(const CBankWriterU8EECmd&) = delete;
    CBankWriterU8EECmd& operator=(const CBankWriterU8EECmd&) = delete;

    int OpenDevice();
    int CloseDevice();
    bool IsOpen() const { return link_.IsOpen(); }
    // The last OpenDevice failed because another run holds the writer.
    bool deviceBusy() const { return link_.busy(); }
    // After a failed OpenDevice: what was looked for and seen.
    std::string notFoundText() const { return link_.NotFoundText(kProduct); }

    // Text "%.2X.%.2X.%.2X.%.2X" of reply bytes 2..5.
    // `value` (may be null) receives the version, most significant byte first.
    int GetFirmwareVersion(std::string& version, uint32_t* value = nullptr);
    // Text "%.2X.%.2X.%.2X.%.2X, %.2f MByte" (identification, size).
    int GetSPIFlash1DeviceInfo(std::string& info);
    // The same of storage flash 2 (sub-command 0x40).
    int GetSPIFlash2DeviceInfo(std::string& info);
    int WriteSPIFlash1(const uint8_t* buffer, uint32_t length, uint32_t address);
    int ReadSPIFlash1(uint8_t* buffer, uint32_t length, uint32_t address);
    int WriteSPIFlash2(const uint8_t* buffer, uint32_t length, uint32_t address);
    int ReadSPIFlash2(uint8_t* buffer, uint32_t length, uint32_t address);
    // One request for the whole image (the board takes it in one piece).
    int WriteFirmware(const uint8_t* buffer, uint32_t length, uint32_t address);
    int ReadFirmware(uint8_t* buffer, uint32_t length, uint32_t address);
    // Resets the chips in the sockets; the reply is not examined.
    int ChipReset();

    const std::string& productId() const { return link_.productId(); }
    const std::string& vendorId() const { return link_.vendorId(); }
    // The open writer as /ListWriters names it.
    const std::string& deviceIdentifier() const { return link_.deviceIdentifier(); }

private:
    int Check(int result, const char* operation);

    CBankWriterLink link_;
};

}  // namespace bw
