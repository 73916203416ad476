/*
 * Lets the transport tests script HID dongles with no hardware. A FakeDongle holds both the script
 * and the record of traffic, and it is shared through shared_ptr between the test and every
 * FakeHidDevice opened on it, so a test can script it before opening and inspect it after the
 * device is gone. FakeHidBus lists its entries in the order they were added and opens them by
 * path. The answer to a feature read depends on the command byte of the last SetFeature and on
 * whether an output report or input read has come since.
 */
#pragma once
// Small HID fakes for the transport tests: a dongle whose feature responses
// follow a script (busy K times, then an answer), that records everything it
// is sent, and a bus listing such dongles in a fixed order.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "transport/HidBus.h"

namespace bw::test {

struct FakeDongle {
    HidCaps caps{1, 0xFF00, 65, 65, 65};
    // Feature responses: `busy` answers of status 0x01, then `marker` with
    // request command + 0x10 (or `status` when set), then `reply` bytes.
    int busy = 0;
    uint8_t marker = 0x5A;
    // With -1 the status byte is the request command plus 0x10, so command 0x21 gets 0x31 and
    // values past 0xFF wrap in the uint8_t cast.
    int status = -1;
    std::vector<uint8_t> reply;
    // Output reports: each answered (on the next GetFeature) with marker 0x6A.
    int writeResult = 1;  // 1: accept the whole report, 0: time out, -1: fail
    int setFeatureResult = 1;
    std::deque<std::vector<uint8_t>> inputReports;  // what Read returns, in order

    std::vector<std::vector<uint8_t>> features;  // sent with SetFeature
    std::vector<std::vector<uint8_t>> writes;    // output reports
    int getFeatures = 0;
    int reads = 0;
    int lastReadTimeoutMs = 0;
    int lastWriteTimeoutMs = 0;
    // Write and Read set this and SetFeature clears it; while it is set, the marker byte is 0x6A
    // instead of marker.
    bool afterData = false;
};

class FakeHidDevice : public IHidDevice {
public:
    explicit FakeHidDevice(std::shared_ptr<FakeDongle> d) : d_(std::move(d)) {}
    HidCaps Caps() const override { return d_->caps; }
    // Only a negative setFeatureResult fails; 0 is accepted like 1, and a failed call records
    // nothing.
    int SetFeature(const uint8_t* data, size_t length, std::string* errorText) override {
        if (d_->setFeatureResult < 0) {
            *errorText = "Broken pipe";
            return -1;
        }
        d_->features.emplace_back(data, data + length);
        d_->afterData = false;
        return static_cast<int>(length);
    }
    // The buffer is zeroed first and stays all zero below 3 bytes; byte 1 gets the marker, byte 2
    // the status and bytes 3 onward the reply, cut to fit the buffer. The command is byte 2 of the
    // last feature sent, or 0 if none was sent.
    int GetFeature(uint8_t* data, size_t length, std::string*) override {
        ++d_->getFeatures;
        std::memset(data, 0, length);
        if (length < 3)
            return static_cast<int>(length);
        uint8_t command = d_->features.empty() ? 0 : d_->features.back()[2];
        data[1] = d_->afterData ? 0x6A : d_->marker;
        if (d_->busy > 0) {
            --d_->busy;
            data[2] = 0x01;
        } else {
            data[2] = d_->status >= 0 ? static_cast<uint8_t>(d_->status)
                                      : static_cast<uint8_t>(command + 0x10);
            for (size_t i = 0; i < d_->reply.size() && 3 + i < length; ++i)
                data[3 + i] = d_->reply[i];
        }
        return static_cast<int>(length);
    }
    // The timeout is stored before the result is chosen, so it is kept even for a failing or
    // timed-out write; only accepted writes are recorded.
    int Write(const uint8_t* data, size_t length, int timeoutMs, std::string* errorText) override {
        d_->lastWriteTimeoutMs = timeoutMs;
        if (d_->writeResult < 0) {
            *errorText = "No such device";
            return -1;
        }
        if (d_->writeResult == 0)
            return 0;
        d_->writes.emplace_back(data, data + length);
        d_->afterData = true;
        return static_cast<int>(length);
    }
    // An empty queue returns 0, as a read that timed out would; a report longer than the buffer is
    // cut, and the rest is dropped.
    int Read(uint8_t* data, size_t length, int timeoutMs, std::string*) override {
        ++d_->reads;
        d_->lastReadTimeoutMs = timeoutMs;
        if (d_->inputReports.empty())
            return 0;
        std::vector<uint8_t> r = std::move(d_->inputReports.front());
        d_->inputReports.pop_front();
        size_t n = std::min(length, r.size());
        std::memcpy(data, r.data(), n);
        d_->afterData = true;
        return static_cast<int>(n);
    }

private:
    std::shared_ptr<FakeDongle> d_;
};

class FakeHidBus : public IHidBus {
public:
    // Every later Open of this path uses the returned dongle, so tests script it through this
    // pointer.
    std::shared_ptr<FakeDongle> Add(const std::string& path, uint16_t vid, uint16_t pid,
                                    bool openFails = false) {
        auto d = std::make_shared<FakeDongle>();
        devices.push_back({{vid, pid, path, {}}, d, openFails});
        return d;
    }
    std::vector<HidDeviceInfo> Enumerate() override {
        std::vector<HidDeviceInfo> out;
        for (const auto& e : devices)
            out.push_back(e.info);
        return out;
    }
    std::unique_ptr<IHidDevice> Open(const std::string& path, std::string* errorText,
                                     DeviceOpenStatus* status) override {
        // Every attempt is logged, including paths that no entry has.
        opened.push_back(path);
        // status starts as Failed, so an unknown path returns null with Failed and sets no error
        // text.
        if (status)
            *status = DeviceOpenStatus::Failed;
        for (auto& e : devices) {
            if (e.info.path != path)
                continue;
            // busy takes precedence over openFails, in both the text and the status.
            if (e.openFails || e.busy) {
                if (errorText)
                    *errorText = e.busy ? "in use by another run" : "Permission denied";
                if (status)
                    *status = e.busy ? DeviceOpenStatus::Busy : DeviceOpenStatus::Denied;
                return nullptr;
            }
            if (status)
                *status = DeviceOpenStatus::Opened;
            return std::make_unique<FakeHidDevice>(e.dongle);
        }
        return nullptr;
    }
    struct Entry {
        HidDeviceInfo info;
        std::shared_ptr<FakeDongle> dongle;
        bool openFails;  // permission denied
        // Add has no parameter for busy; tests set it on the entry in devices.
        bool busy = false;
    };
    std::vector<Entry> devices;
    std::vector<std::string> opened;
};

}  // namespace bw::test
