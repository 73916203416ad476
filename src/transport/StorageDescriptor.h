#pragma once
// The storage adapter and device descriptors of a writer drive, as the debug
// log shows them. On Linux they are filled from what discovery read (the
// drive's INQUIRY vendor, product and revision and whether it sits on USB);
// values this platform does not know print as 0 / "False".
#include <cstdint>
#include <string>
#include <vector>

#include "log/KaLog.h"
#include "transport/ScsiBus.h"

namespace bw {

// Bus type values of the descriptors (7 = USB).
enum StorageBusType : uint32_t {
    kBusTypeUnknown = 0,
    kBusTypeScsi = 1,
    kBusTypeUsb = 7,
};

// "Unknown", "Scsi", "Atapi", "Ata", "1394", "Ssa", "Fibre", "Usb", "RAID" for
// 0..8, "Not Defined" for anything else.
const char* BusTypeName(uint32_t busType);

struct StorageAdapterDescriptor {
    uint32_t version = 0;
    uint32_t size = 0;
    uint32_t maximumTransferLength = 0;
    uint32_t maximumPhysicalPages = 0;
    uint32_t alignmentMask = 0;
    bool adapterUsesPio = false;
    bool adapterScansDown = false;
    bool commandQueueing = false;
    bool acceleratedTransfer = false;
    uint32_t busType = kBusTypeUnknown;
    uint16_t busMajorVersion = 0;
    uint16_t busMinorVersion = 0;
};

struct StorageDeviceDescriptor {
    uint32_t version = 0;
    uint32_t size = 0;
    uint8_t deviceType = 0;
    uint8_t deviceTypeModifier = 0;
    bool removableMedia = false;
    bool commandQueueing = false;
    std::string vendorId;
    std::string productId;
    std::string productRevision;
    std::string serialNumber;
    uint32_t busType = kBusTypeUnknown;
    uint32_t rawPropertiesLength = 0;
};

// The lines of the fixed debug blocks (pure; no logging).
std::vector<std::string> FormatAdapterDescriptor(const StorageAdapterDescriptor& d);
std::vector<std::string> FormatDeviceDescriptor(const StorageDeviceDescriptor& d);

// Write a block into the log at debug level, one record per line.
void PrintAdapterDescriptor(I_KaLog& log, const StorageAdapterDescriptor& d);
void PrintDeviceDescriptor(I_KaLog& log, const StorageDeviceDescriptor& d);

// The descriptors of a listed drive.
StorageAdapterDescriptor AdapterDescriptorOf(const ScsiDriveInfo& drive);
StorageDeviceDescriptor DeviceDescriptorOf(const ScsiDriveInfo& drive);

// Fills the product and vendor id texts of a drive and writes both
// descriptor blocks to the debug log. A drive with no identification at all
// has no device descriptor: the log gets "QueryPropertyForDevice - No device
// descriptor supported on the device", both texts are emptied and the result
// is false. True otherwise. Never throws; any thread (the log serialises).
bool QueryPropertyForDevice(std::string& productId, std::string& vendorId,
                            const ScsiDriveInfo& drive, I_KaLog& log);

}  // namespace bw
