/*
 * Drives the M4 board through one CBankWriterLink: open by product text, read the version, erase
 * one 4 KiB sector, and bulk write or read the storage flash. Every transport result goes through
 * Check, which logs a failed code with the operation name and returns it unchanged. The sector
 * erase is the only call whose reply bytes are judged beyond the transport result.
 */
#include "writers/bank/BankWriterM4Cmd.h"

#include "writers/bank/BankWriterProtocol.h"

namespace bw {

CBankWriterM4Cmd::CBankWriterM4Cmd(const DeviceBuses& buses, std::shared_ptr<I_KaLog> log)
    : link_(buses, std::move(log)) {}

CBankWriterM4Cmd::~CBankWriterM4Cmd() {
    // link_ can still be used here, because members are destroyed only after the destructor body
    // has run.
    link_.log().Log("%s", kLogTrace, "CBankWriterM4Cmd::~CBankWriterM4Cmd");
}

int CBankWriterM4Cmd::Check(int result, const char* operation) {
    if (result != kTransportOk)
        link_.log().Log("%s, %d", kLogError, operation, result);
    return result;
}

int CBankWriterM4Cmd::OpenDevice() {
    return link_.Open(kProduct);
}

int CBankWriterM4Cmd::CloseDevice() {
    link_.Close();
    // Returns 1 even when nothing was open.
    return 1;
}

int CBankWriterM4Cmd::GetFirmwareVersion(std::string& version, uint32_t* value) {
    CBankWriterLink::Reply reply;
    int r = Check(link_.Query16(BankWriterSub::Version, 0, reply),
                  "CBankWriterM4Cmd::GetFirmwareVersion");
    if (r != kTransportOk)
        return r;
    // For example, reply bytes 2..5 of 01 02 0A FF give "01.02.0A.FF" and a value of 0x01020AFF.
    version = BankVersionTextOfReply(reply.data());
    if (value)
        *value = BankVersionOfReply(reply.data());
    return r;
}

int CBankWriterM4Cmd::EraseSPIFlash4K(uint32_t address) {
    static const char* kOp = "CBankWriterM4Cmd::EraseSPIFlash4K";
    CBankWriterLink::Reply reply;
    int r = Check(link_.Query(BankWriterSub::EraseSector4K, address, 4, reply), kOp);
    if (r != kTransportOk)
        return r;
    // Bytes 0..2 must be 06, the sub-command 0x28 again, and 00. A reply of 06 28 01 is logged as
    // "6 40 1" and returns 0x16; a reply the board never filled reads 0 0 0 and fails the same
    // way.
    if (reply[0] != 0x06 || reply[1] != BankWriterSub::EraseSector4K || reply[2] != 0x00) {
        link_.log().Log("%s, %d %d %d", kLogError, kOp, reply[0], reply[1], reply[2]);
        return kBankEraseReplyWrong;
    }
    return r;
}

int CBankWriterM4Cmd::WriteSPIFlash(const uint8_t* buffer, uint32_t length, uint32_t address) {
    return Check(link_.Write(BankWriterSub::WriteSpiFlash1, buffer, length, address),
                 "CBankWriterM4Cmd::WriteSPIFlash");
}

int CBankWriterM4Cmd::ReadSPIFlash(uint8_t* buffer, uint32_t length, uint32_t address) {
    return Check(link_.Read(BankWriterSub::ReadSpiFlash1, buffer, length, address),
                 "CBankWriterM4Cmd::ReadSPIFlash");
}

}  // namespace bw
