/*
 * Drives the OTP board through one CBankWriterLink: version and storage-flash identification
 * queries, bulk flash and firmware transfers, a one-request firmware write, a chip reset, and six
 * power switches. Each transport result goes through Check, which logs a failure with the
 * operation name and returns it unchanged. All switches go through Switch, which sends the on/off
 * byte in a short query and also demands a 0x4A in reply byte 0. kPowerRows maps the twelve
 * OtpPowerAction values to a switch, a state and an operation name, and serves both
 * OtpPowerActionName and RunPowerAction.
 */
#include "writers/bank/BankWriterOTPCmd.h"

#include "writers/bank/BankWriterProtocol.h"

namespace bw {
namespace {

// One power action: its display name, the switch sub-command, the state byte sent, and the
// operation name logged on failure.
struct PowerRow {
    const char* name;
    uint8_t sub;
    uint8_t enable;
    const char* operation;
};
// Indexed by the OtpPowerAction value, so the rows must stay in the enum's order; for example,
// index 4 is VPPA_ENABLE, sending 0x3B with 1. Both index checks below depend on the table having
// exactly kOtpPowerActionCount rows.
constexpr PowerRow kPowerRows[kOtpPowerActionCount] = {
    {"VA_ENABLE", BankWriterSub::SetVA, 1, "CBankWriterOTPCmd::SetVA"},
    {"VA_DISABLE", BankWriterSub::SetVA, 0, "CBankWriterOTPCmd::SetVA"},
    {"VB_ENABLE", BankWriterSub::SetVB, 1, "CBankWriterOTPCmd::SetVB"},
    {"VB_DISABLE", BankWriterSub::SetVB, 0, "CBankWriterOTPCmd::SetVB"},
    {"VPPA_ENABLE", BankWriterSub::SetVPPA, 1, "CBankWriterOTPCmd::SetVPPA"},
    {"VPPA_DISABLE", BankWriterSub::SetVPPA, 0, "CBankWriterOTPCmd::SetVPPA"},
    {"VPPB_ENABLE", BankWriterSub::SetVPPB, 1, "CBankWriterOTPCmd::SetVPPB"},
    {"VPPB_DISABLE", BankWriterSub::SetVPPB, 0, "CBankWriterOTPCmd::SetVPPB"},
    {"VDDA_ENABLE", BankWriterSub::SetVDDA, 1, "CBankWriterOTPCmd::SetVDDA"},
    {"VDDA_DISABLE", BankWriterSub::SetVDDA, 0, "CBankWriterOTPCmd::SetVDDA"},
    {"VDDB_ENABLE", BankWriterSub::SetVDDB, 1, "CBankWriterOTPCmd::SetVDDB"},
    {"VDDB_DISABLE", BankWriterSub::SetVDDB, 0, "CBankWriterOTPCmd::SetVDDB"},
};

}  // namespace

const char* OtpPowerActionName(int action) {
    // For example, -1 or 12 give the empty text instead of reading past the table.
    if (action < 0 || action >= kOtpPowerActionCount)
        return "";
    return kPowerRows[action].name;
}

CBankWriterOTPCmd::CBankWriterOTPCmd(const DeviceBuses& buses, std::shared_ptr<I_KaLog> log)
    : link_(buses, std::move(log)) {}

CBankWriterOTPCmd::~CBankWriterOTPCmd() {
    link_.log().Log("%s", kLogTrace, "CBankWriterOTPCmd::~CBankWriterOTPCmd");
}

int CBankWriterOTPCmd::Check(int result, const char* operation) {
    if (result != kTransportOk)
        link_.log().Log("%s, %d", kLogError, operation, result);
    return result;
}

int CBankWriterOTPCmd::OpenDevice() {
    return link_.Open(kProduct);
}

int CBankWriterOTPCmd::CloseDevice() {
    link_.Close();
    return 1;
}

int CBankWriterOTPCmd::GetFirmwareVersion(std::string& version, uint32_t* value) {
    static const char* kOp = "CBankWriterOTPCmd::GetFirmwareVersion";
    CBankWriterLink::Reply reply;
    int r = Check(link_.Query16(BankWriterSub::Version, 0, reply), kOp);
    if (r != kTransportOk)
        return r;
    version = BankVersionTextOfReply(reply.data());
    if (value)
        *value = BankVersionOfReply(reply.data());
    // Success is logged at info level with the text and the same four bytes in decimal; for
    // example, "01.02.0A.FF" is followed by 1 2 10 255.
    link_.log().Log("%s, %s, %d %d %d %d", kLogInfo, kOp, version.c_str(), reply[2], reply[3],
                    reply[4], reply[5]);
    return r;
}

int CBankWriterOTPCmd::GetSPIFlashDeviceID(std::string& info) {
    CBankWriterLink::Reply reply;
    int r = Check(link_.Query16(BankWriterSub::SpiFlash1Info, 0, reply),
                  "CBankWriterOTPCmd::GetSPIFlashDeviceID");
    // On failure, info keeps its previous contents.
    if (r == kTransportOk)
        info = SpiFlashInfoTextOfReply(reply.data());
    return r;
}

int CBankWriterOTPCmd::WriteSPIFlash(const uint8_t* buffer, uint32_t length, uint32_t address) {
    return Check(link_.Write(BankWriterSub::WriteSpiFlash1, buffer, length, address),
                 "CBankWriterOTPCmd::WriteSPIFlash");
}

int CBankWriterOTPCmd::ReadSPIFlash(uint8_t* buffer, uint32_t length, uint32_t address) {
    return Check(link_.Read(BankWriterSub::ReadSpiFlash1, buffer, length, address),
                 "CBankWriterOTPCmd::ReadSPIFlash");
}

int CBankWriterOTPCmd::WriteFirmware(const uint8_t* buffer, uint32_t length, uint32_t address) {
    // Sends the whole length as one request; the other writes here are split by the link into 16
    // KiB requests.
    return Check(link_.WriteWhole(BankWriterSub::WriteFirmware, buffer, length, address),
                 "CBankWriterOTPCmd::WriteFirmware");
}

int CBankWriterOTPCmd::ReadFirmware(uint8_t* buffer, uint32_t length, uint32_t address) {
    return Check(link_.Read(BankWriterSub::ReadFirmware, buffer, length, address),
                 "CBankWriterOTPCmd::ReadFirmware");
}

int CBankWriterOTPCmd::ChipReset() {
    // Only a transport failure counts as an error; the board's 16-byte answer is not examined.
    return Check(link_.Direct16(BankWriterSub::ChipReset), "CBankWriterOTPCmd::ChipReset");
}

int CBankWriterOTPCmd::Switch(uint8_t sub, uint8_t enable, const char* operation) {
    CBankWriterLink::Reply reply;
    // The switch state travels in CDB byte 2; bytes 3..5 stay 0.
    int r = Check(link_.Query16(sub, static_cast<uint32_t>(enable) << 24, reply), operation);
    if (r != kTransportOk)
        return r;
    // Only byte 0 is judged. Because Query16 zeroes the reply, a board that sent nothing reads 0,
    // which is logged as 0 and returns 2. enable is sent as given, with no check that it is 0 or
    // 1.
    if (reply[0] != kBankPowerAck) {
        link_.log().Log("%s, %d", kLogError, operation, reply[0]);
        return kBankPowerReplyWrong;
    }
    return r;
}

// Each setter uses the same operation name as its kPowerRows entries, so a failure logs
// identically whether it came from here or from RunPowerAction.
int CBankWriterOTPCmd::SetVA(uint8_t enable) {
    return Switch(BankWriterSub::SetVA, enable, "CBankWriterOTPCmd::SetVA");
}
int CBankWriterOTPCmd::SetVPPA(uint8_t enable) {
    return Switch(BankWriterSub::SetVPPA, enable, "CBankWriterOTPCmd::SetVPPA");
}
int CBankWriterOTPCmd::SetVDDA(uint8_t enable) {
    return Switch(BankWriterSub::SetVDDA, enable, "CBankWriterOTPCmd::SetVDDA");
}
int CBankWriterOTPCmd::SetVB(uint8_t enable) {
    return Switch(BankWriterSub::SetVB, enable, "CBankWriterOTPCmd::SetVB");
}
int CBankWriterOTPCmd::SetVPPB(uint8_t enable) {
    return Switch(BankWriterSub::SetVPPB, enable, "CBankWriterOTPCmd::SetVPPB");
}
int CBankWriterOTPCmd::SetVDDB(uint8_t enable) {
    return Switch(BankWriterSub::SetVDDB, enable, "CBankWriterOTPCmd::SetVDDB");
}

int CBankWriterOTPCmd::RunPowerAction(int action) {
    // An out-of-range action is logged and returns 5 without any device traffic. For example,
    // action 5 becomes Switch(0x3B, 0, "CBankWriterOTPCmd::SetVPPA").
    if (action < 0 || action >= kOtpPowerActionCount) {
        link_.log().Log("%s, %d", kLogError, "CBankWriterOTPCmd::RunPowerAction", action);
        return kTransportBadArgument;
    }
    const PowerRow& row = kPowerRows[action];
    return Switch(row.sub, row.enable, row.operation);
}

}  // namespace bw
