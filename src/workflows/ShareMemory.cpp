/*
 * Wraps a fixed-size shared memory section whose view begins with a signature and a little-endian
 * capacity, followed by the data area. Create writes that header into a new section. Open accepts
 * an existing section only when its signature matches. Most failures go through Fail, which closes
 * the section and keeps a truncated error text. The Retry variants repeat Create or Open with
 * pauses, and the watch calls mark and test use by other processes.
 */
#include "workflows/ShareMemory.h"

#include <cerrno>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/SystemError.h"

namespace bw {
namespace {

// Texts are limited like the 2048-byte buffer the error text was kept in.
constexpr size_t kMaxErrorText = 2047;

std::string SectionErrorText(const platform::SharedMemorySection& section) {
    // EMSGSIZE marks a section smaller than kViewSize and gets its own text.
    if (section.error() == EMSGSIZE)
        return "The shared memory section is smaller than " +
               std::to_string(CShareMemory::kViewSize) + " bytes.";
    return platform::SystemErrorText(section.error());
}

}  // namespace

CShareMemory::~CShareMemory() {
    Close();
}

// Closes before keeping the text, so a failure routed here leaves the object closed; the text is
// cut to 2047 characters and copied to the caller.
int CShareMemory::Fail(int code, std::string& errorText, const std::string& text) {
    Section.Close();
    State = kStateClosed;
    LastErrorText = text.substr(0, kMaxErrorText);
    errorText = LastErrorText;
    return code;
}

int CShareMemory::Create(const std::string& name, std::string& errorText) {
    // Close first clears the Foreign flags and state; an empty name then returns kNoName without
    // setting Name or errorText.
    Close();
    if (name.empty())
        return kNoName;
    Name = name;
    if (!Section.Create(name, kViewSize)) {
        if (Section.failedStep() == platform::SharedMemorySection::Step::kOwner) {
            Foreign = true;
            // ELOOP at the owner step means the name is a link; any other owner failure is
            // reported as another user's section.
            ForeignLink = Section.error() == ELOOP;
            return Fail(kCreateFailed, errorText,
                        ForeignLink ? "The shared memory section's name is a link."
                                    : "The shared memory section belongs to another user.");
        }
        bool mapping = Section.failedStep() == platform::SharedMemorySection::Step::kMap;
        return Fail(mapping ? kMapFailed : kCreateFailed, errorText, SectionErrorText(Section));
    }
    uint8_t* view = Section.data();
    // Zeroing first leaves the data area empty beneath the new header.
    std::memset(view, 0, kViewSize);
    std::memcpy(view, kSignature, kSignatureSize);
    StoreLE32(view + kCapacityOffset, kDataCapacity);
    State = kStateCreated;
    return kOk;
}

int CShareMemory::Open(const std::string& name, std::string& errorText) {
    Close();
    if (name.empty())
        return kNoName;
    Name = name;
    if (!Section.Open(name, kViewSize)) {
        // A section too small for the view is refused like a view that cannot
        // be mapped: the name exists, the layout does not fit.
        int code = Section.failedStep() == platform::SharedMemorySection::Step::kOpen ? kOpenFailed
                                                                                      : kMapFailed;
        return Fail(code, errorText, SectionErrorText(Section));
    }
    // A wrong signature closes the section and returns without setting an error text.
    if (std::memcmp(Section.data(), kSignature, kSignatureSize) != 0) {
        Section.Close();
        return kBadSignature;
    }
    State = kStateOpened;
    return kOk;
}

int CShareMemory::Close() {
    Section.Close();
    State = kStateClosed;
    Foreign = false;
    ForeignLink = false;
    return 0;
}

int CShareMemory::CloseRemovingIfUnwatched() {
    if (State != kStateClosed)
        Section.RemoveIfUnused(Name);
    return Close();
}

bool CShareMemory::WatchMarkNeedsNewSection() const {
    return Section.failedStep() == platform::SharedMemorySection::Step::kLock &&
           (Section.error() == EIDRM || Section.error() == EAGAIN);
}

template <typename Attempt>
int CShareMemory::Retry(const std::string& name, std::string& errorText, int retries,
                        Attempt attempt) {
    if (retries < 0)
        return kBadRetryCount;
    int result = kOk;
    // Runs up to retries + 1 attempts, pausing only between them: retries 2 allows three attempts
    // and two pauses. kNoName stops at once.
    for (int i = 0; i <= retries; ++i) {
        result = attempt(name, errorText);
        if (result == kOk || result == kNoName)
            break;
        if (i < retries)
            platform::Clock::Sleep(kRetryPauseMs);
    }
    return result;
}

int CShareMemory::CreateRetry(const std::string& name, std::string& errorText, int retries) {
    return Retry(name, errorText, retries,
                 [this](const std::string& n, std::string& e) { return Create(n, e); });
}

int CShareMemory::OpenRetry(const std::string& name, std::string& errorText, int retries) {
    return Retry(name, errorText, retries,
                 [this](const std::string& n, std::string& e) { return Open(n, e); });
}

uint8_t* CShareMemory::GetData() {
    return IsOpen() ? Section.data() + kDataOffset : nullptr;
}

uint32_t CShareMemory::GetDataSize() {
    if (!IsOpen())
        return 0;
    uint32_t capacity = LoadLE32(Section.data() + kCapacityOffset);
    // The capacity read back from the section is clamped, so GetDataSize never exceeds
    // kDataCapacity.
    return capacity < kDataCapacity ? capacity : kDataCapacity;
}

int CShareMemory::IsOpen() {
    return (State == kStateCreated || State == kStateOpened) && Section.IsMapped() ? 1 : 0;
}

std::string CShareMemory::GetLastErrorText() {
    return LastErrorText;
}

bool CShareMemory::MarkWatched() {
    if (State == kStateClosed)
        return false;
    if (Section.HoldInUse())
        return true;
    // A failed mark keeps the system text but leaves the section open.
    LastErrorText = platform::SystemErrorText(Section.error()).substr(0, kMaxErrorText);
    return false;
}

bool CShareMemory::IsWatchedElsewhere() const {
    return State != kStateClosed && Section.InUseElsewhere();
}

}  // namespace bw
