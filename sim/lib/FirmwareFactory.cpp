/*
 * Chooses a device's firmware from the kind in its record: the ICP dongle and bank writers of a
 * known model get one, every other kind or an unknown record gets null.
 */
#include "BankWriterFirmware.h"
#include "Firmware.h"
#include "IcpDongleFirmware.h"

namespace bw::sim {

std::unique_ptr<DeviceFirmware> MakeFirmware(const DeviceRecord& device) {
    auto kind = KindOf(device);
    if (!kind)
        return nullptr;
    switch (*kind) {
        case DeviceKind::IcpDongle:
            return std::make_unique<IcpDongleFirmware>();
        case DeviceKind::BankWriter: {
            auto model = BankModelOf(device);
            // A bank writer whose model is missing or unknown gets no firmware.
            if (!model)
                return nullptr;
            return std::make_unique<BankWriterFirmware>(*model);
        }
        case DeviceKind::IceDongle:
        case DeviceKind::OtpDongle:
        case DeviceKind::UsbWriter:
            return nullptr;
    }
    // Reached only for a value outside the enum.
    return nullptr;
}

}  // namespace bw::sim
