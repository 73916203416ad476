#include "transport/linux/HidrawHidBus.h"

#include <hidapi.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>

#include "platform/FileLock.h"
#include "platform/SystemError.h"
#include "transport/HidReportDescriptor.h"

namespace bw {
namespace {

constexpr size_t kMaxDescriptorSize = 4096;  // the kernel's HID_MAX_DESCRIPTOR_SIZE

bool InitHidapi(std::string* errorText) {
    static std::once_flag once;
    static int result = -1;
    std::call_once(once, [] { result = hid_init(); });
    if (result != 0 && errorText)
        *errorText = NarrowText(hid_error(nullptr));
    return result == 0;
}

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x110000) {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += '?';
    }
}

class HidrawHidDevice : public IHidDevice {
public:
    HidrawHidDevice(hid_device* device, HidCaps caps, bool numbered, platform::FileLock lock)
        : device_(device), caps_(caps), numbered_(numbered), lock_(std::move(lock)) {}
    ~HidrawHidDevice() override { hid_close(device_); }
    HidrawHidDevice(const HidrawHidDevice&) = delete;
    HidrawHidDevice& operator=(const HidrawHidDevice&) = delete;

    HidCaps Caps() const override { return caps_; }

    int SetFeature(const uint8_t* data, size_t length, std::string* errorText) override {
        return Result(hid_send_feature_report(device_, data, length), errorText);
    }
    int GetFeature(uint8_t* data, size_t length, std::string* errorText) override {
        return Result(hid_get_feature_report(device_, data, length), errorText);
    }
    int Write(const uint8_t* data, size_t length, int /*timeoutMs*/,
              std::string* errorText) override {
        return Result(hid_write(device_, data, length), errorText);
    }
    int Read(uint8_t* data, size_t length, int timeoutMs, std::string* errorText) override {
        if (numbered_)
            return Result(hid_read_timeout(device_, data, length, timeoutMs), errorText);
        if (length < 1) {
            if (errorText)
                *errorText = platform::SystemErrorText(EINVAL);
            return -1;
        }
        data[0] = 0;
        int n = Result(hid_read_timeout(device_, data + 1, length - 1, timeoutMs), errorText);
        return n > 0 ? n + 1 : n;
    }

private:
    int Result(int r, std::string* errorText) {
        if (r < 0 && errorText)
            *errorText = NarrowText(hid_error(device_));
        return r < 0 ? -1 : r;
    }

    hid_device* device_;
    HidCaps caps_;
    bool numbered_;
    platform::FileLock lock_;  // released after hid_close (members go after the body)
};

}  // namespace

std::string NarrowText(const wchar_t* text) {
    std::string out;
    if (!text)
        return out;
    for (; *text; ++text)
        AppendUtf8(out, static_cast<uint32_t>(*text));
    return out;
}

std::optional<std::vector<uint8_t>> ReadHidrawReportDescriptor(const platform::SysfsTree& sysfs,
                                                               const std::string& devicePath) {
    size_t slash = devicePath.find_last_of('/');
    std::string node = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    const std::string prefix = "hidraw";
    if (node.size() <= prefix.size() || node.compare(0, prefix.size(), prefix) != 0 ||
        !std::all_of(node.begin() + static_cast<std::ptrdiff_t>(prefix.size()), node.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }))
        return std::nullopt;
    return sysfs.ReadBytes("class/hidraw/" + node + "/device/report_descriptor",
                           kMaxDescriptorSize);
}

HidrawHidBus::HidrawHidBus(platform::SysfsTree sysfs) : sysfs_(std::move(sysfs)) {}

std::vector<HidDeviceInfo> HidrawHidBus::Enumerate() {
    std::vector<HidDeviceInfo> out;
    if (!InitHidapi(nullptr))
        return out;
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d; d = d->next) {
        if (!d->path)
            continue;
        HidDeviceInfo info{d->vendor_id, d->product_id, d->path, {}};
        const std::string node = info.path.substr(info.path.find_last_of('/') + 1);
        info.port = platform::SysfsTree::UsbPortOf(
            sysfs_.ResolvedComponents("class/hidraw/" + node + "/device"));
        out.push_back(std::move(info));
    }
    hid_free_enumeration(list);
    return out;
}

std::unique_ptr<IHidDevice> HidrawHidBus::Open(const std::string& path, std::string* errorText,
                                               DeviceOpenStatus* status) {
    if (status)
        *status = DeviceOpenStatus::Failed;
    if (!InitHidapi(errorText))
        return nullptr;
    // hidapi opens its own descriptor and offers no lock, so the run's lock
    // is held on a second descriptor of the same node.
    platform::FileLock lock;
    std::string lockText;
    platform::FileLock::Result locked = lock.LockNode(path, &lockText);
    if (locked != platform::FileLock::Result::Locked) {
        if (errorText)
            *errorText = lockText;
        if (status)
            *status = locked == platform::FileLock::Result::Busy ? DeviceOpenStatus::Busy
                                                                 : OpenStatusOfError(lock.error());
        return nullptr;
    }
    auto descriptor = ReadHidrawReportDescriptor(sysfs_, path);
    if (!descriptor) {
        if (errorText)
            *errorText = "Cannot read the report descriptor of " + path;
        return nullptr;
    }
    bool numbered = false;
    HidCaps caps = ParseReportLengths(*descriptor, &numbered);
    hid_device* device = hid_open_path(path.c_str());
    if (!device) {
        if (errorText)
            *errorText = NarrowText(hid_error(nullptr));
        return nullptr;
    }
    if (status)
        *status = DeviceOpenStatus::Opened;
    return std::make_unique<HidrawHidDevice>(device, caps, numbered, std::move(lock));
}

std::unique_ptr<IHidBus> MakeLinuxHidBus() {
    return std::make_unique<HidrawHidBus>();
}

}  // namespace bw
