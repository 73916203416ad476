#pragma once
// CHidIO: one HID writer dongle and its four report primitives (set/get
// feature report, write output report, read input report).
//
// Error contract: every primitive returns nonzero for success and 0 for
// failure, leaving the reason in `text`: "Please check to open the device"
// (closed), "Length is not match, dwLen=%d, m_Capabilities.FeatureReportByteLength=%d"
// (feature length), "WriteFile Timeout" (output report not taken within the
// limit), the system's text for a read time-out, or the system's text of the
// failing call. A successful feature or report transfer is followed by a
// 10 ms pause (Clock). Nothing throws. One thread at a time; no locks.
#include <cstdint>
#include <memory>
#include <string>

#include "transport/HidBus.h"

namespace bw {

class CHidIO {
public:
    static constexpr uint32_t kTransferLimitMs = 1000;
    static constexpr uint32_t kSettleMs = 10;

    // `bus` may be null (then Open never finds a device).
    explicit CHidIO(IHidBus* bus);
    virtual ~CHidIO();
    CHidIO(const CHidIO&) = delete;
    CHidIO& operator=(const CHidIO&) = delete;

    // Closes what is open, then opens the first device in enumeration order
    // with this vendor and product id. A match that cannot be opened is
    // passed over for the next one; when the only matches are held by other
    // runs, the enumeration is repeated until one frees up, for at most
    // kDeviceLockWaitMs (Clock::Limit). 1 when a device is open, else 0
    // (text: "No HID device 0x%04X:0x%04X" or the last open failure;
    // report() says what was seen and busy() that a match stayed held).
    // With waitWhileBusy false a held dongle is given up at once.
    int Open(uint16_t vendorId, uint16_t productId, std::string* text = nullptr,
             bool waitWhileBusy = true);
    const DiscoveryReport& report() const { return report_; }
    bool busy() const { return report_.busy; }
    // Drops the device, clears both pending flags and the capabilities.
    void Close();
    bool IsOpen() const { return device_ != nullptr; }

    // `length` must equal FeatureReportByteLength. buffer[0] is the report id.
    int SetFeature(const uint8_t* buffer, uint32_t length, std::string& text);
    // `length` may be shorter than FeatureReportByteLength. Set buffer[0] to
    // the report id before the call.
    int GetFeature(uint8_t* buffer, uint32_t length, std::string& text);
    // One output report, waiting at most 1000 ms (Clock::Limit). `written`
    // receives the bytes moved (0 on failure). A time-out leaves the write
    // pending flag set until Close.
    int WriteReport(const uint8_t* buffer, uint32_t length, uint32_t& written, std::string& text);
    // One input report (byte 0 = report id), waiting at most 1000 ms.
    int ReadReport(uint8_t* buffer, uint32_t length, uint32_t& read, std::string& text);

    // The open device's report lengths (zero when closed).
    const HidCaps& capabilities() const { return m_Capabilities; }
    bool readPending() const { return readPending_; }
    bool writePending() const { return writePending_; }
    const std::string& devicePath() const { return devicePath_; }
    // The open device as /ListWriters names it: its port, else its path.
    const std::string& deviceIdentifier() const { return deviceIdentifier_; }

private:
    // Closed or null buffer: the text and false.
    bool Usable(const void* buffer, std::string& text) const;

    IHidBus* bus_;
    std::unique_ptr<IHidDevice> device_;
    std::string devicePath_;
    std::string deviceIdentifier_;
    HidCaps m_Capabilities;
    bool readPending_ = false;
    bool writePending_ = false;
    DiscoveryReport report_;
};

}  // namespace bw
