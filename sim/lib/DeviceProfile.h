#pragma once
// What each kind of simulated device is: its name in the control program, the
// prefix of its bench names, how it shows up on the buses (the identity texts
// a writer drive reports, the HID ids of the ICP dongle) and which memories it
// has, with their sizes. Pure data and functions; thread-safe.
//
// Memories (sizes in bytes; all are NOR flash, erased 0xFF):
// | device               | memories                                                          |
// |----------------------|-------------------------------------------------------------------|
// | icp-dongle           | flash (chip board flash, size from --flash-size, else the PDID    |
// |                      | rule ((PDID & 0x7F) + 1) x 4 KiB, else the board CID table),       |
// |                      | config 16 (at 0x200000 of the chip's address space), spi1 32 MiB,  |
// |                      | spi2 4 MiB (offline storage), firmware 256 KiB (dongle firmware)  |
// | ice-dongle           | flash, config 16 (as above), spi1 16 MiB (the chip's SPI flash)    |
// | bank-writer m4       | spi1 8 MiB                                                        |
// | bank-writer u812, m0 | spi1 8 MiB, spi2 2 MiB, firmware 256 KiB                          |
// | bank-writer otp      | spi1 8 MiB, firmware 256 KiB                                      |
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BenchDescription.h"

namespace bw::sim {

enum class DeviceKind { IcpDongle, IceDongle, BankWriter, OtpDongle, UsbWriter };
enum class BankModel { M4, U812, M0, Otp };
enum class Transport { Mass, Hid, None };

// The ICP dongle on the HID bus, and its report lengths in bytes including
// the report id byte: 64 bytes of payload per report, as on full-speed USB.
constexpr uint16_t kIcpHidVendorId = 0x7A16;
constexpr uint16_t kIcpHidProductId = 0x5025;
constexpr uint16_t kIcpHidReportLength = 65;
constexpr uint16_t kIcpHidUsagePage = 0xFF00;  // vendor-defined
constexpr uint16_t kIcpHidUsage = 0x0001;

// Chip address space of the ICP dongle's board: flash from 0, then the
// configuration words.
constexpr uint32_t kIcpConfigAddress = 0x200000;
constexpr uint32_t kConfigMemorySize = 16;

// Defaults of a new device.
constexpr uint32_t kDefaultCid = 0x8948;
constexpr uint32_t kDefaultPdid = 0x00D0007F;
constexpr uint32_t kDefaultFirmwareVersion = 0x01000000;

struct ScsiIdentity {
    std::string vendor;
    std::string product;
    std::string revision;
};

const char* KindName(DeviceKind kind);  // "icp-dongle", "ice-dongle", "bank-writer"
std::optional<DeviceKind> ParseKind(const std::string& text);
const char* BankModelName(BankModel model);  // "m4", "u812", "m0", "otp"
std::optional<BankModel> ParseBankModel(const std::string& text);
const char* TransportName(Transport transport);  // "mass", "hid", "none"
std::optional<Transport> ParseTransport(const std::string& text);
// "icp", "ice", "bank".
const char* NamePrefix(DeviceKind kind);

// The kind, model and transport a record says it has; nullopt when missing
// or unknown (a hand-edited description).
std::optional<DeviceKind> KindOf(const DeviceRecord& device);
std::optional<BankModel> BankModelOf(const DeviceRecord& device);
Transport TransportOf(const DeviceRecord& device);

// The drive identity of a device on the mass-storage bus; nullopt for a
// device that is not a writer drive.
std::optional<ScsiIdentity> ScsiIdentityOf(const DeviceRecord& device);
// The device is the ICP dongle on the HID bus.
bool IsHidDongle(const DeviceRecord& device);

// The chip flash size for a board: ((PDID & 0x7F) + 1) x 4096 when the PDID
// is readable (not all ones), else the size the board table gives the CID,
// else 512 KiB.
uint32_t DefaultChipFlashSize(uint32_t cid, uint32_t pdid);

// What "attach" asks for.
struct AttachRequest {
    DeviceKind kind = DeviceKind::IcpDongle;
    BankModel model = BankModel::M4;
    Transport transport = Transport::Mass;
    std::optional<uint32_t> cid;
    std::optional<uint32_t> pdid;
    std::optional<uint32_t> firmwareVersion;
    std::optional<uint32_t> flashSize;
    bool locked = false;
    bool speechChip = false;              // icp-dongle: a UZW speech chip on the board
    std::optional<std::string> chip;      // otp-dongle, usb-writer: chip name or "none"
    std::optional<std::string> deviceId;  // usb-writer
};

// Defaults of the external writers' devices.
constexpr const char* kDefaultOtpChip = "UZW120A";
constexpr const char* kDefaultUsbChip = "U811T20";
constexpr const char* kDefaultUsbDeviceId = "4660";
constexpr uint32_t kOtpMemorySize = 0x10000;
constexpr uint32_t kOtpSpiSize = 0x400000;
constexpr uint32_t kUsbFlashSize = 0x20000;

// A new device record with the identity values and memory sizes of its kind.
DeviceRecord NewDeviceRecord(const std::string& name, const AttachRequest& request);

}  // namespace bw::sim
