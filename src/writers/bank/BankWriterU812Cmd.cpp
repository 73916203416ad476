/*
 * Drives the U812 board through one CBankWriterLink: the version and per-flash identification
 * queries, whole-flash erases, bulk transfers on either storage flash and on the firmware area, a
 * one-request firmware write, and a chip reset. Each method hands its sub-command to the link and
 * passes the link's code straight back. No Check helper stands in between, so every failure except
 * one of WriteFirmware goes unlogged.
 */
#include "writers/bank/BankWriterU812Cmd.h"

#include "writers/bank/BankWriterProtocol.h"

namespace bw {

CBankWriterU812Cmd::CBankWriterU812Cmd(const DeviceBuses& buses, std::shared_ptr<I_KaLog> log)
    : link_(buses, std::move(log)) {}

CBankWriterU812Cmd::~CBankWriterU812Cmd() {
    link_.log().Log("%s", kLogTrace, "CBankWriterU812Cmd::~CBankWriterU812Cmd");
}

int CBankWriterU812Cmd::OpenDevice() {
    return link_.Open(kProduct);
}

int CBankWriterU812Cmd::CloseDevice() {
    link_.Close();
    return 1;
}

// version and value are written only when the query returns 1.
int CBankWriterU812Cmd::GetFirmwareVersion(std::string& version, uint32_t* value) {
    CBankWriterLink::Reply reply;
    int r = link_.Query16(BankWriterSub::Version, 0, reply);
    if (r == kTransportOk) {
        version = BankVersionTextOfReply(reply.data());
        if (value)
            *value = BankVersionOfReply(reply.data());
    }
    return r;
}

int CBankWriterU812Cmd::Info(uint8_t sub, std::string& info) {
    CBankWriterLink::Reply reply;
    int r = link_.Query16(sub, 0, reply);
    if (r == kTransportOk)
        info = SpiFlashInfoTextOfReply(reply.data());
    return r;
}

int CBankWriterU812Cmd::GetSPIFlash1DeviceInfo(std::string& info) {
    return Info(BankWriterSub::SpiFlash1Info, info);
}

int CBankWriterU812Cmd::GetSPIFlash2DeviceInfo(std::string& info) {
    return Info(BankWriterSub::SpiFlash2Info, info);
}

// A 16-byte direct read at address 0 starts the erase. A result of 1 means only that the transport
// succeeded, since the answer is not examined.
int CBankWriterU812Cmd::EraseSPIFlash1() {
    return link_.Direct16(BankWriterSub::EraseSpiFlash1);
}

int CBankWriterU812Cmd::EraseSPIFlash2() {
    return link_.Direct16(BankWriterSub::EraseSpiFlash2);
}

// The link splits the transfer into 16 KiB requests starting at address.
int CBankWriterU812Cmd::WriteSPIFlash1(const uint8_t* buffer, uint32_t length, uint32_t address) {
    return link_.Write(BankWriterSub::WriteSpiFlash1, buffer, length, address);
}

int CBankWriterU812Cmd::ReadSPIFlash1(uint8_t* buffer, uint32_t length, uint32_t address) {
    return link_.Read(BankWriterSub::ReadSpiFlash1, buffer, length, address);
}

int CBankWriterU812Cmd::WriteSPIFlash2(const uint8_t* buffer, uint32_t length, uint32_t address) {
    return link_.Write(BankWriterSub::WriteSpiFlash2, buffer, length, address);
}

int CBankWriterU812Cmd::ReadSPIFlash2(uint8_t* buffer, uint32_t length, uint32_t address) {
    return link_.Read(BankWriterSub::ReadSpiFlash2, buffer, length, address);
}

int CBankWriterU812Cmd::WriteFirmware(const uint8_t* buffer, uint32_t length, uint32_t address) {
    // The firmware is sent as a single request of the whole length, not in bulk chunks.
    int r = link_.WriteWhole(BankWriterSub::WriteFirmware, buffer, length, address);
    if (r != kTransportOk)
        link_.log().Log("%s, %d", kLogError, "CBankWriterU812Cmd::WriteFirmware", r);
    return r;
}

int CBankWriterU812Cmd::ReadFirmware(uint8_t* buffer, uint32_t length, uint32_t address) {
    return link_.Read(BankWriterSub::ReadFirmware, buffer, length, address);
}

int CBankWriterU812Cmd::ChipReset() {
    return link_.Direct16(BankWriterSub::ChipReset);
}

}  // namespace bw
