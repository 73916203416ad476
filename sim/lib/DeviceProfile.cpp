/*
 * Converts device kinds, bank writer models and transports to and from the names stored in
 * bench.ini, and reads those keys back from a DeviceRecord. It also builds the record of a newly
 * attached device. The kBankRows table supplies each model's name, its SCSI product string and its
 * optional memories; the board table gives default flash sizes.
 */
#include "DeviceProfile.h"

#include "SpeechChip.h"

namespace bw::sim {
namespace {

// One bank writer model: its name in bench.ini, its SCSI product string, and whether
// NewDeviceRecord gives it memory.spi2 and memory.firmware.
struct BankRow {
    BankModel model;
    const char* name;
    const char* product;
    bool spi2;
    bool firmware;
};
constexpr BankRow kBankRows[] = {
    {BankModel::M4, "m4", "M4 BankWriter1.0", false, false},
    {BankModel::U812, "u812", "U812 Bank Writer", true, true},
    {BankModel::M0, "m0", "M0 Bank Writer", true, true},
    {BankModel::Otp, "otp", "KaOTP BankWriter", false, true},
};

// A model that is not in the table falls back to the first row, so its name, product and memories
// are those of "m4".
const BankRow& RowOf(BankModel model) {
    for (const auto& row : kBankRows)
        if (row.model == model)
            return row;
    return kBankRows[0];
}

// Board CIDs and the flash size of their chip.
struct BoardRow {
    uint32_t cid;
    uint32_t size;
};
constexpr BoardRow kBoards[] = {
    {0x8908, 0x40000}, {0x8941, 0x60000}, {0x8944, 0x30000}, {0x8948, 0x80000}, {0x8996, 0x100000},
};

constexpr uint32_t kIcpSpi1Size = 0x2000000;
constexpr uint32_t kIcpSpi2Size = 0x400000;
constexpr uint32_t kIceSpi1Size = 0x1000000;
constexpr uint32_t kBankSpi1Size = 0x800000;
constexpr uint32_t kBankSpi2Size = 0x200000;
constexpr uint32_t kFirmwareSize = 0x40000;

const char kIcpVendor[] = "korVane";
const char kIcpProduct[] = "USB-ICE V1.1 /B5";
const char kBankVendor[] = "Korvane";
const char kRevision[] = "1.00";

}  // namespace

const char* KindName(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::IcpDongle:
            return "icp-dongle";
        case DeviceKind::IceDongle:
            return "ice-dongle";
        case DeviceKind::BankWriter:
            return "bank-writer";
        case DeviceKind::OtpDongle:
            return "otp-dongle";
        case DeviceKind::UsbWriter:
            return "usb-writer";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

std::optional<DeviceKind> ParseKind(const std::string& text) {
    // Matching against KindName keeps each kind's text in one place, so parsing accepts exactly
    // the names that formatting writes.
    for (auto k : {DeviceKind::IcpDongle, DeviceKind::IceDongle, DeviceKind::BankWriter,
                   DeviceKind::OtpDongle, DeviceKind::UsbWriter})
        if (text == KindName(k))
            return k;
    return std::nullopt;
}

const char* BankModelName(BankModel model) {
    return RowOf(model).name;
}

std::optional<BankModel> ParseBankModel(const std::string& text) {
    for (const auto& row : kBankRows)
        if (text == row.name)
            return row.model;
    return std::nullopt;
}

const char* TransportName(Transport transport) {
    switch (transport) {
        case Transport::Mass:
            return "mass";
        case Transport::Hid:
            return "hid";
        case Transport::None:
            return "none";
    }
    return "?";
}

std::optional<Transport> ParseTransport(const std::string& text) {
    for (auto t : {Transport::Mass, Transport::Hid, Transport::None})
        if (text == TransportName(t))
            return t;
    return std::nullopt;
}

const char* NamePrefix(DeviceKind kind) {
    switch (kind) {
        case DeviceKind::IcpDongle:
            return "icp";
        case DeviceKind::IceDongle:
            return "ice";
        case DeviceKind::BankWriter:
            return "bank";
        case DeviceKind::OtpDongle:
            return "otp";
        case DeviceKind::UsbWriter:
            return "usb";
    }
    return "dev";
}

std::optional<DeviceKind> KindOf(const DeviceRecord& device) {
    auto v = device.Get("kind");
    return v ? ParseKind(*v) : std::nullopt;
}

std::optional<BankModel> BankModelOf(const DeviceRecord& device) {
    auto v = device.Get("model");
    return v ? ParseBankModel(*v) : std::nullopt;
}

Transport TransportOf(const DeviceRecord& device) {
    auto v = device.Get("transport");
    auto t = v ? ParseTransport(*v) : std::nullopt;
    // A missing or unknown transport counts as none.
    return t.value_or(Transport::None);
}

std::optional<ScsiIdentity> ScsiIdentityOf(const DeviceRecord& device) {
    auto kind = KindOf(device);
    // Only mass-storage devices have a SCSI identity. For an ICP dongle the vendor and product
    // strings are fixed; a bank writer needs a model that parses, and its product comes from that
    // model's row.
    if (!kind || TransportOf(device) != Transport::Mass)
        return std::nullopt;
    if (*kind == DeviceKind::IcpDongle)
        return ScsiIdentity{kIcpVendor, kIcpProduct, kRevision};
    if (*kind == DeviceKind::BankWriter) {
        auto model = BankModelOf(device);
        if (!model)
            return std::nullopt;
        return ScsiIdentity{kBankVendor, RowOf(*model).product, kRevision};
    }
    return std::nullopt;
}

bool IsHidDongle(const DeviceRecord& device) {
    return KindOf(device) == DeviceKind::IcpDongle && TransportOf(device) == Transport::Hid;
}

uint32_t DefaultChipFlashSize(uint32_t cid, uint32_t pdid) {
    // A pdid other than all ones gives the size from its low 7 bits in 4096-byte steps. For
    // example, pdid 0x0F gives (15 + 1) * 4096 = 0x10000, and the largest value, 0x7F, gives
    // 0x80000.
    if (pdid != 0xFFFFFFFFu)
        return ((pdid & 0x7F) + 1) * 4096;
    // Otherwise the cid picks a size from the board table, and an unknown cid gets 0x80000.
    for (const auto& board : kBoards)
        if (board.cid == cid)
            return board.size;
    return 0x80000;
}

DeviceRecord NewDeviceRecord(const std::string& name, const AttachRequest& request) {
    DeviceRecord d(name);
    // Set appends new keys, so the order of the calls below is the order of the lines in the
    // device's section.
    d.Set("kind", KindName(request.kind));
    switch (request.kind) {
        case DeviceKind::IcpDongle:
        case DeviceKind::IceDongle: {
            const bool icp = request.kind == DeviceKind::IcpDongle;
            uint32_t cid = request.cid.value_or(kDefaultCid);
            uint32_t pdid = request.pdid.value_or(kDefaultPdid);
            // An ICE dongle always gets transport none, whatever the request asks for.
            d.Set("transport", TransportName(icp ? request.transport : Transport::None));
            // Version and pdid are padded to 8 hex digits and cid to 4. Memory sizes are written
            // unpadded, for example 0x800000.
            d.SetHex("version", request.firmwareVersion.value_or(kDefaultFirmwareVersion), 8);
            d.SetHex("cid", cid, 4);
            d.SetHex("pdid", pdid, 8);
            // An explicit flash size wins. Otherwise the size is derived from the cid and pdid
            // chosen just above, including their defaults.
            d.SetHex("memory.flash", request.flashSize.value_or(DefaultChipFlashSize(cid, pdid)));
            d.SetHex("memory.config", kConfigMemorySize);
            d.SetHex("memory.spi1", icp ? kIcpSpi1Size : kIceSpi1Size);
            if (icp) {
                d.Set("reset", "1");  // the offline writer's reset line: target released
                d.SetHex("memory.spi2", kIcpSpi2Size);
                d.SetHex("memory.firmware", kFirmwareSize);
                // Only an ICP dongle can carry the speech chip; SpeechChip::Describe adds its keys
                // after the memories.
                if (request.speechChip)
                    SpeechChip::Describe(d);
            }
            break;
        }
        case DeviceKind::BankWriter: {
            const BankRow& row = RowOf(request.model);
            d.Set("model", row.name);
            d.Set("transport", TransportName(Transport::Mass));
            d.SetHex("version", request.firmwareVersion.value_or(kDefaultFirmwareVersion), 8);
            d.SetHex("memory.spi1", kBankSpi1Size);
            // The spi2 and firmware memories follow the model's row: m4 gets only spi1, u812 and
            // m0 get all three, and otp gets spi1 and firmware.
            if (row.spi2)
                d.SetHex("memory.spi2", kBankSpi2Size);
            if (row.firmware)
                d.SetHex("memory.firmware", kFirmwareSize);
            break;
        }
        case DeviceKind::OtpDongle:
            d.Set("transport", TransportName(Transport::None));
            d.SetHex("version", request.firmwareVersion.value_or(kDefaultFirmwareVersion), 8);
            d.Set("chip", request.chip.value_or(kDefaultOtpChip));
            // A new OTP dongle starts with both of these switches at 0.
            d.Set("locked", "0");
            d.Set("offline-lock", "0");
            d.SetHex("memory.otp", kOtpMemorySize);
            d.SetHex("memory.spi1", kOtpSpiSize);
            break;
        case DeviceKind::UsbWriter:
            d.Set("transport", TransportName(Transport::None));
            // A USB writer gets no version key; its chip and device id come from the request or
            // from the defaults.
            d.Set("chip", request.chip.value_or(kDefaultUsbChip));
            d.Set("device-id", request.deviceId.value_or(kDefaultUsbDeviceId));
            d.SetHex("memory.flash", kUsbFlashSize);
            break;
    }
    return d;
}

}  // namespace bw::sim
