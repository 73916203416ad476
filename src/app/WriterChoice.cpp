/*
 * Finds the attached writers and names the one a run uses. FindWriters walks the SCSI drive list
 * and classifies each drive with KindOfDrive, then walks the HID device list and matches the
 * dongle's vendor and product IDs. Each entry's identifier is the port, or the path when the port
 * is empty. ListWriters adds to each entry what AskFirmwareVersion gets by opening that writer
 * alone through WriterFilter, then writes one line per entry. ChosenWriter takes the identifier
 * from the request or from the environment.
 */
#include "app/WriterChoice.h"

#include <cstdlib>
#include <memory>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "transport/MassStorageChannel.h"
#include "transport/WriterFilter.h"
#include "writers/bank/BankWriterM4Cmd.h"
#include "writers/bank/BankWriterOTPCmd.h"
#include "writers/bank/BankWriterProtocol.h"
#include "writers/bank/BankWriterU812Cmd.h"
#include "writers/bank/BankWriterU8EECmd.h"
#include "writers/icp/IcpDongleLink.h"

namespace bw {
namespace {

using CT = ConsoleText;

constexpr const char* kIcpKind = "ICP dongle";
constexpr const char* kBankKind = "Bank writer";

// The writer kind of a drive and, for a Bank writer, the product text its
// command class opens it by.
const char* KindOfDrive(const ScsiDriveInfo& drive, const char** bankProduct = nullptr) {
    // Only USB drives can be writers; any other drive yields null and FindWriters skips it.
    if (!drive.usb)
        return nullptr;
    // The dongle test comes first, so a drive matching the dongle's vendor and product prefixes
    // counts as a dongle whatever the Bank lists hold.
    if (MatchesPrefixNoCase(drive.vendor, CIcpDongleLink::kVendor) &&
        MatchesPrefixNoCase(drive.product, CIcpDongleLink::kProduct))
        return kIcpKind;
    if (!MatchesPrefixNoCase(drive.vendor, kBankWriterVendor))
        return nullptr;
    // The four Bank product prefixes are tried in this order and the first match is reported, so
    // when two prefixes fit a product the earlier one names it.
    for (const char* product : {CBankWriterU812Cmd::kProduct, CBankWriterM4Cmd::kProduct,
                                CBankWriterU8EECmd::kProduct, CBankWriterOTPCmd::kProduct})
        if (MatchesPrefixNoCase(drive.product, product)) {
            if (bankProduct)
                *bankProduct = product;
            return kBankKind;
        }
    return nullptr;
}

// What the writer says of itself without a run: its firmware version, asked
// on that writer alone. A writer another run holds is not waited for (the
// list must not hold a line up) and is shown as busy; a writer that does not
// answer is shown as such. Nothing is written to the writer or its chip.
std::string AskFirmwareVersion(const DeviceBuses& buses, const WriterEntry& entry) {
    // Restricting the buses to the entry's identifier makes the query reach this writer and no
    // other of the same kind.
    WriterFilter only(buses, entry.identifier);
    const DeviceBuses one = only.buses();
    const std::string busy = "busy (another run holds it)";
    if (entry.kind == kIcpKind) {
        CIcpDongleLink link(one, "ListWriters", "List", false, false, nullptr);
        if (link.Open(false) != 1)
            return link.busy() ? busy : "no answer";
        std::string text;
        uint32_t version = 0;
        // The version query must use the transport that Open settled on for this dongle, mass
        // storage or HID.
        const bool mass = link.mode() == kIcpTransportMass;
        const uint32_t rc = mass ? link.MassGetFirmwareVersion(text, version)
                                 : link.HidGetFirmwareVersion(text, version);
        // A query the drive refused (CHECK CONDITION) leaves a zeroed reply,
        // which is no version.
        const bool answered = !mass || link.mass().LastQueryAnswered();
        link.Close();
        return rc == 1 && answered ? "firmware " + text : "no answer to the version query";
    }
    // Every entry that is not a dongle is a Bank writer, opened by the product text FindWriters
    // stored for it.
    CMassStorageChannel channel(one.scsi);
    MassStorageIdentity identity{kBankWriterVendor, entry.product, ""};
    if (channel.OpenDrive(identity, &CMassStorageChannel::ConfirmVersionEcho, false) != 1)
        return channel.busy() ? busy : "no answer";
    std::array<uint8_t, CMassStorageChannel::kReplySize> reply{};
    const int rc = channel.ShortQueryAt(BankWriterSub::Version, 0, CMassStorageChannel::kReplySize,
                                        reply.data(), reply.size());
    // The channel is closed before the reply is judged, so every path out of the query releases
    // the writer.
    channel.Close();
    // A reply counts only when the call returned 1 and the reply echoes the vendor operation in
    // byte 0 and the version sub-code in byte 1.
    if (rc != 1 || reply[0] != CMassStorageChannel::kVendorOperation ||
        reply[1] != BankWriterSub::Version)
        return "no answer to the version query";
    return "firmware " + BankVersionTextOfReply(reply.data());
}

}  // namespace

std::vector<WriterEntry> FindWriters(const DeviceBuses& buses) {
    std::vector<WriterEntry> writers;
    if (buses.scsi) {
        for (const ScsiDriveInfo& drive : buses.scsi->ListDrives()) {
            const char* product = nullptr;
            const char* kind = KindOfDrive(drive, &product);
            if (!kind)
                continue;
            // A Bank entry carries the matched product prefix; a dongle drive leaves product null
            // and so stores an empty text.
            writers.push_back({drive.port.empty() ? drive.path : drive.port, kind, "mass storage",
                               StrFormat("%s %s revision %s", drive.vendor.c_str(),
                                         drive.product.c_str(), drive.revision.c_str()),
                               product ? product : ""});
        }
    }
    if (buses.hid) {
        for (const HidDeviceInfo& device : buses.hid->Enumerate()) {
            if (device.vendorId != CIcpDongleLink::kHidVendorId ||
                device.productId != CIcpDongleLink::kHidProductId)
                continue;
            // HID dongles have no Bank product, so the last field is empty, and AskFirmwareVersion
            // sends them to the dongle branch by their kind.
            writers.push_back({device.port.empty() ? device.path : device.port, kIcpKind, "HID",
                               StrFormat("HID 0x%04X:0x%04X", device.vendorId, device.productId),
                               ""});
        }
    }
    return writers;
}

int ListWriters(AppContext& ctx) {
    std::vector<WriterEntry> writers = FindWriters(ctx.buses);
    // Every writer is queried before any line is written, so the lines come out together after the
    // last query.
    for (WriterEntry& w : writers)
        w.identity += ", " + AskFirmwareVersion(ctx.buses, w);
    if (writers.empty())
        ctx.Write(StrFormat("%s No writer found on the USB drives or the HID devices. %s",
                            CT::Information, CT::NewLine));
    for (const WriterEntry& w : writers)
        ctx.Write(StrFormat("%s Writer \"%s\" %s, %s, %s %s", CT::Information,
                            EscapeControls(w.identifier).c_str(), w.kind.c_str(),
                            w.transport.c_str(), EscapeControls(w.identity).c_str(), CT::NewLine));
    // An empty list is not a failure: the result is 1 either way.
    return 1;
}

std::string ChosenWriter(const ConsoleRequest& request) {
    if (request.WriterGiven)
        return request.Writer;
    // A variable that is set but empty gives the same empty result as an unset one.
    const char* value = std::getenv(kWriterVariable);
    return value ? std::string(value) : std::string();
}

}  // namespace bw
