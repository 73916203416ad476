#pragma once
// The connection of one ICP command object to the ICP dongle: the dongle is
// reached as a mass-storage drive (vendor commands in CDBs) when such a drive
// is attached, otherwise as a HID device (feature, output and input reports).
// The choice is made once per OpenDevice and kept as the transport mode.
// Each ICP command class embeds its own link; nothing is shared.
//
// Error contract: Open returns 1 when a transport was opened, else 0. The
// command helpers return the codes of the transport they use (mass storage:
// 1, 5, 7, 8; HID: 1, 0x2A, 0x2C, 0x32, 0x33) and leave the HID reason in
// text() (mass-storage failures are logged by the channel, whose system text
// is also copied into text()). Nothing throws. One thread at a time; no locks.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "log/Prompt.h"  // ConsoleTextFn
#include "transport/DeviceBuses.h"
#include "transport/HidExchange.h"
#include "transport/MassStorageChannel.h"

namespace bw {

enum IcpTransportMode : uint32_t {
    kIcpTransportNone = 0,
    kIcpTransportMass = 1,
    kIcpTransportHid = 2,
};

class CIcpDongleLink {
public:
    static constexpr const char* kVendor = "korVane";
    static constexpr const char* kProduct = "USB-ICE V1.1 /B5";
    static constexpr uint16_t kHidVendorId = 0x7A16;
    static constexpr uint16_t kHidProductId = 0x5025;

    // `openLogName` names the owner in the log ("CU812OnlineICPCmd::OpenDevice");
    // `modeName` is the mode of the console lines ("Online ICP", "Offline ICP");
    // with `logInspectedDrives` every USB drive looked at is logged (level 5).
    CIcpDongleLink(DeviceBuses buses, std::string openLogName, std::string modeName,
                   bool logInspectedDrives, bool consoleMode, ConsoleTextFn consoleText);
    CIcpDongleLink(const CIcpDongleLink&) = delete;
    CIcpDongleLink& operator=(const CIcpDongleLink&) = delete;

    // Closes both transports, then looks for the dongle's drive and, when
    // none is attached, its HID device. In console mode prints
    // "Information: <mode> Mode Use Mass Storage Protocol.\r\n" or
    // "Information: <mode> Mode Use HID Protocol.\r\n" followed by
    // "Information: FeatureReportByteLength:%d, InputReportByteLength:%d,
    // OutputReportByteLength:%d.\r\n". 1 when one was opened, else 0.
    // A dongle another run holds is waited for (CMassStorageChannel::OpenDrive,
    // CHidIO::Open); when the drive stayed held, HID is not tried and busy()
    // tells the caller, which reports "Already other process access".
    // waitWhileBusy false: a held dongle is given up at once (detection).
    uint32_t Open(bool waitWhileBusy = true);
    // The last Open failed because another run holds the dongle.
    bool busy() const { return busy_; }
    // After a failed Open: what was looked for and seen (NoWriterFoundText).
    std::string NotFoundText() const;
    // After an Open that found the dongle held: which one and what to do
    // (HeldWritersText).
    std::string HeldText() const;
    // Closes both transports (HID report lengths become 0), mode 0.
    void Close();
    uint32_t mode() const { return mode_; }
    // The open dongle as /ListWriters names it (its port, else its node
    // path); empty when closed.
    std::string identifier() const;

    CMassStorageChannel& mass() { return mass_; }
    CHidExchange& hid() { return hid_; }
    // The reason of the last failed HID command (or mass-storage call).
    const std::string& text() const { return text_; }
    // The reply bytes of the last query (16 bytes): in mode 2 the HID
    // exchange's reply buffer, otherwise those of the last MassQuery. A mass
    // query starts from a zeroed reply, so a device that answers with fewer
    // bytes (or refuses) never leaves an earlier reply in place.
    const uint8_t* reply() const;

    // --- HID commands (used whatever the mode: a closed device fails with
    // 0x2A and "Please check to open the device") ---
    // Request (command, byte 3 = argument, bytes 8..11 = addressField), then
    // the response with copyLength reply bytes. 1, 0x2A or 0x2C.
    uint32_t HidQuery(uint8_t command, uint8_t argument, uint32_t copyLength,
                      uint32_t addressField = 0);
    // Request with length and address, then the data in output reports.
    // 1, 0x2A, 0x2C, 0x33.
    uint32_t HidWrite(uint8_t command, const uint8_t* data, uint32_t length, uint32_t address);
    // Request with byte 3 = 0x50, length and address, then the data from
    // input reports. 1, 0x2A, 0x2C, 0x32.
    uint32_t HidRead(uint8_t command, uint8_t* data, uint32_t length, uint32_t address);

    // The exchange's steps for requests the caller built in hid().request()
    // (after BeginRequest), with the reason of a failure kept in text().
    uint32_t HidTransact(uint32_t copyLength) { return hid_.Transact(copyLength, text_); }
    uint32_t HidWriteData(const uint8_t* data, uint32_t length, uint8_t status) {
        return hid_.WriteData(data, length, status, text_);
    }
    uint32_t HidReadData(uint8_t* data, uint32_t length, uint8_t status) {
        return hid_.ReadData(data, length, status, text_);
    }

    // --- Mass-storage commands (a closed drive fails with 5) ---
    // Short query with CDB bytes 2..5 = argument (most significant first) or,
    // when argumentByte is set, CDB byte 2 = that byte and 3..5 as left.
    uint32_t MassQuery(uint8_t sub, uint32_t length, uint32_t argument = 0);
    uint32_t MassQueryByte(uint8_t sub, uint32_t length, uint8_t argumentByte);
    // MassQuery for an identity (CID, PDID): also fails (7, reason in
    // text()) when the device refused it with its SCSI status.
    uint32_t MassIdentityQuery(uint8_t sub, uint32_t length);
    uint32_t MassWrite(uint8_t sub, const uint8_t* data, uint32_t length, uint32_t address);
    uint32_t MassRead(uint8_t sub, uint8_t* data, uint32_t length, uint32_t address);
    uint32_t MassDirectRead16(uint8_t sub);

    // The firmware version query 0xAA in the given transport: version =
    // reply bytes 0..3, most significant first. On 1, `text` is the version
    // as "%.2X.%.2X.%.2X.%.2X"; otherwise the failure reason.
    uint32_t MassGetFirmwareVersion(std::string& text, uint32_t& version);
    uint32_t HidGetFirmwareVersion(std::string& text, uint32_t& version);

private:
    void WriteConsole(const std::string& body) const;
    uint32_t Mass(int code);

    CMassStorageChannel mass_;
    CHidExchange hid_;
    std::string openLogName_;
    std::string modeName_;
    bool logInspectedDrives_;
    bool consoleMode_;
    ConsoleTextFn consoleText_;
    uint32_t MassQueryPrepared(uint8_t sub, uint32_t length);

    uint32_t mode_ = kIcpTransportNone;
    bool busy_ = false;
    bool hidSearched_ = false;
    std::string text_;
    std::array<uint8_t, CMassStorageChannel::kReplySize> massReply_{};
};

// "%.2X.%.2X.%.2X.%.2X" of a version, most significant byte first.
std::string FormatFirmwareVersion(uint32_t version);

}  // namespace bw
