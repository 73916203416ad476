/*
 * Drives the U8EE board through one CBankWriterLink: the version and per-flash identification
 * queries, bulk transfers on two storage flashes and on the firmware area, a one-request firmware
 * write, and a chip reset. Every transport result goes through Check, which logs a failure with
 * the operation name and returns the code unchanged. The two flashes differ only in sub-commands:
 * 0x23, 0x32 and 0x30 for flash 1, and 0x40, 0x43 and 0x42 for flash 2.
 */
#include "writers/bank/BankWriterU8EECmd.h"

#include "writers/bank/BankWriterProtocol.h"

namespace bw {

CBankWriterU8EECmd::CBankWriterU8EECmd(const DeviceBuses& buses, std::shared_ptr<I_KaLog> log)
    : link_(buses, std::move(log)) {}

CBankWriterU8EECmd::~CBankWriterU8EECmd() {
    // link_ can still be used here, because members are destroyed only after the destructor body
    // has run.
    link_.log().Log("%s", kLogTrace, "CBankWriterU8EECmd::~CBankWriterU8EECmd");
}

int CBankWriterU8EECmd::Check(int result, const char* operation) {
    if (result != kTransportOk)
        link_.log().Log("%s, %d", kLogError, operation, result);
    return result;
}

int CBankWriterU8EECmd::OpenDevice() {
    return link_.Open(kProduct);
}

int CBankWriterU8EECmd::CloseDevice() {
    // Returns 1 even when nothing was open.
    link_.Close();
    return 1;
}

int CBankWriterU8EECmd::GetFirmwareVersion(std::string& version, uint32_t* value) {
    static const char* kOp = "CBankWriterU8EECmd::GetFirmwareVersion";
    CBankWriterLink::Reply reply;
    int r = Check(link_.Query16(BankWriterSub::Version, 0, reply), kOp);
    if (r != kTransportOk)
        return r;
    version = BankVersionTextOfReply(reply.data());
    if (value)
        *value = BankVersionOfReply(reply.data());
    // A successful read is logged at info level with the text and the four bytes in decimal; for
    // example, "01.02.0A.FF" is followed by 1 2 10 255.
    link_.log().Log("%s, %s, %d %d %d %d", kLogInfo, kOp, version.c_str(), reply[2], reply[3],
                    reply[4], reply[5]);
    return r;
}

int CBankWriterU8EECmd::GetSPIFlash1DeviceInfo(std::string& info) {
    CBankWriterLink::Reply reply;
    int r = Check(link_.Query16(BankWriterSub::SpiFlash1Info, 0, reply),
                  "CBankWriterU8EECmd::GetSPIFlash1DeviceInfo");
    // info is replaced only on success; a failed query leaves it as it was.
    if (r == kTransportOk)
        info = SpiFlashInfoTextOfReply(reply.data());
    return r;
}

int CBankWriterU8EECmd::GetSPIFlash2DeviceInfo(std::string& info) {
    CBankWriterLink::Reply reply;
    int r = Check(link_.Query16(BankWriterSub::SpiFlash2Info, 0, reply),
                  "CBankWriterU8EECmd::GetSPIFlash2DeviceInfo");
    if (r == kTransportOk)
        info = SpiFlashInfoTextOfReply(reply.data());
    return r;
}

int CBankWriterU8EECmd::WriteSPIFlash1(const uint8_t* buffer, uint32_t length, uint32_t address) {
    return Check(link_.Write(BankWriterSub::WriteSpiFlash1, buffer, length, address),
                 "CBankWriterU8EECmd::WriteSPIFlash1");
}

int CBankWriterU8EECmd::ReadSPIFlash1(uint8_t* buffer, uint32_t length, uint32_t address) {
    return Check(link_.Read(BankWriterSub::ReadSpiFlash1, buffer, length, address),
                 "CBankWriterU8EECmd::ReadSPIFlash1");
}

// The same bulk path as flash 1, with sub-command 0x43 in place of 0x32.
int CBankWriterU8EECmd::WriteSPIFlash2(const uint8_t* buffer, uint32_t length, uint32_t address) {
    return Check(link_.Write(BankWriterSub::WriteSpiFlash2, buffer, length, address),
                 "CBankWriterU8EECmd::WriteSPIFlash2");
}

int CBankWriterU8EECmd::ReadSPIFlash2(uint8_t* buffer, uint32_t length, uint32_t address) {
    return Check(link_.Read(BankWriterSub::ReadSpiFlash2, buffer, length, address),
                 "CBankWriterU8EECmd::ReadSPIFlash2");
}

int CBankWriterU8EECmd::WriteFirmware(const uint8_t* buffer, uint32_t length, uint32_t address) {
    // The whole firmware goes in one request, unlike ReadFirmware, which the link reads back in 16
    // KiB requests.
    return Check(link_.WriteWhole(BankWriterSub::WriteFirmware, buffer, length, address),
                 "CBankWriterU8EECmd::WriteFirmware");
}

int CBankWriterU8EECmd::ReadFirmware(uint8_t* buffer, uint32_t length, uint32_t address) {
    return Check(link_.Read(BankWriterSub::ReadFirmware, buffer, length, address),
                 "CBankWriterU8EECmd::ReadFirmware");
}

int CBankWriterU8EECmd::ChipReset() {
    // The board's 16-byte answer is not judged, so only transport failures are logged.
    return Check(link_.Direct16(BankWriterSub::ChipReset), "CBankWriterU8EECmd::ChipReset");
}

}  // namespace bw
