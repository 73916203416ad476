#pragma once
// Keeps every run of a process on one chosen writer (/Writer:, BURNWRIGHT_WRITER):
// the filtered buses list only the drives and HID devices whose port
// (ScsiDriveInfo::port, HidDeviceInfo::port) is the chosen identifier and
// refuse to open any other node. Discovery above them is unchanged, so a
// chosen writer that another run holds is waited for as any held writer is
// (kDeviceLockWaitMs) and then refused as busy; another writer is never
// taken instead. The inner buses must outlive the filter.
#include <memory>
#include <string>
#include <vector>

#include "transport/DeviceBuses.h"

namespace bw {

// True when a listed device is the writer `identifier` names: its port, or
// its node path when the backend knows no port.
bool IsChosenWriter(const std::string& port, const std::string& path,
                    const std::string& identifier);

class WriterFilter {
public:
    WriterFilter(const DeviceBuses& inner, std::string identifier);
    ~WriterFilter();
    WriterFilter(const WriterFilter&) = delete;
    WriterFilter& operator=(const WriterFilter&) = delete;

    // The filtered buses (the inner lock folder); valid while the filter lives.
    DeviceBuses buses() const;
    const std::string& identifier() const { return identifier_; }

private:
    class Scsi;
    class Hid;
    std::string identifier_;
    std::unique_ptr<Scsi> scsi_;
    std::unique_ptr<Hid> hid_;
    std::string lockFolder_;
};

}  // namespace bw
