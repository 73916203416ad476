/*
 * Runs the two interrupt watchers on StoppableWorker threads. A worker's thread loops on Pause,
 * which waits on a condition variable under the same mutex as the stop flag, so Stop wakes it at
 * once and then joins it. The shared-memory watcher makes its first attach attempt on the caller's
 * thread in Start, passes the result to its thread, retries there and then polls data byte 0. The
 * file watcher resets the INI value in Start and then polls it. Each poll writes the matching
 * InterruptFlags member on every pass and logs only when the value changes.
 */
#include "workflows/InterruptWatchers.h"

#include <atomic>
#include <cstring>
#include <system_error>

#include "log/KaLog.h"
#include "log/StrFormat.h"
#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/PrivateProfile.h"

namespace bw {
namespace {

constexpr const char* kSection = "Interrupt";
constexpr const char* kKey = "IsInterrupt";

}  // namespace

std::chrono::milliseconds WatcherCadence(uint32_t ms) {
    // A limit keeps the clock's floor: a time scale of 0 shortens the cadence
    // without making the watcher spin.
    return platform::Clock::Limit(ms);
}

// ---- StoppableWorker ----

StoppableWorker::~StoppableWorker() {
    Stop();
}

bool StoppableWorker::Start(std::function<void()> body) {
    // A body that ended by itself leaves its thread to be joined here.
    if (thread_.joinable() && finished_.load())
        thread_.join();
    // A thread that is still joinable here has a running body. Start is refused because assigning
    // over a joinable std::thread would call std::terminate.
    if (thread_.joinable())
        return false;
    {
        // stop_ is cleared under the mutex so the new body's Pause does not see the request left
        // by the previous Stop.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = false;
    }
    finished_.store(false);
    try {
        thread_ = std::thread([this, body = std::move(body)] {
            body();
            finished_.store(true);
        });
    } catch (const std::system_error&) {
        // With no thread there is no body to end, so finished_ is set back and Busy() reads false.
        finished_.store(true);
        return false;
    }
    return true;
}

void StoppableWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stop_ is set under the mutex before notify_all. Pause checks stop_ under the same mutex,
        // so a request made between its check and its wait is not lost.
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool StoppableWorker::Pause(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A zero or negative duration does not wait; the call only reports whether a stop was asked.
    if (duration.count() > 0)
        wake_.wait_for(lock, duration, [this] { return stop_; });
    return !stop_;
}

bool StoppableWorker::StopRequested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

// ---- SharedMemoryWatcher ----

SharedMemoryWatcher::SharedMemoryWatcher(InterruptFlags& flags, std::string name, NoticeFn notice)
    : flags_(flags), name_(std::move(name)), notice_(std::move(notice)) {}

SharedMemoryWatcher::~SharedMemoryWatcher() {
    Stop();
}

bool SharedMemoryWatcher::Start() {
    if (worker_.Busy())
        return false;
    watching_.store(false);
    // A body that ended by itself has finished with the section; the thread
    // is joined by worker_.Start below.
    memory_.Close();
    // The first attempt runs on this thread so that a foreign section is reported through notice_
    // before Start returns. Its result is handed to the thread as its first attempt.
    const Attempt first = TryAttach();
    if (worker_.Start([this, first] { Run(first); }))
        return true;
    // The thread could not be created, so the section taken by the first attempt is released, and
    // removed unless another run watches it.
    memory_.CloseRemovingIfUnwatched();
    return false;
}

void SharedMemoryWatcher::Stop() {
    worker_.Stop();
}

SharedMemoryWatcher::Attempt SharedMemoryWatcher::TryAttach() {
    static const char* const kFunction = "SharedMemoryWatcher::TryAttach";
    lastResult_ = memory_.Create(name_, lastError_);
    if (lastResult_ == CShareMemory::kOk) {
        // Cleared before the mark: once a controlling program sees the mark,
        // its request must stay.
        std::memset(memory_.GetData(), 0, memory_.GetDataSize());
        if (memory_.MarkWatched())
            return Attempt::kAttached;
        // A mark that needs a fresh section drops this one and lets Run retry.
        if (memory_.WatchMarkNeedsNewSection()) {
            memory_.Close();
            return Attempt::kRetry;
        }
        // The section still works; only a controlling program cannot tell
        // that someone watches it.
        GetLogger()->Log("%s:Mark shared memory [%s] watched fail:%s", kLogError, kFunction,
                         name_.c_str(), memory_.GetLastErrorText().c_str());
        return Attempt::kAttached;
    }
    if (memory_.foreign()) {
        const std::string text = StrFormat(
            "The shared memory \"%s\" %s; this run goes on without the shared-memory interrupt "
            "(the interrupt file still works).",
            name_.c_str(),
            memory_.foreignLink() ? "is a link someone planted at its name"
                                  : "belongs to another user");
        GetLogger()->Log("%s:%s", kLogError, kFunction, text.c_str());
        if (notice_)
            notice_(text);
        return Attempt::kForeign;
    }
    // A missing name cannot improve with retries, so the watcher gives up; every other failure is
    // retried.
    return lastResult_ == CShareMemory::kNoName ? Attempt::kGiveUp : Attempt::kRetry;
}

void SharedMemoryWatcher::Run(Attempt first) {
    static const char* const kFunction = "SharedMemoryWatcher::Run";
    Attempt attempt = first;
    // The attempts are paced here rather than by CreateRetry so that a Stop
    // during them is answered at once.
    for (int tries = 1; attempt == Attempt::kRetry && tries < kCreateAttempts; ++tries) {
        if (!worker_.Pause(platform::Clock::Scaled(kRetryPauseMs))) {
            memory_.Close();
            return;
        }
        attempt = TryAttach();
    }
    if (attempt != Attempt::kAttached) {
        // A foreign section was already logged and announced by TryAttach.
        if (attempt != Attempt::kForeign) {
            GetLogger()->Log("%s:Create shared memory [%s] fail(%d):%s", kLogError, kFunction,
                             name_.c_str(), lastResult_, lastError_.c_str());
        }
        memory_.Close();
        return;
    }
    uint8_t* data = memory_.GetData();
    GetLogger()->Log("%s:Watching shared memory [%s]", kLogTrace, kFunction, name_.c_str());
    watching_.store(true);

    bool last = false;
    do {
        // Another process writes this byte while we read it.
        const bool request = std::atomic_ref<uint8_t>(data[0]).load() == 1;
        flags_.SetSharedMemoryInterrupt(request);
        // Only changes are logged, starting from false, so an idle section adds nothing to the
        // log.
        if (request != last) {
            GetLogger()->Log("%s:Shared memory interrupt flag:%d", kLogInfo, kFunction,
                             request ? 1 : 0);
            last = request;
        }
    } while (worker_.Pause(WatcherCadence(kCadenceMs)));
    // watching_ is cleared before the section is closed, so Watching() never reports a section
    // that has already been released.
    watching_.store(false);
    memory_.CloseRemovingIfUnwatched();
}

// ---- InterruptFileWatcher ----

InterruptFileWatcher::InterruptFileWatcher(InterruptFlags& flags, std::string iniPath)
    : flags_(flags), path_(std::move(iniPath)) {}

InterruptFileWatcher::~InterruptFileWatcher() {
    Stop();
}

bool InterruptFileWatcher::Start() {
    static const char* const kFunction = "InterruptFileWatcher::Start";
    if (worker_.Busy())
        return false;
    // A failed reset is logged and the watcher still starts; a "1" left in the file then
    // interrupts this run at the first poll.
    if (!platform::PrivateProfile::WriteString(kSection, kKey, "0", path_)) {
        GetLogger()->Log("%s:Reset interrupt file [%s] fail", kLogError, kFunction, path_.c_str());
    }
    flags_.SetFileInterrupt(false);
    return worker_.Start([this] { Run(); });
}

void InterruptFileWatcher::Stop() {
    worker_.Stop();
}

void InterruptFileWatcher::Run() {
    static const char* const kFunction = "InterruptFileWatcher::Run";
    bool last = false;
    do {
        // Any value other than 1, and a missing key or file (default 0), reads as no request.
        const bool request = platform::PrivateProfile::GetInt(kSection, kKey, 0, path_) == 1;
        flags_.SetFileInterrupt(request);
        if (request != last) {
            GetLogger()->Log("%s:Interrupt file flag:%d", kLogInfo, kFunction, request ? 1 : 0);
            last = request;
        }
    } while (worker_.Pause(WatcherCadence(kCadenceMs)));
}

bool ResetInterruptFile(const std::string& iniPath) {
    // A missing file counts as reset, so nothing is created.
    if (!platform::FileExists(iniPath))
        return true;
    if (platform::PrivateProfile::WriteString(kSection, kKey, "0", iniPath))
        return true;
    GetLogger()->Log("%s:Reset interrupt file [%s] fail", kLogError, "ResetInterruptFile",
                     iniPath.c_str());
    return false;
}

}  // namespace bw
