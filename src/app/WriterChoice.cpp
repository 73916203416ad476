#include "app/WriterChoice.h"

#include <cstdlib>

#include "log/StrFormat.h"
#include "transport/MassStorageChannel.h"
#include "writers/bank/BankWriterM4Cmd.h"
#include "writers/bank/BankWriterOTPCmd.h"
#include "writers/bank/BankWriterProtocol.h"
#include "writers/bank/BankWriterU812Cmd.h"
#include "writers/bank/BankWriterU8EECmd.h"
#include "writers/icp/IcpDongleLink.h"

namespace bw {
namespace {

using CT = ConsoleText;

const char* KindOfDrive(const ScsiDriveInfo& drive) {
    if (!drive.usb)
        return nullptr;
    if (MatchesPrefixNoCase(drive.vendor, CIcpDongleLink::kVendor) &&
        MatchesPrefixNoCase(drive.product, CIcpDongleLink::kProduct))
        return "ICP dongle";
    if (!MatchesPrefixNoCase(drive.vendor, kBankWriterVendor))
        return nullptr;
    for (const char* product : {CBankWriterU812Cmd::kProduct, CBankWriterM4Cmd::kProduct,
                                CBankWriterU8EECmd::kProduct, CBankWriterOTPCmd::kProduct})
        if (MatchesPrefixNoCase(drive.product, product))
            return "Bank writer";
    return nullptr;
}

}  // namespace

std::vector<WriterEntry> FindWriters(const DeviceBuses& buses) {
    std::vector<WriterEntry> writers;
    if (buses.scsi) {
        for (const ScsiDriveInfo& drive : buses.scsi->ListDrives()) {
            const char* kind = KindOfDrive(drive);
            if (!kind)
                continue;
            writers.push_back({drive.port.empty() ? drive.path : drive.port, kind, "mass storage",
                               StrFormat("%s %s revision %s", drive.vendor.c_str(),
                                         drive.product.c_str(), drive.revision.c_str())});
        }
    }
    if (buses.hid) {
        for (const HidDeviceInfo& device : buses.hid->Enumerate()) {
            if (device.vendorId != CIcpDongleLink::kHidVendorId ||
                device.productId != CIcpDongleLink::kHidProductId)
                continue;
            writers.push_back({device.port.empty() ? device.path : device.port, "ICP dongle", "HID",
                               StrFormat("HID 0x%04X:0x%04X", device.vendorId, device.productId)});
        }
    }
    return writers;
}

int ListWriters(AppContext& ctx) {
    const std::vector<WriterEntry> writers = FindWriters(ctx.buses);
    if (writers.empty())
        ctx.Write(StrFormat("%s No writer found on the USB drives or the HID devices. %s",
                            CT::Information, CT::NewLine));
    for (const WriterEntry& w : writers)
        ctx.Write(StrFormat("%s Writer \"%s\" %s, %s, %s %s", CT::Information,
                            EscapeControls(w.identifier).c_str(), w.kind.c_str(),
                            w.transport.c_str(), EscapeControls(w.identity).c_str(), CT::NewLine));
    return 1;
}

std::string ChosenWriter(const ConsoleRequest& request) {
    if (request.WriterGiven)
        return request.Writer;
    const char* value = std::getenv(kWriterVariable);
    return value ? std::string(value) : std::string();
}

}  // namespace bw
