/*
 * Holds at most one HID device taken from an IHidBus and moves feature, output and input reports
 * through it. Open enumerates the bus, opens the first vendor and product match, and fills in the
 * path, identifier and capabilities that the transfer methods then rely on. Close empties all of
 * these, and both the destructor and every Open call it first. Each transfer first passes Usable,
 * checks its length against the capabilities where it must, calls the device and pauses kSettleMs
 * after a success. The read and write pending flags are raised around each transfer and lowered on
 * success or error, so only a time-out leaves one set.
 */
#include "transport/HidIO.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "log/StrFormat.h"
#include "platform/Clock.h"
#include "platform/SystemError.h"

namespace bw {
namespace {

constexpr const char* kNotOpen = "Please check to open the device";

// The per-transfer wait in milliseconds: kTransferLimitMs passed through Clock::Limit and narrowed
// to int for the device's Read and Write.
int LimitMs() {
    return static_cast<int>(platform::Clock::Limit(CHidIO::kTransferLimitMs).count());
}

}  // namespace

CHidIO::CHidIO(IHidBus* bus) : bus_(bus) {}

CHidIO::~CHidIO() {
    Close();
}

void CHidIO::Close() {
    // Dropping the device ends whatever it still had outstanding.
    device_.reset();
    devicePath_.clear();
    deviceIdentifier_.clear();
    m_Capabilities = HidCaps{};
    readPending_ = false;
    writePending_ = false;
}

int CHidIO::Open(uint16_t vendorId, uint16_t productId, std::string* text, bool waitWhileBusy) {
    // Closing first means a failed Open leaves the object closed rather than still holding the
    // previous device.
    Close();
    report_.Clear();
    // This text stays when no enumerated device matches; each match that fails to open replaces
    // it, so the text handed back is the last failure seen.
    std::string failure = StrFormat("No HID device 0x%04X:0x%04X", vendorId, productId);
    if (bus_) {
        // A dongle another run holds is waited for as long as a run waits for
        // its page's own lock, then this run is refused as busy.
        const auto deadline = platform::Clock::Now() + platform::Clock::Limit(kDeviceLockWaitMs);
        // Each pass enumerates afresh and empties the three lists, so the report describes only
        // the latest pass.
        for (;;) {
            bool sawBusy = false;
            report_.seen.clear();
            report_.denied.clear();
            report_.held.clear();
            for (const HidDeviceInfo& info : bus_->Enumerate()) {
                report_.seen.push_back(info.path);
                if (info.vendorId != vendorId || info.productId != productId)
                    continue;
                std::string error;
                DeviceOpenStatus status = DeviceOpenStatus::Failed;
                std::unique_ptr<IHidDevice> device = bus_->Open(info.path, &error, &status);
                if (!device) {
                    failure = error.empty() ? "Cannot open " + info.path : error;
                    // A busy match is listed by port when it has one, a denied one by path; any
                    // other failure only changes the failure text.
                    if (status == DeviceOpenStatus::Busy) {
                        sawBusy = true;
                        report_.held.push_back(info.port.empty() ? info.path : info.port);
                    } else if (status == DeviceOpenStatus::Denied) {
                        report_.denied.push_back(info.path);
                    }
                    continue;
                }
                device_ = std::move(device);
                devicePath_ = info.path;
                deviceIdentifier_ = info.port.empty() ? info.path : info.port;
                // Read once here; SetFeature and GetFeature check their lengths against these
                // values.
                m_Capabilities = device_->Caps();
                return 1;
            }
            // The loop ends when no match was busy, waiting is off or the deadline has passed;
            // with one held dongle and waiting on, passes repeat every kDeviceLockPollMs until it
            // opens or time runs out.
            if (!sawBusy || !waitWhileBusy || platform::Clock::Now() >= deadline) {
                report_.busy = sawBusy;
                break;
            }
            std::this_thread::sleep_for(platform::Clock::Limit(kDeviceLockPollMs));
        }
    }
    if (text)
        *text = failure;
    return 0;
}

// Shared precondition of all four transfers; when the device is closed and the buffer is also
// null, the closed text wins.
bool CHidIO::Usable(const void* buffer, std::string& text) const {
    if (!device_) {
        text = kNotOpen;
        return false;
    }
    if (!buffer) {
        text = platform::SystemErrorText(EINVAL);
        return false;
    }
    return true;
}

int CHidIO::SetFeature(const uint8_t* buffer, uint32_t length, std::string& text) {
    if (!Usable(buffer, text))
        return 0;
    // Exact length is required: with a feature length of 9, a call with 8 or 10 bytes is refused
    // before any device call.
    if (length != m_Capabilities.featureReportByteLength) {
        text = StrFormat("Length is not match, dwLen=%d, m_Capabilities.FeatureReportByteLength=%d",
                         static_cast<int>(length),
                         static_cast<int>(m_Capabilities.featureReportByteLength));
        return 0;
    }
    std::string error;
    int n = device_->SetFeature(buffer, length, &error);
    if (n < 0) {
        text = error;
        return 0;
    }
    platform::Clock::Sleep(kSettleMs);
    return 1;
}

int CHidIO::GetFeature(uint8_t* buffer, uint32_t length, std::string& text) {
    if (!Usable(buffer, text))
        return 0;
    // Unlike SetFeature, a shorter length passes, so a 9-byte feature report can be read with
    // length 4.
    if (length > m_Capabilities.featureReportByteLength) {
        text = StrFormat("Length is not match, dwLen=%d, m_Capabilities.FeatureReportByteLength=%d",
                         static_cast<int>(length),
                         static_cast<int>(m_Capabilities.featureReportByteLength));
        return 0;
    }
    std::string error;
    int n = device_->GetFeature(buffer, length, &error);
    if (n < 0) {
        text = error;
        return 0;
    }
    platform::Clock::Sleep(kSettleMs);
    return 1;
}

int CHidIO::WriteReport(const uint8_t* buffer, uint32_t length, uint32_t& written,
                        std::string& text) {
    // Reset first so every failure path reports 0 bytes moved.
    written = 0;
    if (!Usable(buffer, text))
        return 0;
    // A write that timed out earlier stays marked pending; a new transfer is
    // started all the same, the device has dropped or finished the old one.
    writePending_ = true;
    std::string error;
    int n = device_->Write(buffer, length, LimitMs(), &error);
    if (n < 0) {
        writePending_ = false;
        text = error;
        return 0;
    }
    // n == 0 is the time-out: writePending_ stays true and written stays 0.
    if (n == 0) {
        text = "WriteFile Timeout";
        return 0;
    }
    writePending_ = false;
    // Clamped to the caller's length, so a device reporting 70 bytes for a 65-byte call yields 65.
    written = std::min(static_cast<uint32_t>(n), length);
    platform::Clock::Sleep(kSettleMs);
    return 1;
}

int CHidIO::ReadReport(uint8_t* buffer, uint32_t length, uint32_t& read, std::string& text) {
    read = 0;
    if (!Usable(buffer, text))
        return 0;
    // Left true only when the read times out (n == 0); errors and successes lower it again.
    readPending_ = true;
    std::string error;
    int n = device_->Read(buffer, length, LimitMs(), &error);
    if (n < 0) {
        readPending_ = false;
        text = error;
        return 0;
    }
    if (n == 0) {
        text = platform::SystemErrorText(ETIMEDOUT);
        return 0;
    }
    readPending_ = false;
    read = std::min(static_cast<uint32_t>(n), length);
    platform::Clock::Sleep(kSettleMs);
    return 1;
}

}  // namespace bw
