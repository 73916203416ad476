/*
 * Wraps the SCSI and HID buses so that discovery sees only the chosen writer and opening is
 * limited to paths the latest listing returned. Each filtered bus drops non-matching entries from
 * the inner listing and records the surviving paths under a mutex. On Open it checks the path
 * against that record before passing the call to the inner bus.
 */
#include "transport/WriterFilter.h"

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/SystemError.h"

namespace bw {

bool IsChosenWriter(const std::string& port, const std::string& path,
                    const std::string& identifier) {
    // A known port wins: identifier "usb 1-2.3" matches a drive with that port even if its path is
    // /dev/sg2. With an empty port, the path itself must equal the identifier.
    return port.empty() ? path == identifier : port == identifier;
}

namespace {

// Open of a node the last listing did not offer: the chosen writer only.
template <typename Device>
std::unique_ptr<Device> RefuseOther(const std::string& path, const std::string& identifier,
                                    std::string* errorText, DeviceOpenStatus* status) {
    if (errorText)
        *errorText = path + " is not the chosen writer \"" + identifier +
                     "\": " + platform::SystemErrorText(ENOENT);
    if (status)
        *status = DeviceOpenStatus::Failed;
    return nullptr;
}

bool Offered(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

}  // namespace

class WriterFilter::Scsi : public IScsiBus {
public:
    Scsi(IScsiBus* inner, const std::string& identifier) : inner_(inner), identifier_(identifier) {}
    std::vector<ScsiDriveInfo> ListDrives() override {
        std::vector<ScsiDriveInfo> drives = inner_->ListDrives();
        std::erase_if(drives, [&](const ScsiDriveInfo& d) {
            return !IsChosenWriter(d.port, d.path, identifier_);
        });
        std::lock_guard<std::mutex> hold(mutex_);
        // Each listing replaces the record, so a path left out of the newest listing can no longer
        // be opened, and nothing can be opened before the first listing.
        offered_.clear();
        for (const ScsiDriveInfo& d : drives)
            offered_.push_back(d.path);
        return drives;
    }
    std::unique_ptr<IScsiDevice> Open(const std::string& path, std::string* errorText,
                                      DeviceOpenStatus* status) override {
        // The guard lives only for the if statement, so the inner Open runs without the mutex
        // held.
        if (std::lock_guard<std::mutex> hold(mutex_); !Offered(offered_, path))
            return RefuseOther<IScsiDevice>(path, identifier_, errorText, status);
        return inner_->Open(path, errorText, status);
    }

private:
    IScsiBus* inner_;
    const std::string& identifier_;
    std::mutex mutex_;  // discovery may run on a page's worker thread
    std::vector<std::string> offered_;
};

class WriterFilter::Hid : public IHidBus {
public:
    Hid(IHidBus* inner, const std::string& identifier) : inner_(inner), identifier_(identifier) {}
    std::vector<HidDeviceInfo> Enumerate() override {
        std::vector<HidDeviceInfo> devices = inner_->Enumerate();
        std::erase_if(devices, [&](const HidDeviceInfo& d) {
            return !IsChosenWriter(d.port, d.path, identifier_);
        });
        std::lock_guard<std::mutex> hold(mutex_);
        offered_.clear();
        for (const HidDeviceInfo& d : devices)
            offered_.push_back(d.path);
        return devices;
    }
    std::unique_ptr<IHidDevice> Open(const std::string& path, std::string* errorText,
                                     DeviceOpenStatus* status) override {
        if (std::lock_guard<std::mutex> hold(mutex_); !Offered(offered_, path))
            return RefuseOther<IHidDevice>(path, identifier_, errorText, status);
        return inner_->Open(path, errorText, status);
    }

private:
    IHidBus* inner_;
    const std::string& identifier_;
    std::mutex mutex_;  // discovery may run on a page's worker thread
    std::vector<std::string> offered_;
};

WriterFilter::WriterFilter(const DeviceBuses& inner, std::string identifier)
    : identifier_(std::move(identifier)), lockFolder_(inner.lockFolder) {
    // A null inner bus leaves the matching filtered bus null, and buses() passes that null on.
    if (inner.scsi)
        scsi_ = std::make_unique<Scsi>(inner.scsi, identifier_);
    if (inner.hid)
        hid_ = std::make_unique<Hid>(inner.hid, identifier_);
}

WriterFilter::~WriterFilter() = default;

DeviceBuses WriterFilter::buses() const {
    return DeviceBuses{scsi_.get(), hid_.get(), lockFolder_, identifier_};
}

}  // namespace bw
