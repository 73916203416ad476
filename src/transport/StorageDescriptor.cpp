/*
 * Builds the storage adapter and device descriptors of a discovered drive from its INQUIRY texts
 * and USB flag, turns them into fixed debug text blocks and logs them. QueryPropertyForDevice
 * drives the flow. It always logs the adapter block. It then logs the device block and hands back
 * vendor and product ids only when the drive reports any identification.
 */
#include "transport/StorageDescriptor.h"

#include "log/StrFormat.h"

namespace bw {
namespace {

const char* TrueFalse(bool v) {
    return v ? "True" : "False";
}

// Each size serves as both the version field and the total size field of its descriptor.
constexpr uint32_t kAdapterDescriptorSize = 0x20;
constexpr uint32_t kDeviceDescriptorSize = 0x28;

}  // namespace

const char* BusTypeName(uint32_t busType) {
    static const char* const kNames[] = {"Unknown", "Scsi",  "Atapi", "Ata", "1394",
                                         "Ssa",     "Fibre", "Usb",   "RAID"};
    // The bound check keeps lookups inside the nine names: 7 gives "Usb", and 9 or more gives "Not
    // Defined".
    if (busType < sizeof kNames / sizeof kNames[0])
        return kNames[busType];
    return "Not Defined";
}

std::vector<std::string> FormatAdapterDescriptor(const StorageAdapterDescriptor& d) {
    return {
        "***** STORAGE ADAPTER DESCRIPTOR DATA *****",
        StrFormat("              Version: %08x", d.version),
        StrFormat("            TotalSize: %08x", d.size),
        StrFormat("MaximumTransferLength: %08x (bytes)", d.maximumTransferLength),
        StrFormat(" MaximumPhysicalPages: %08x", d.maximumPhysicalPages),
        StrFormat("        AlignmentMask: %08x", d.alignmentMask),
        StrFormat("       AdapterUsesPio: %s", TrueFalse(d.adapterUsesPio)),
        StrFormat("     AdapterScansDown: %s", TrueFalse(d.adapterScansDown)),
        StrFormat("      CommandQueueing: %s", TrueFalse(d.commandQueueing)),
        StrFormat("  AcceleratedTransfer: %s", TrueFalse(d.acceleratedTransfer)),
        StrFormat("             Bus Type: %s", BusTypeName(d.busType)),
        StrFormat("    Bus Major Version: %04x", d.busMajorVersion),
        StrFormat("    Bus Minor Version: %04x", d.busMinorVersion),
    };
}

std::vector<std::string> FormatDeviceDescriptor(const StorageDeviceDescriptor& d) {
    return {
        "***** STORAGE DEVICE DESCRIPTOR DATA *****",
        StrFormat("              Version: %08x", d.version),
        StrFormat("            TotalSize: %08x", d.size),
        StrFormat("           DeviceType: %02x", d.deviceType),
        StrFormat("   DeviceTypeModifier: %02x", d.deviceTypeModifier),
        StrFormat("       RemovableMedia: %s", TrueFalse(d.removableMedia)),
        StrFormat("      CommandQueueing: %s", TrueFalse(d.commandQueueing)),
        StrFormat("            Vendor Id: %s", d.vendorId.c_str()),
        StrFormat("           Product Id: %s", d.productId.c_str()),
        StrFormat("     Product Revision: %s", d.productRevision.c_str()),
        StrFormat("        Serial Number: %s", d.serialNumber.c_str()),
        StrFormat("             Bus Type: %s", BusTypeName(d.busType)),
        StrFormat("  RawPropertiesLength: %08x", d.rawPropertiesLength),
    };
}

void PrintAdapterDescriptor(I_KaLog& log, const StorageAdapterDescriptor& d) {
    for (const auto& line : FormatAdapterDescriptor(d))
        log.Log("%s", kLogDebug, line.c_str());
}

void PrintDeviceDescriptor(I_KaLog& log, const StorageDeviceDescriptor& d) {
    for (const auto& line : FormatDeviceDescriptor(d))
        log.Log("%s", kLogDebug, line.c_str());
}

StorageAdapterDescriptor AdapterDescriptorOf(const ScsiDriveInfo& drive) {
    StorageAdapterDescriptor d;
    d.version = kAdapterDescriptorSize;
    d.size = kAdapterDescriptorSize;
    // Only version, size and bus type are filled; every other field keeps its zero or false
    // default and prints that way.
    d.busType = drive.usb ? kBusTypeUsb : kBusTypeScsi;
    return d;
}

StorageDeviceDescriptor DeviceDescriptorOf(const ScsiDriveInfo& drive) {
    StorageDeviceDescriptor d;
    d.version = kDeviceDescriptorSize;
    d.size = kDeviceDescriptorSize;
    d.vendorId = drive.vendor;
    d.productId = drive.product;
    d.productRevision = drive.revision;
    d.busType = drive.usb ? kBusTypeUsb : kBusTypeScsi;
    return d;
}

bool QueryPropertyForDevice(std::string& productId, std::string& vendorId,
                            const ScsiDriveInfo& drive, I_KaLog& log) {
    // Clearing first makes both texts empty on the false path.
    productId.clear();
    vendorId.clear();
    // The adapter block is logged for every drive, before the identification check.
    PrintAdapterDescriptor(log, AdapterDescriptorOf(drive));
    // Any one non-empty INQUIRY text is enough for a device descriptor, so a drive with a vendor
    // only still yields true with an empty product id.
    if (drive.vendor.empty() && drive.product.empty() && drive.revision.empty()) {
        log.Log("%s - No device descriptor supported on the device", kLogDebug,
                "QueryPropertyForDevice");
        return false;
    }
    StorageDeviceDescriptor device = DeviceDescriptorOf(drive);
    PrintDeviceDescriptor(log, device);
    // The ids are taken from the descriptor, so they match exactly what was logged.
    vendorId = device.vendorId;
    productId = device.productId;
    return true;
}

}  // namespace bw
