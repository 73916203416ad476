#pragma once
// The bench folder on disk: the description "bench.ini", the lock file
// "bench.lock" and one file per device memory, "<device>.<memory>.bin".
//
// BenchStore only names things and is immutable after construction, so one
// object may be shared by every bus and device of a process and used from
// several threads. All reading and changing goes through a BenchTransaction,
// which holds the bench lock for its whole life.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "BenchDescription.h"
#include "BenchLock.h"
#include "MemoryFile.h"
#include "platform/FileLock.h"
#include "transport/DeviceOpen.h"

namespace bw::sim {

class BenchStore {
public:
    static constexpr const char* kDescriptionFile = "bench.ini";
    static constexpr const char* kLockFile = "bench.lock";
    // How long a request waits for the bench lock by default.
    static constexpr uint32_t kDefaultLockWaitMs = 3000;

    BenchStore(std::string folder, uint32_t lockWaitMs);

    const std::string& folder() const { return folder_; }
    uint32_t lockWaitMs() const { return lockWaitMs_; }
    std::string DescriptionPath() const;
    std::string LockPath() const;
    std::string MemoryPath(const std::string& device, const std::string& memory) const;
    // "<device>.lock": held (flock) by the run that has the device open, so
    // that one simulated writer serves one run at a time across processes.
    std::string DeviceLockPath(const std::string& device) const;
    // Takes the run lock of a device (its lock file) without waiting, as a
    // real device node is locked when it is opened. True with the lock in
    // `lock` (*status Opened); false with *why set, and *status Busy when
    // another run holds the device (otherwise left as it was).
    bool LockDevice(const std::string& device, platform::FileLock& lock, DeviceOpenStatus* status,
                    std::string* why) const;
    // The description file exists.
    bool Exists() const;

private:
    std::string folder_;
    uint32_t lockWaitMs_;
};

// One locked access to the bench: takes the lock and reads the description
// in the constructor; Commit writes it back when something marked it changed
// (a new file renamed over the old one); the destructor releases the lock
// without writing. Check ok() before use; on failure error() says why (lock
// not had in time, description missing or unreadable).
class BenchTransaction {
public:
    explicit BenchTransaction(const BenchStore& store);
    BenchTransaction(const BenchTransaction&) = delete;
    BenchTransaction& operator=(const BenchTransaction&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const BenchStore& store() const { return store_; }
    BenchDescription& description() { return description_; }
    void MarkChanged() { changed_ = true; }
    // Writes the description when changed. False with the reason in *error.
    bool Commit(std::string* error);

private:
    const BenchStore& store_;
    BenchLock lock_;
    BenchDescription description_;
    bool ok_ = false;
    bool changed_ = false;
    std::string error_;
};

// Writes a description file (used by init and by Commit): a new file beside
// it, renamed over the old one. False with the reason in *error.
bool WriteDescription(const BenchStore& store, const BenchDescription& description,
                      std::string* error);

// The memories of one device during one request, opened on first use.
class MemoryBank {
public:
    MemoryBank(const BenchStore& store, const DeviceRecord& device)
        : store_(store), device_(device) {}
    // The memory, or null when the device has no memory of that name or its
    // file cannot be opened (the reason is then in error()).
    MemoryFile* Get(const std::string& memory);
    const std::string& error() const { return error_; }

private:
    const BenchStore& store_;
    const DeviceRecord& device_;
    std::map<std::string, MemoryFile> open_;
    std::string error_;
};

}  // namespace bw::sim
