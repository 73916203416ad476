#pragma once
// Vendor commands of the U812 Bank writer board (two SPI flash storages, its
// own firmware), product text "U812 Bank Writer". Driven by the U812 page.
//
// Error contract: every operation returns 1 on success, else 5 (closed, null
// buffer, length exactly 1), 7 (the pass-through call failed) or 8 (short
// query overrun); OpenDevice returns 0 when no board answered. The
// operations report through their result alone; only a failed WriteFirmware
// is logged (level 1, "CBankWriterU812Cmd::WriteFirmware"). Text outputs are
// left unchanged on failure. One thread at a time; no locks.
#include <cstdint>
#include <memory>
#include <string>

#include "writers/bank/BankWriterLink.h"

namespace bw {

class CBankWriterU812Cmd {
public:
    static constexpr const char* kProduct = "U812 Bank Writer";

    explicit CBankWriterU812Cmd(const DeviceBuses& buses, std::shared_ptr<I_KaLog> log = nullptr);
    ~CBankWriterU812Cmd();
    CBankWriterU812Cmd(const CBankWriterU812Cmd&) = delete;
    CBankWriterU812Cmd& operator=(const CBankWriterU812Cmd&) = delete;

    int OpenDevice();
    int CloseDevice();
    bool IsOpen() const { return link_.IsOpen(); }
    // The last OpenDevice failed because another run holds the writer.
    bool deviceBusy() const { return link_.busy(); }
    // After a failed OpenDevice: what was looked for and seen.
    std::string notFoundText() const { return link_.NotFoundText(kProduct); }

    // `value` (may be null) receives the version, most significant byte first.
    int GetFirmwareVersion(std::string& version, uint32_t* value = nullptr);
    // Text "%.2X.%.2X.%.2X.%.2X, %.2f MByte" of storage flash 1 / 2.
    int GetSPIFlash1DeviceInfo(std::string& info);
    int GetSPIFlash2DeviceInfo(std::string& info);
    // Whole-flash erases; the board's 16-byte answer is not examined.
    int EraseSPIFlash1();
    int EraseSPIFlash2();
    int WriteSPIFlash1(const uint8_t* buffer, uint32_t length, uint32_t address);
    int ReadSPIFlash1(uint8_t* buffer, uint32_t length, uint32_t address);
    int WriteSPIFlash2(const uint8_t* buffer, uint32_t length, uint32_t address);
    int ReadSPIFlash2(uint8_t* buffer, uint32_t length, uint32_t address);
    int WriteFirmware(const uint8_t* buffer, uint32_t length, uint32_t address);
    int ReadFirmware(uint8_t* buffer, uint32_t length, uint32_t address);
    int ChipReset();

    const std::string& productId() const { return link_.productId(); }
    const std::string& vendorId() const { return link_.vendorId(); }
    // The open writer as /ListWriters names it.
    const std::string& deviceIdentifier() const { return link_.deviceIdentifier(); }

private:
    int Info(uint8_t sub, std::string& info);

    CBankWriterLink link_;
};

}  // namespace bw
