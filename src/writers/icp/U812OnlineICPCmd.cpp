/*
 * Dispatches each online dongle operation on link_.mode(): mass storage, HID, or 0 with no I/O
 * when nothing is open, so OpenDevice must succeed first. Identity replies are decoded
 * little-endian from link_.reply(). WriteMemory, ReadMemory and QueryStatus reduce every link
 * result to 1 or 0 and are bound into std::function members at construction. The page accessor
 * drives them for DownloadICP and UploadICP. LoadFirmwareFile finds the firmware path in the
 * diagnostics INI, reads the whole file, and keeps it only when a firmware mark is found.
 */
#include "writers/icp/U812OnlineICPCmd.h"

#include <fstream>

#include "log/KaLog.h"
#include "platform/ByteOrder.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"
#include "writers/icp/DongleFirmwareFile.h"

namespace bw {

namespace {
// Length handed to MassIdentityQuery for the CID and PDID queries.
constexpr uint32_t kQueryLength = 16;
// Reply bytes of a status query, on both transports.
constexpr uint32_t kStatusLength = 2;
// A dongle firmware image is a few hundred KiB; anything far larger is not one.
constexpr uint64_t kMaxFirmwareFile = 16ull * 1024 * 1024;

// Any non-success code becomes 0. For example, 0x2C or 7 returns 0, and the reason stays only in
// lastText().
uint32_t OneOrZero(uint32_t result) {
    return result == kTransportOk ? 1 : 0;
}
}  // namespace

// Members are built in declaration order. The std::function members come before pages_, so they
// exist when pages_ takes them. consoleText_ is copied before link_ moves consoleText. The lambdas
// capture this, and copying is deleted, so the pointer stays tied to this object.
CU812OnlineICPCmd::CU812OnlineICPCmd(DeviceBuses buses, bool consoleMode, ConsoleTextFn consoleText,
                                     std::string diagIniPath, std::string stationFolder,
                                     I_Prompt* prompt)
    : m_WriteMemory(
          [this](const uint8_t* b, uint32_t n, uint32_t a) { return WriteMemory(b, n, a); }),
      m_ReadMemory([this](uint8_t* b, uint32_t n, uint32_t a) { return ReadMemory(b, n, a); }),
      m_QueryStatus([this](uint32_t argument) { return QueryStatus(argument); }),
      consoleMode_(consoleMode),
      consoleText_(consoleText),
      link_(buses, "CU812OnlineICPCmd::OpenDevice", "Online ICP", true, consoleMode,
            std::move(consoleText)),
      diagIniPath_(std::move(diagIniPath)),
      stationFolder_(std::move(stationFolder)),
      pages_(CIcpPageAccessor::kDefaultPageSize, m_ReadMemory, m_WriteMemory, prompt) {}

CU812OnlineICPCmd::~CU812OnlineICPCmd() {
    GetLogger()->Log("%s", kLogTrace, "CU812OnlineICPCmd::~CU812OnlineICPCmd");
    link_.Close();
}

uint32_t CU812OnlineICPCmd::OpenDevice(bool waitWhileBusy) {
    return link_.Open(waitWhileBusy);
}

uint32_t CU812OnlineICPCmd::CloseDevice() {
    link_.Close();
    return 1;
}

uint32_t CU812OnlineICPCmd::GetFirmwareVersion(std::string& text, uint32_t& version) {
    switch (link_.mode()) {
        case kIcpTransportMass:
            return link_.MassGetFirmwareVersion(text, version);
        case kIcpTransportHid:
            return link_.HidGetFirmwareVersion(text, version);
        default:
            return 0;
    }
}

uint32_t CU812OnlineICPCmd::GetCID(uint32_t& cid) {
    uint32_t result = 0;
    switch (link_.mode()) {
        case kIcpTransportMass:
            result = link_.MassIdentityQuery(kCmdCid, kQueryLength);
            break;
        case kIcpTransportHid:
            // The HID query's last argument is the reply length, matching the bytes decoded: 2
            // here, 4 for PDID. For example, reply 34 12 gives cid 0x1234.
            result = link_.HidQuery(kCmdCid, 0, 2);
            break;
        default:
            return 0;
    }
    if (result == kTransportOk)
        cid = LoadLE16(link_.reply());
    return result;
}

uint32_t CU812OnlineICPCmd::GetPDID(uint32_t& pdid) {
    uint32_t result = 0;
    switch (link_.mode()) {
        case kIcpTransportMass:
            result = link_.MassIdentityQuery(kCmdPdid, kQueryLength);
            break;
        case kIcpTransportHid:
            result = link_.HidQuery(kCmdPdid, 0, 4);
            break;
        default:
            return 0;
    }
    if (result == kTransportOk)
        pdid = LoadLE32(link_.reply());
    return result;
}

uint32_t CU812OnlineICPCmd::EraseWholeChip() {
    switch (link_.mode()) {
        case kIcpTransportMass:
            return link_.MassDirectRead16(kCmdEraseChip);
        case kIcpTransportHid: {
            uint32_t result = link_.HidQuery(kCmdEraseChip, 0, 0);
            // An unsent erase request is reported as 0x2F rather than the generic 0x2A; every
            // other HID code passes through.
            return result == kHidRequestNotSent ? kEraseRequestNotSent : result;
        }
        default:
            return 0;
    }
}

uint32_t CU812OnlineICPCmd::LoadFirmwareFile(uint32_t& offset, uint32_t& version) {
    // Cleared first so that any failure below leaves firmwareFile() empty.
    firmwareFile_.clear();
    std::string path =
        platform::PrivateProfile::GetString("U812", "UsbHIDFwPath", "", diagIniPath_);
    if (path.empty())
        return 0;
    // Only a path starting with '/' counts as absolute; anything else is joined to stationFolder_.
    if (path.front() != '/')
        path = platform::JoinPath(stationFolder_, path);
    if (!platform::FileExists(path))
        return 0;
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return 0;
    const std::streamoff size = in.tellg();
    // Opened at the end (ios::ate), so tellg is the file size. A negative value means tellg
    // failed, and sizes above 16 MiB are refused with a log line.
    if (size < 0 || static_cast<uint64_t>(size) > kMaxFirmwareFile) {
        GetLogger()->Log("%s, %s: not a firmware file", kLogError,
                         "CU812OnlineICPCmd::LoadFirmwareFile", path.c_str());
        return 0;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    // An empty file skips the read and goes straight to the mark search.
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), size))
        return 0;
    DongleFirmwareMark mark;
    if (!FindDongleFirmwareMark(bytes, mark))
        return 0;
    offset = mark.offset;
    version = mark.version;
    // offset, version and the stored bytes change only when the mark was found.
    firmwareFile_ = std::move(bytes);
    return 1;
}

