/*
 * Reaches HID devices on Linux through hidapi's hidraw backend, loaded at run time on first use,
 * together with sysfs. Enumerate lists hidapi's devices and adds each one's USB port from sysfs.
 * Open locks the node and reads its report descriptor from sysfs to learn report lengths and
 * numbering. It then opens the node with hidapi and wraps the handle, together with the lock, in a
 * device object. Every call goes through one lazily loaded function table, whose problem text
 * stops each entry point when the library is not usable.
 */
#include "transport/linux/HidrawHidBus.h"

#include <hidapi.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <mutex>

#include "platform/DynamicLibrary.h"
#include "platform/FileLock.h"
#include "platform/SystemError.h"
#include "transport/HidReportDescriptor.h"

namespace bw {
namespace {

// Caps how many bytes of the report descriptor are read from sysfs.
constexpr size_t kMaxDescriptorSize = 4096;  // the kernel's HID_MAX_DESCRIPTOR_SIZE

// hidapi is loaded when the HID bus is first used, not at every start: a
// console run that never reaches a HID device (help, a mass-storage writer)
// does not pay for mapping it and libudev. The header gives the types only.
struct HidApi {
    platform::DynamicLibrary library;
    decltype(&hid_init) init = nullptr;
    decltype(&hid_error) error = nullptr;
    decltype(&hid_enumerate) enumerate = nullptr;
    decltype(&hid_free_enumeration) freeEnumeration = nullptr;
    decltype(&hid_open_path) openPath = nullptr;
    decltype(&hid_close) close = nullptr;
    decltype(&hid_send_feature_report) sendFeatureReport = nullptr;
    decltype(&hid_get_feature_report) getFeatureReport = nullptr;
    decltype(&hid_write) write = nullptr;
    decltype(&hid_read_timeout) readTimeout = nullptr;
    std::string problem;  // why it is not usable; empty when it is
};

constexpr const char* kHidapiLibrary = "libhidapi-hidraw.so.0";

template <typename F>
bool Bind(const platform::DynamicLibrary& library, const char* name, F& function) {
    // A missing symbol leaves the pointer null and returns false.
    function = reinterpret_cast<F>(library.Symbol(name));
    return function != nullptr;
}

const HidApi& Hidapi() {
    // Loaded for the life of the process and never unloaded: hidapi keeps
    // its own state (the last error text) that must stay valid until exit.
    static HidApi& api = *new HidApi;
    // call_once makes the load, the binding and hid_init happen once, even when several threads
    // ask first together. A failure is kept as well, so later calls see the same problem without
    // retrying.
    static std::once_flag once;
    std::call_once(once, [] {
        std::string why;
        if (!api.library.Open(kHidapiLibrary, &why)) {
            api.problem = std::string(kHidapiLibrary) + " cannot be loaded: " + why;
            return;
        }
        // The && chain stops at the first missing symbol, leaving the later pointers null.
        const bool bound = Bind(api.library, "hid_init", api.init) &&
                           Bind(api.library, "hid_error", api.error) &&
                           Bind(api.library, "hid_enumerate", api.enumerate) &&
                           Bind(api.library, "hid_free_enumeration", api.freeEnumeration) &&
                           Bind(api.library, "hid_open_path", api.openPath) &&
                           Bind(api.library, "hid_close", api.close) &&
                           Bind(api.library, "hid_send_feature_report", api.sendFeatureReport) &&
                           Bind(api.library, "hid_get_feature_report", api.getFeatureReport) &&
                           Bind(api.library, "hid_write", api.write) &&
                           Bind(api.library, "hid_read_timeout", api.readTimeout);
        if (!bound) {
            api.problem = std::string(kHidapiLibrary) + " lacks a function this program uses";
            return;
        }
        // A failing hid_init also marks the table unusable, with hidapi's error text as the
        // reason.
        if (api.init() != 0)
            api.problem = NarrowText(api.error(nullptr));
    });
    return api;
}

bool InitHidapi(std::string* errorText) {
    const HidApi& api = Hidapi();
    // Returns true only when loading, binding and hid_init all succeeded; errorText is left
    // untouched on success.
    if (!api.problem.empty() && errorText)
        *errorText = api.problem;
    return api.problem.empty();
}

// Encodes one code point as UTF-8: 0x41 gives the single byte 'A', 0xE9 gives 0xC3 0xA9, and
// values from 0x110000 up become '?'.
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
    // Each device closes its own hidapi handle; the table is never unloaded, so the call stays
    // valid at any time before exit.
    ~HidrawHidDevice() override { Hidapi().close(device_); }
    HidrawHidDevice(const HidrawHidDevice&) = delete;
    HidrawHidDevice& operator=(const HidrawHidDevice&) = delete;

