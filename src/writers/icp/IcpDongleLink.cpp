/*
 * Opens the dongle over mass storage or HID and runs vendor queries, writes and reads over
 * whichever transport the caller picks. Open must run first: it fixes mode_, which reply() and
 * identifier() follow, and sets busy_ and hidSearched_, which NotFoundText and HeldText read.
 * Every helper keeps its failure reason in text_, which later calls overwrite. Mass queries fill
 * the member reply buffer, while HID queries leave their reply in the exchange.
 */
#include "writers/icp/IcpDongleLink.h"

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/ByteOrder.h"

namespace bw {

namespace {
constexpr const char* kInformation = "Information:";
constexpr const char* kNewLine = "\r\n";
// Number of reply bytes asked for by the mass-storage firmware version query.
constexpr uint32_t kQueryLength = 16;
}  // namespace

// In mode none, both transports are closed, so an empty string is returned.
std::string CIcpDongleLink::identifier() const {
    if (mode_ == kIcpTransportMass)
        return mass_.deviceIdentifier();
    if (mode_ == kIcpTransportHid)
        return hid_.io().deviceIdentifier();
    return {};
}

// Example: 0x01020A0F gives "01.02.0A.0F", each byte as two upper-case hex digits.
std::string FormatFirmwareVersion(uint32_t version) {
    return StrFormat("%.2X.%.2X.%.2X.%.2X", (version >> 24) & 0xFF, (version >> 16) & 0xFF,
                     (version >> 8) & 0xFF, version & 0xFF);
}

// The buses are split: the SCSI bus goes to the mass-storage channel and the HID bus to the HID
// exchange.
CIcpDongleLink::CIcpDongleLink(DeviceBuses buses, std::string openLogName, std::string modeName,
                               bool logInspectedDrives, bool consoleMode, ConsoleTextFn consoleText)
    : mass_(buses.scsi),
      hid_(buses.hid),
      openLogName_(std::move(openLogName)),
      modeName_(std::move(modeName)),
      logInspectedDrives_(logInspectedDrives),
      consoleMode_(consoleMode),
      consoleText_(std::move(consoleText)) {}

void CIcpDongleLink::WriteConsole(const std::string& body) const {
    // Both console mode and a set callback are needed; otherwise the line is dropped silently.
    if (consoleMode_ && consoleText_)
        consoleText_(StrFormat("%s %s%s", kInformation, body.c_str(), kNewLine));
}

uint32_t CIcpDongleLink::Open(bool waitWhileBusy) {
    // Closing first resets mode_ to none, so a failed Open never leaves an earlier transport
    // looking open.
    Close();
    text_.clear();
    busy_ = false;
    hidSearched_ = false;
    // The log name is passed only when inspected drives should be logged; an empty name leaves
    // them unlogged.
    MassStorageIdentity identity{kVendor, kProduct,
                                 logInspectedDrives_ ? openLogName_ : std::string()};
    if (mass_.OpenDrive(identity, {}, waitWhileBusy) == 1) {
        mode_ = kIcpTransportMass;
        WriteConsole(modeName_ + " Mode Use Mass Storage Protocol.");
        return 1;
    }
    // A held drive ends the search without trying HID, so busy_ here always refers to the drive.
    if (mass_.busy()) {
        // The waiting is done: another run has this dongle.
        busy_ = true;
        text_ = "the dongle is in use by another run";
        return 0;
    }
    // Marks that the HID report belongs in NotFoundText and HeldText; an Open that found the drive
    // leaves it false.
    hidSearched_ = true;
    const uint32_t opened = hid_.Open(kHidVendorId, kHidProductId, text_, waitWhileBusy);
    // Only a failed HID open can set busy_; a successful open always clears it.
    busy_ = opened != 1 && hid_.io().busy();
    if (opened == 1) {
        GetLogger()->Log("%s, Connect HID Protocol VID = 0x%X, PID = 0x%X", kLogTrace,
                         openLogName_.c_str(), kHidVendorId, kHidProductId);
        mode_ = kIcpTransportHid;
        WriteConsole(modeName_ + " Mode Use HID Protocol.");
        WriteConsole(StrFormat(
            "FeatureReportByteLength:%d, InputReportByteLength:%d, OutputReportByteLength:%d.",
            hid_.featureReportByteLength(), hid_.inputReportByteLength(),
            hid_.outputReportByteLength()));
        return 1;
    }
    return 0;
}

std::string CIcpDongleLink::NotFoundText() const {
    const std::string wanted =
        StrFormat("a USB drive of vendor \"%s\" and product \"%s\", or a HID device 0x%04X:0x%04X",
                  kVendor, kProduct, kHidVendorId, kHidProductId);
    // The HID report is passed only when HID was actually searched in the last Open.
    return NoWriterFoundText(wanted, &mass_.report(), hidSearched_ ? &hid_.io().report() : nullptr);
}

std::string CIcpDongleLink::HeldText() const {
    // Drive holders come first, followed by any HID holders, in the order each report lists them.
    std::vector<std::string> held = mass_.report().held;
    if (hidSearched_)
        held.insert(held.end(), hid_.io().report().held.begin(), hid_.io().report().held.end());
    return HeldWritersText(held);
}

void CIcpDongleLink::Close() {
    mass_.Close();
    hid_.Close();
    mode_ = kIcpTransportNone;
}

const uint8_t* CIcpDongleLink::reply() const {
    // Any mode other than HID, including none, returns the mass buffer, which may be stale after a
    // HID query.
    return mode_ == kIcpTransportHid ? hid_.reply() : massReply_.data();
}

uint32_t CIcpDongleLink::HidQuery(uint8_t command, uint8_t argument, uint32_t copyLength,
                                  uint32_t addressField) {
    hid_.BeginRequest(command, argument);
    // An address of 0 leaves bytes 8..11 as BeginRequest set them; any other value is stored
    // little-endian.
    if (addressField != 0)
        StoreLE32(hid_.request() + 8, addressField);
    return hid_.Transact(copyLength, text_);
}

uint32_t CIcpDongleLink::HidWrite(uint8_t command, const uint8_t* data, uint32_t length,
                                  uint32_t address) {
    hid_.BeginRequest(command, 0);
    hid_.PutLengthAndAddress(length, address);
    // The data phase is skipped when the request is not acknowledged, so a refused command never
    // gets its data sent.
    uint32_t result = hid_.Transact(0, text_);
    if (result != kTransportOk)
        return result;
    // The completion status expected after the data is the command plus kDoneOffset, truncated to
    // a byte.
    return hid_.WriteData(data, length, static_cast<uint8_t>(command + CHidExchange::kDoneOffset),
                          text_);
}

uint32_t CIcpDongleLink::HidRead(uint8_t command, uint8_t* data, uint32_t length,
                                 uint32_t address) {
    hid_.BeginRequest(command, CHidExchange::kBulkToHost);
    hid_.PutLengthAndAddress(length, address);
    uint32_t result = hid_.Transact(0, text_);
    if (result != kTransportOk)
        return result;
    return hid_.ReadData(data, length, static_cast<uint8_t>(command + CHidExchange::kDoneOffset),
                         text_);
}

// Turns a channel code into the result; on failure text_ gets either the fixed open hint or the
// channel's own error text.
uint32_t CIcpDongleLink::Mass(int code) {
    if (code != static_cast<int>(kTransportOk))
        text_ = code == static_cast<int>(kTransportBadArgument) ? "Please check to open the device"
                                                                : mass_.lastErrorText();
    return static_cast<uint32_t>(code);
}

// The CDB argument bytes must already be in the channel's buffered CDB; MassQuery and
// MassQueryByte put them there.
uint32_t CIcpDongleLink::MassQueryPrepared(uint8_t sub, uint32_t length) {
    massReply_.fill(0);
    return Mass(mass_.ShortQuery(sub, length, massReply_.data(), massReply_.size()));
}

uint32_t CIcpDongleLink::MassQuery(uint8_t sub, uint32_t length, uint32_t argument) {
    CMassStorageChannel::PutAddress(mass_.BufferedCdb(), argument);
    return MassQueryPrepared(sub, length);
}

uint32_t CIcpDongleLink::MassIdentityQuery(uint8_t sub, uint32_t length) {
    const uint32_t result = MassQuery(sub, length);
    std::string why;
    if (result == kTransportOk && !mass_.LastQueryAnswered(&why)) {
        // A refused query brings no identity: its zeroed reply must not be
        // taken for a chip's CID or PDID.
        text_ = "The dongle did not answer the identity query (" + why + ")";
        // A transport success is downgraded here, so callers test only the result code.
        return kTransportCallFailed;
    }
    return result;
}

uint32_t CIcpDongleLink::MassQueryByte(uint8_t sub, uint32_t length, uint8_t argumentByte) {
    // Only byte 2 is changed; bytes 3..5 keep what the previous MassQuery wrote into the buffered
    // CDB.
    mass_.BufferedCdb()[2] = argumentByte;
    return MassQueryPrepared(sub, length);
}

uint32_t CIcpDongleLink::MassWrite(uint8_t sub, const uint8_t* data, uint32_t length,
                                   uint32_t address) {
    return Mass(mass_.BulkWrite(sub, data, length, address));
}

uint32_t CIcpDongleLink::MassRead(uint8_t sub, uint8_t* data, uint32_t length, uint32_t address) {
    return Mass(mass_.BulkRead(sub, data, length, address));
}

uint32_t CIcpDongleLink::MassDirectRead16(uint8_t sub) {
    return Mass(mass_.DirectRead16(sub));
}

uint32_t CIcpDongleLink::MassGetFirmwareVersion(std::string& text, uint32_t& version) {
    uint32_t result = MassQuery(0xAA, kQueryLength);
    if (result != kTransportOk) {
        text = text_;
        return result;
    }
    version = LoadBE32(massReply_.data());
    text = FormatFirmwareVersion(version);
    return result;
}

uint32_t CIcpDongleLink::HidGetFirmwareVersion(std::string& text, uint32_t& version) {
    // Only four reply bytes are copied, which is exactly what LoadBE32 reads.
    uint32_t result = HidQuery(0xAA, 0, 4);
    if (result != kTransportOk) {
        text = text_;
        return result;
    }
    version = LoadBE32(hid_.reply());
    text = FormatFirmwareVersion(version);
    return result;
}

}  // namespace bw
