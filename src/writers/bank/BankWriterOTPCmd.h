#pragma once
// Vendor commands of the OTP Bank writer board (one SPI flash storage, its
// own firmware, six target power switches), product text "KaOTP BankWriter".
// Driven by the OTP page.
//
// Error contract: every operation returns 1 on success, else 5 (closed, null
// buffer, length exactly 1, an action outside 0..11), 7 (the pass-through
// call failed) or 8 (short query overrun); a power switch whose reply byte 0
// is not 0x4A returns 2. OpenDevice returns 0 when no board answered. Each
// failure is logged at level 1 naming the operation
// ("CBankWriterOTPCmd::SetVPPA"); GetFirmwareVersion also logs its success at
// level 3. Text outputs are left unchanged on failure. One thread at a time.
#include <cstdint>
#include <memory>
#include <string>

#include "writers/bank/BankWriterLink.h"

namespace bw {

// The twelve power actions of the OTP page, in the order of its list.
enum class OtpPowerAction : int {
    VA_ENABLE = 0,
    VA_DISABLE,
    VB_ENABLE,
    VB_DISABLE,
    VPPA_ENABLE,
    VPPA_DISABLE,
    VPPB_ENABLE,
    VPPB_DISABLE,
    VDDA_ENABLE,
    VDDA_DISABLE,
    VDDB_ENABLE,
    VDDB_DISABLE,
};
inline constexpr int kOtpPowerActionCount = 12;
// "VA_ENABLE", ... for 0..11; empty for other values.
const char* OtpPowerActionName(int action);

class CBankWriterOTPCmd {
public:
    static constexpr const char* kProduct = "KaOTP BankWriter";

    explicit CBankWriterOTPCmd(const DeviceBuses& buses, std::shared_ptr<I_KaLog> log = nullptr);
    ~CBankWriterOTPCmd();
    CBankWriterOTPCmd(const CBankWriterOTPCmd&) = delete;
    CBankWriterOTPCmd& operator=(const CBankWriterOTPCmd&) = delete;

    int OpenDevice();
    int CloseDevice();
    bool IsOpen() const { return link_.IsOpen(); }
    // The last OpenDevice failed because another run holds the writer.
    bool deviceBusy() const { return link_.busy(); }
    // After a failed OpenDevice: what was looked for and seen.
    std::string notFoundText() const { return link_.NotFoundText(kProduct); }

    // `value` (may be null) receives the version, most significant byte first.
    int GetFirmwareVersion(std::string& version, uint32_t* value = nullptr);
    // Text "%.2X.%.2X.%.2X.%.2X, %.2f MByte" of the storage flash.
    int GetSPIFlashDeviceID(std::string& info);
    int WriteSPIFlash(const uint8_t* buffer, uint32_t length, uint32_t address);
    int ReadSPIFlash(uint8_t* buffer, uint32_t length, uint32_t address);
    int WriteFirmware(const uint8_t* buffer, uint32_t length, uint32_t address);
    int ReadFirmware(uint8_t* buffer, uint32_t length, uint32_t address);
    int ChipReset();

    // Power switches: 1 = enable, 0 = disable.
    int SetVA(uint8_t enable);
    int SetVPPA(uint8_t enable);
    int SetVDDA(uint8_t enable);
    int SetVB(uint8_t enable);
    int SetVPPB(uint8_t enable);
    int SetVDDB(uint8_t enable);
    // One of the twelve actions of OtpPowerAction (0..11) on its switch.
    int RunPowerAction(int action);

    const std::string& productId() const { return link_.productId(); }
    const std::string& vendorId() const { return link_.vendorId(); }
    // The open writer as /ListWriters names it.
    const std::string& deviceIdentifier() const { return link_.deviceIdentifier(); }

private:
    int Check(int result, const char* operation);
    int Switch(uint8_t sub, uint8_t enable, const char* operation);

    CBankWriterLink link_;
};

}  // namespace bw
