// The HID request/response exchange on its own: report lengths of any size at
// open, feature responses with any header, input and output reports of any
// count, with every copy length, status and data length a caller may ask for.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzDevices.h"
#include "transport/HidExchange.h"

namespace {

using namespace bw;
using bw::fuzz::Require;

// The same identity goes to the input bus and to Open, so Open looks for the device that the bus
// serves.
constexpr uint16_t kVendor = 0x7A16;
constexpr uint16_t kProduct = 0x5025;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    bw::fuzz::NoPauses();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz::DeviceScript script(in);
    fuzz::InputHidBus bus(script, kVendor, kProduct);
    CHidExchange hid(&bus);
    std::string text;
    // A failed open ends the run; only inputs that get through Open reach the exchange.
    if (hid.Open(kVendor, kProduct, text) != 1)
        return 0;
    // What Open accepted fits the report buffers.
    Require(hid.featureReportByteLength() > CHidExchange::kReplyOffset);
    Require(hid.featureReportByteLength() <= CHidExchange::kReportBufferSize);
    Require(hid.inputReportByteLength() <= CHidExchange::kReportBufferSize);
    Require(hid.outputReportByteLength() <= CHidExchange::kReportBufferSize);

    std::vector<uint8_t> buffer;
    // Up to 32 requests per input, ending early when the bytes run out.
    for (int step = 0; step < 32 && in.remaining_bytes() > 0; ++step) {
        const uint8_t command = in.ConsumeIntegral<uint8_t>();
        // Each step starts a new request with any command and second byte, then sets any length
        // and address.
        hid.BeginRequest(command, in.ConsumeIntegral<uint8_t>());
        hid.PutLengthAndAddress(in.ConsumeIntegral<uint32_t>(), in.ConsumeIntegral<uint32_t>());
        // The status the data calls are given is the command plus kDoneOffset, wrapping modulo 256
        // as a uint8_t.
        const uint8_t status = static_cast<uint8_t>(command + CHidExchange::kDoneOffset);
        switch (in.ConsumeIntegralInRange(0, 4)) {
            case 0: {
                // Any copy length from 0 to 64.
                uint32_t r = hid.Transact(in.ConsumeIntegralInRange<uint32_t>(0, 64), text);
                Require(r == kTransportOk || r == kHidRequestNotSent || r == kHidResponseMismatch);
                break;
            }
            case 1: {
                // Both header bytes and the 32-bit value come from the input, whether or not they
                // match the request.
                int r =
                    hid.HidGetResponse(in.ConsumeIntegral<uint8_t>(), in.ConsumeIntegral<uint8_t>(),
                                       in.ConsumeIntegral<uint32_t>(), text);
                Require(r == 0 || r == 1);
                break;
            }
            case 2: {
                // TransferLength sizes the buffer with 0x3000 as its limit; the bytes are a fixed
                // 0x77.
                buffer.assign(fuzz::TransferLength(in, 0x3000), 0x77);
                uint32_t r = hid.WriteData(buffer.data(), static_cast<uint32_t>(buffer.size()),
                                           status, text);
                Require(r == kTransportOk || r == kHidWriteFailed || r == kHidResponseMismatch);
                break;
            }
            case 3: {
                // Zeroed, so bytes a failed read leaves unfilled have a known value.
                buffer.assign(fuzz::TransferLength(in, 0x3000), 0);
                uint32_t r =
                    hid.ReadData(buffer.data(), static_cast<uint32_t>(buffer.size()), status, text);
                Require(r == kTransportOk || r == kHidReadFailed || r == kHidResponseMismatch);
                break;
            }
            default: {
                // A request sent whatever the open lengths say.
                int r = hid.SendRequest(text);
                // Sending must give 0 or 1.
                Require(r == 0 || r == 1);
                break;
            }
        }
    }
    return 0;
}
