#pragma once
// Vendor commands of the M4 Bank writer board (one SPI flash storage that
// holds the programming package), product text "M4 BankWriter1.0". Driven by
// the Sonaric2 page.
//
// Error contract: every operation returns 1 on success, else 5 (closed, null
// buffer, length exactly 1), 7 (the pass-through call failed), 8 (short query
// overrun) or, for EraseSPIFlash4K, 0x16 when the board's reply is not
// 06 28 00; OpenDevice returns 0 when no board answered. Every failure is
// logged at level 1 naming the operation ("CBankWriterM4Cmd::ReadSPIFlash"),
// the wrong erase reply with its three bytes. Outputs are left unchanged on
// failure. One thread at a time; no locks.
#include <cstdint>
#include <memory>
#include <string>

#include "writers/bank/BankWriterLink.h"

namespace bw {

class CBankWriterM4Cmd {
public:
    static constexpr const char* kProduct = "M4 BankWriter1.0";
    static constexpr uint32_t kSectorSize = 0x1000;

    explicit CBankWriterM4Cmd(const DeviceBuses& buses, std::shared_ptr<I_KaLog> log = nullptr);
    ~CBankWriterM4Cmd();
    CBankWriterM4Cmd(const CBankWriterM4Cmd&) = delete;
    CBankWriterM4Cmd& operator=(const CBankWriterM4Cmd&) = delete;

    // Waits for a writer another run holds at most kDeviceLockWaitMs.
    int OpenDevice();
    int CloseDevice();
    bool IsOpen() const { return link_.IsOpen(); }
    // The last OpenDevice failed because another run holds the writer.
    bool deviceBusy() const { return link_.busy(); }
    // After a failed OpenDevice: what was looked for and seen.
    std::string notFoundText() const { return link_.NotFoundText(kProduct); }

    // Text "%.2X.%.2X.%.2X.%.2X" and the value of reply bytes 2..5 (most
    // significant first); `value` may be null.
    int GetFirmwareVersion(std::string& version, uint32_t* value = nullptr);
    // Erases the 4 KiB sector at `address`.
    int EraseSPIFlash4K(uint32_t address);
    int WriteSPIFlash(const uint8_t* buffer, uint32_t length, uint32_t address);
    int ReadSPIFlash(uint8_t* buffer, uint32_t length, uint32_t address);

    const std::string& productId() const { return link_.productId(); }
    const std::string& vendorId() const { return link_.vendorId(); }
    // The open writer as /ListWriters names it.
    const std::string& deviceIdentifier() const { return link_.deviceIdentifier(); }

private:
    int Check(int result, const char* operation);

    CBankWriterLink link_;
};

}  // namespace bw
