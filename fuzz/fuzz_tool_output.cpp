// The output lines of the external OTP and USB writer programs, as their
// drivers parse them: every line through every parser, with and without a
// message handler. Invariants: a percent reported is 0..100, the result words
// stay 0 or 1, and a USB run that saw an error line never passes afterwards.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "writers/tools/ToolOutputParsers.h"

namespace {

using namespace bw;
using bw::fuzz::Require;

class CheckingHandler : public I_ConsoleOTPWriterMsgHandler {
public:
    void ShowText(const std::string&) override {}
    void ShowResult(uint32_t colour, const std::string&) override {
        Require(colour == kToolColourPass || colour == kToolColourFail);
    }
    void SetPercent(int percent) override { Require(percent >= 0 && percent <= 100); }
    void ShowProgress(int show) override { Require(show == 0 || show == 1); }
};

bool Flag(int v) {
    return v == 0 || v == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One output line per input line, as the drivers cut them.
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckingHandler handler;
    OtpToolResults otp, otpQuiet;
    UsbToolResults usb, usbQuiet;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        ParseOtpResultLine(line, otp, &handler);
        ParseOtpResultLine(line, otpQuiet, nullptr);
        ParseOtpDeviceInfoLine(line, otp);
        ParseOtpOperationLine(line, &handler);
        ParseOtpOperationLine(line, nullptr);
        ParseSpiOperationLine(line, otp, &handler);
        ParseSpiOperationLine(line, otpQuiet, nullptr);
        if (IsOtpFailLine(line))
            Require(otp.OtpResult == 0 && otp.SpiResult == 0 && otp.PackResult == 0);
        ParseUsbDeviceInfoLine(line, usb);
        ParseUsbProcessLine(line, usb, &handler);
        ParseUsbProcessLine(line, usbQuiet, nullptr);
        if (usb.ErrorSeen)
            Require(usb.ProcessPassed == 0);
        std::string out;
        UsbInformationText(line, out);
        UsbErrorText(line, out);
        long long value = 0;
        LeadingInteger(TrimBlanks(line), value);
        start = end + 1;
    }
    Require(Flag(otp.DongleConnected) && Flag(otp.ChipPresent) && Flag(usb.DeviceFound) &&
            Flag(usb.ChipFound));
    return 0;
}