    HidCaps Caps() const override { return caps_; }

    int SetFeature(const uint8_t* data, size_t length, std::string* errorText) override {
        return Result(Hidapi().sendFeatureReport(device_, data, length), errorText);
    }
    int GetFeature(uint8_t* data, size_t length, std::string* errorText) override {
        return Result(Hidapi().getFeatureReport(device_, data, length), errorText);
    }
    // The timeout is not passed on; hid_write is called without one.
    int Write(const uint8_t* data, size_t length, int /*timeoutMs*/,
              std::string* errorText) override {
        return Result(Hidapi().write(device_, data, length), errorText);
    }
    int Read(uint8_t* data, size_t length, int timeoutMs, std::string* errorText) override {
        if (numbered_)
            return Result(Hidapi().readTimeout(device_, data, length, timeoutMs), errorText);
        // For unnumbered reports hidapi delivers no report number, so byte 0 is set to 0 and the
        // read fills from byte 1. A 64-byte read into a 65-byte buffer returns 65; zero and
        // negative results pass unchanged.
        if (length < 1) {
            if (errorText)
                *errorText = platform::SystemErrorText(EINVAL);
            return -1;
        }
        data[0] = 0;
        int n = Result(Hidapi().readTimeout(device_, data + 1, length - 1, timeoutMs), errorText);
        return n > 0 ? n + 1 : n;
    }

private:
    // Collapses any negative hidapi result to -1 and, when asked, fetches hidapi's error text for
    // this handle; non-negative counts pass through.
    int Result(int r, std::string* errorText) {
        if (r < 0 && errorText)
            *errorText = NarrowText(Hidapi().error(device_));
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
    // Each wchar_t is taken as one code point.
    for (; *text; ++text)
        AppendUtf8(out, static_cast<uint32_t>(*text));
    return out;
}

std::optional<std::vector<uint8_t>> ReadHidrawReportDescriptor(const platform::SysfsTree& sysfs,
                                                               const std::string& devicePath) {
    size_t slash = devicePath.find_last_of('/');
    std::string node = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
    const std::string prefix = "hidraw";
    // Accepts only a node named hidraw followed by one or more digits. /dev/hidraw3 reads
    // class/hidraw/hidraw3/device/report_descriptor, while hidraw or hidrawX gives nullopt without
    // touching sysfs.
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
    // An unusable hidapi yields an empty list, not an error.
    if (!InitHidapi(nullptr))
        return out;
    // Vendor and product 0 ask hidapi for every HID device.
    hid_device_info* list = Hidapi().enumerate(0, 0);
    for (hid_device_info* d = list; d; d = d->next) {
        if (!d->path)
            continue;
        HidDeviceInfo info{d->vendor_id, d->product_id, d->path, {}};
        // With no slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole path
        // becomes the node.
        const std::string node = info.path.substr(info.path.find_last_of('/') + 1);
        info.port = platform::SysfsTree::UsbPortOf(
            sysfs_.ResolvedComponents("class/hidraw/" + node + "/device"));
        out.push_back(std::move(info));
    }
    // Each info holds its own copy of the path string, so the hidapi list can be freed here.
    Hidapi().freeEnumeration(list);
    return out;
}

std::unique_ptr<IHidDevice> HidrawHidBus::Open(const std::string& path, std::string* errorText,
                                               DeviceOpenStatus* status) {
    // Every failure below reports Failed unless the lock step says otherwise.
    if (status)
        *status = DeviceOpenStatus::Failed;
    if (!InitHidapi(errorText))
        return nullptr;
    // hidapi opens its own descriptor and offers no lock, so the run's lock
    // is held on a second descriptor of the same node.
    platform::FileLock lock;
    std::string lockText;
    // The lock is taken before anything else touches the device, so a held writer is refused
    // without reading its descriptor.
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
    // ParseReportLengths also reports whether reports carry a number, which decides how Read fills
    // its buffer.
    HidCaps caps = ParseReportLengths(*descriptor, &numbered);
    hid_device* device = Hidapi().openPath(path.c_str());
    if (!device) {
        if (errorText)
            *errorText = NarrowText(Hidapi().error(nullptr));
        return nullptr;
    }
    if (status)
        *status = DeviceOpenStatus::Opened;
    // The lock moves into the device and is released only when the device object is destroyed.
    return std::make_unique<HidrawHidDevice>(device, caps, numbered, std::move(lock));
}

std::unique_ptr<IHidBus> MakeLinuxHidBus() {
    return std::make_unique<HidrawHidBus>();
}

}  // namespace bw
