#pragma once
// The named shared-memory block through which a controlling program (a line
// controller or a test script) asks a running ICP operation to stop.
//
// Layout of the 273 mapped bytes:
//   0  12  the signature "sharedmemory" (no terminator)
//   12  1  zero
//   13  4  data capacity, little-endian: 256
//   17 256 data; data byte 0 is the interrupt request (1 = interrupt)
//
// The section name is given in the Windows form ("Global\BurnwrightSharedMemory")
// and lives as the POSIX shared memory object "/BurnwrightSharedMemory"; any
// other name may be given (tests use private ones).
//
// Result codes of Create/Open and the retry forms: 0 success, 1 no name given,
// 2 the section could not be created, 3 it could not be opened (none of that
// name, or no access), 5 the view could not be mapped (also a section too
// small for the layout), 6 the signature does not match, 7 invalid retry
// count. On 2, 3 and 5 the system's text is copied into `errorText` and kept
// for GetLastErrorText(). Every failure leaves the object closed.
//
// Thread-safety: an object is used by one thread at a time. The data bytes
// are shared with other processes: load and store the interrupt byte with
// std::atomic_ref.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/SharedMemorySection.h"

namespace bw {

class CShareMemory {
public:
    static constexpr const char* kDefaultName = "Global\\BurnwrightSharedMemory";
    static constexpr const char kSignature[] = "sharedmemory";
    static constexpr size_t kSignatureSize = 12;
    static constexpr size_t kCapacityOffset = 13;
    static constexpr size_t kDataOffset = 17;
    static constexpr uint32_t kDataCapacity = 256;
    static constexpr size_t kViewSize = kDataOffset + kDataCapacity;  // 273
    static constexpr uint32_t kRetryPauseMs = 100;

    enum Result : int {
        kOk = 0,
        kNoName = 1,
        kCreateFailed = 2,
        kOpenFailed = 3,
        kMapFailed = 5,
        kBadSignature = 6,
        kBadRetryCount = 7,
    };
    enum State : int { kStateCreated = 0, kStateOpened = 1, kStateClosed = 2 };

    CShareMemory() = default;
    virtual ~CShareMemory();
    CShareMemory(const CShareMemory&) = delete;
    CShareMemory& operator=(const CShareMemory&) = delete;

    // Create up to retries + 1 times, kRetryPauseMs apart (through the clock),
    // until it succeeds; returns the last result. retries < 0 gives 7; a
    // missing name gives 1 at once (retrying cannot mend it).
    virtual int CreateRetry(const std::string& name, std::string& errorText, int retries);
    // The same with Open.
    virtual int OpenRetry(const std::string& name, std::string& errorText, int retries);
    // Closes anything open, creates the section or attaches to an existing
    // one, zeroes all 273 bytes and writes the signature and the capacity.
    // A section of another user is never attached to: 2, with foreign() set.
    virtual int Create(const std::string& name, std::string& errorText);
    // Closes anything open, opens an existing section and checks its signature.
    virtual int Open(const std::string& name, std::string& errorText);
    // Unmaps; State becomes closed. Returns 0. Safe to call at any time.
    virtual int Close();
    // The data area (view + 17), or null when closed.
    virtual uint8_t* GetData();
    // The capacity word of the header, never more than the 256 bytes mapped;
    // 0 when closed. (Another process may have written the header; a larger
    // word must not lead a caller past the end of the view.)
    virtual uint32_t GetDataSize();
    // 1 when created or opened, else 0.
    virtual int IsOpen();
    // The system's text for the last failure (empty when none).
    virtual std::string GetLastErrorText();

    // Not part of the operations above: a POSIX section outlives its users,
    // so a watcher marks it while it watches, and a controlling program asks
    // whether anyone does before it relies on its request being seen.
    // MarkWatched: true when the mark is held (until Close). IsWatchedElsewhere:
    // true when another object, in this or another process, holds the mark.
    bool MarkWatched();
    bool IsWatchedElsewhere() const;
    // After a failed MarkWatched: the section went away or is being removed
    // by its last watcher; another Create gives a section that can be watched.
    bool WatchMarkNeedsNewSection() const;
    // For a watcher that ends: removes the section's name when no other
    // object holds the watch mark (the last watcher clears up after itself),
    // then closes. Returns 0 like Close.
    int CloseRemovingIfUnwatched();
    // The last Create failed because the section belongs to another user, or
    // because a link stands at its name (it is then neither used, changed nor
    // followed).
    bool foreign() const { return Foreign; }
    // The foreign section is a link at the name.
    bool foreignLink() const { return ForeignLink; }

    int state() const { return State; }
    const std::string& name() const { return Name; }

private:
    int Fail(int code, std::string& errorText, const std::string& text);
    template <typename Attempt>
    int Retry(const std::string& name, std::string& errorText, int retries, Attempt attempt);

    int State = kStateClosed;
    platform::SharedMemorySection Section;
    std::string Name;
    std::string LastErrorText;
    bool Foreign = false;
    bool ForeignLink = false;
};

}  // namespace bw
