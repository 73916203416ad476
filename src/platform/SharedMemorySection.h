#pragma once
// A named block of memory shared between processes (POSIX shared memory:
// shm_open + mmap), mapped read/write for the life of the object or until
// Close(). The Windows-style names the rest of the system uses
// ("Global\Name", "Local\Name") map to the POSIX name "/Name"; a name that
// already starts with '/' is used as it is.
//
// A POSIX segment outlives the processes that use it (unlike a Windows
// section, which ends with its last handle), so existence alone does not say
// whether anyone still uses it. A user marks its use with HoldInUse() (a
// shared lock on the segment, released by Close or by the process ending,
// even a crashed one); others ask InUseElsewhere().
//
// Ownership: the segment's name is global, so another user may have created
// it first. Create makes a new segment with mode 0600 (exactly, whatever the
// umask) and adopts an existing one only when it belongs to the running user
// (narrowing its mode to 0600 when it was open to others); a segment of
// another user, or one this user may not open, fails at step kOwner, and so
// does a link planted at the name (error ELOOP; never followed).
// Removal follows the in-use marks: RemoveIfUnused removes the name only
// while no other object holds the segment in use, and only when the name
// still names this segment. A mark taken on a segment that was removed in the
// meantime fails with EIDRM, one refused while a remover is at work with
// EAGAIN; both are worth another Create.
//
// Error contract: Create/Open/HoldInUse return false on failure, keep the
// errno of the failing call in error() and the step in failedStep(); a failed
// Create/Open leaves the object closed. EINVAL is reported for a name that
// cannot be a POSIX name, EMSGSIZE for a segment smaller than asked for. Open
// checks the segment's size with fstat and never maps beyond its end.
//
// Thread-safety: one object is used by one thread at a time; the mapped bytes
// are shared with other processes, so readers of single bytes that another
// process writes should load them atomically.
#include <cstddef>
#include <cstdint>
#include <string>

namespace bw::platform {

class SharedMemorySection {
public:
    enum class Step { kNone, kOpen, kSize, kMap, kLock, kOwner };

    SharedMemorySection() = default;
    ~SharedMemorySection();
    SharedMemorySection(const SharedMemorySection&) = delete;
    SharedMemorySection& operator=(const SharedMemorySection&) = delete;

    // Creates the segment `name` (mode 0600) or attaches to an existing one
    // of this user, grows it to at least `size` bytes and maps the first
    // `size` bytes. The content of an existing segment is left as it was.
    bool Create(const std::string& name, size_t size);
    // Maps the first `size` bytes of an existing segment. Fails (ENOENT) when
    // there is none and (EMSGSIZE) when it holds fewer than `size` bytes.
    bool Open(const std::string& name, size_t size);
    // Unmaps and gives up the in-use mark; the segment itself stays until
    // removed. Safe to call twice.
    void Close();

    // Marks the segment as used by this object until Close.
    bool HoldInUse();
    // True when another object (in this or another process) holds the
    // segment in use. False when closed or when the question cannot be asked.
    bool InUseElsewhere() const;
    // Removes the name `name` when it still names this open segment and no
    // other object holds the segment in use. True when it was removed; the
    // mapping stays until Close.
    bool RemoveIfUnused(const std::string& name);
    // The last Create made the segment (rather than adopting one).
    bool created() const { return created_; }

    bool IsMapped() const { return data_ != nullptr; }
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // errno of the last failure, 0 after a success.
    int error() const { return error_; }
    Step failedStep() const { return step_; }

    // Removes the segment's name (mappings already made stay valid). True when
    // it is gone afterwards.
    static bool Remove(const std::string& name);
    // "Global\Name" and "Local\Name" -> "/Name"; "Name" -> "/Name"; "/Name" stays.
    // Empty when the remaining name is empty or contains a '/' or '\'.
    static std::string PosixName(const std::string& name);

private:
    bool Attach(const std::string& name, size_t size, bool create);
    bool CreateOrAdopt(const std::string& posix);
    bool Fail(Step step, int error);

    int fd_ = -1;
    bool created_ = false;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    int error_ = 0;
    Step step_ = Step::kNone;
};

}  // namespace bw::platform
