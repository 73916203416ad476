/*
 * Builds the writer choice the main window shows. The constructor checks whether the OTP writer
 * program exists, fills the two entries and the note only for families 0 and 1, and preselects the
 * external entry when that was stored. It also stores the USB driver's device id back to the
 * profile when the id is not empty. Select and SetDontAsk change the choice, and Ok turns it into
 * a WriterUI value.
 */
#include "workflows/tools/DlgWriterSelect.h"

#include "config/job/UserProfile.h"
#include "writers/tools/OTPWriterCmd.h"
#include "writers/tools/USBWriterCmd.h"

namespace bw {

CDlgWriterSelect::CDlgWriterSelect(const std::string& programFolder, int family, int storedWriterUI,
                                   bool storedDontAsk)
    : family_(family), dontAsk_(storedDontAsk) {
    // The drivers are built only to learn which programs are there.
    COTPWriterCmd otp(programFolder, std::string());
    CUSBWriterCmd usb(programFolder, UserProfile().UsbWriterDeviceId());
    otpExists_ = otp.ToolExists();
    if (family_ == 0 || family_ == 1) {
        const char* external = otpExists_ ? "OTP Writer / USB Writer" : "USB Writer";
        entries_ = {"ICP Writer", external};
        note_ = family_ == 0
                    ? std::string(
                          "Note:\nU812 and UZW Series - ICP Writer\nU811 and "
                          "UZW_OTP Series - ") +
                          external
                    : std::string("Note:\nUZW Series - ICP Writer\nUZW_OTP Series - ") + external;
        // Any other stored value, kWriterNone included, preselects the ICP writer.
        selection_ = storedWriterUI == kWriterExternal ? 1 : 0;
    }
    if (!usb.DeviceId().empty())
        UserProfile().SetUsbWriterDeviceId(usb.DeviceId());
}

// Out-of-range indexes are ignored, so with no entries the selection stays 0.
void CDlgWriterSelect::Select(int index) {
    if (index >= 0 && index < static_cast<int>(entries_.size()))
        selection_ = index;
}

int CDlgWriterSelect::Ok(bool& dontAsk) const {
    dontAsk = dontAsk_;
    if (family_ != 0 && family_ != 1)
        return kWriterNone;
    return selection_ == 1 ? kWriterExternal : kWriterIcp;
}

}  // namespace bw