uint32_t CU812OnlineICPCmd::WriteFirmware(const uint8_t* buffer, uint32_t length) {
    switch (link_.mode()) {
        case kIcpTransportMass:
            // Firmware always starts at address 0. Unlike the memory calls, the link's result code
            // is returned unchanged.
            return link_.MassWrite(kCmdWriteFirmware, buffer, length, 0);
        case kIcpTransportHid:
            return link_.HidWrite(kCmdWriteFirmware, buffer, length, 0);
        default:
            return 0;
    }
}

uint32_t CU812OnlineICPCmd::ReadFirmware(uint8_t* buffer, uint32_t length) {
    switch (link_.mode()) {
        case kIcpTransportMass:
            return link_.MassRead(kCmdReadFirmware, buffer, length, 0);
        case kIcpTransportHid:
            return link_.HidRead(kCmdReadFirmware, buffer, length, 0);
        default:
            return 0;
    }
}

uint32_t CU812OnlineICPCmd::FinishFirmwareUpdate() {
    switch (link_.mode()) {
        case kIcpTransportMass:
            // Like EraseWholeChip, the mass form is a direct 16-byte read of the command, and the
            // HID form a query with no argument.
            return link_.MassDirectRead16(kCmdFinishFirmware);
        case kIcpTransportHid:
            return link_.HidQuery(kCmdFinishFirmware, 0, 0);
        default:
            return 0;
    }
}

uint32_t CU812OnlineICPCmd::WriteMemory(const uint8_t* buffer, uint32_t length, uint32_t address) {
    switch (link_.mode()) {
        case kIcpTransportMass:
            // Collapsed to 1 or 0 because m_WriteMemory, m_ReadMemory and the page accessor use
            // these results as plain success flags.
            return OneOrZero(link_.MassWrite(kCmdWriteMemory, buffer, length, address));
        case kIcpTransportHid:
            return OneOrZero(link_.HidWrite(kCmdWriteMemory, buffer, length, address));
        default:
            return 0;
    }
}

uint32_t CU812OnlineICPCmd::ReadMemory(uint8_t* buffer, uint32_t length, uint32_t address) {
    switch (link_.mode()) {
        case kIcpTransportMass:
            return OneOrZero(link_.MassRead(kCmdReadMemory, buffer, length, address));
        case kIcpTransportHid:
            return OneOrZero(link_.HidRead(kCmdReadMemory, buffer, length, address));
        default:
            return 0;
    }
}

uint32_t CU812OnlineICPCmd::QueryStatus(uint32_t argument) {
    switch (link_.mode()) {
        case kIcpTransportMass:
            // The same 32-bit argument goes to both transports; the two reply bytes are left in
            // link_.reply().
            return OneOrZero(link_.MassQuery(kCmdQueryStatus, kStatusLength, argument));
        case kIcpTransportHid:
            return OneOrZero(link_.HidQuery(kCmdQueryStatus, 0, kStatusLength, argument));
        default:
            return 0;
    }
}

// DownloadICP takes (buffer, address, n) while UploadICP takes (buffer, n, address); each forwards
// in its own order to the page accessor.
uint32_t CU812OnlineICPCmd::DownloadICP(const uint8_t* buffer, uint32_t address, uint32_t n) {
    return pages_.Download(buffer, address, n);
}

uint32_t CU812OnlineICPCmd::UploadICP(uint8_t* buffer, uint32_t n, uint32_t address) {
    return pages_.Upload(buffer, n, address);
}

}  // namespace bw
