#pragma once
// A named, process-wide mutex: a lock file of that name in the per-user
// temporary folder, held with flock for the life of the object. The first
// process to take it is the "first instance"; later ones see it held. The lock
// ends with the process, so a crashed instance never leaves it stuck.
#include <string>

namespace bw::platform {

class NamedMutex {
public:
    explicit NamedMutex(const std::string& name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // The lock file could be opened (the handle is valid).
    bool valid() const { return fd_ >= 0; }
    // This object holds the lock: no other live process created it before.
    bool first() const { return owner_; }
    // errno of the last failure (EWOULDBLOCK when another instance holds it).
    int error() const { return error_; }
    void Close();

private:
    int fd_ = -1;
    bool owner_ = false;
    int error_ = 0;
};

}  // namespace bw::platform
