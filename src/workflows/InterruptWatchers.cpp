#include "workflows/InterruptWatchers.h"

#include <atomic>
#include <cstring>
#include <system_error>

#include "log/KaLog.h"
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
    if (thread_.joinable())
        return false;
    {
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
        finished_.store(true);
        return false;
    }
    return true;
}

void StoppableWorker::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

bool StoppableWorker::Pause(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (duration.count() > 0)
        wake_.wait_for(lock, duration, [this] { return stop_; });
    return !stop_;
}

bool StoppableWorker::StopRequested() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

// ---- SharedMemoryWatcher ----

SharedMemoryWatcher::SharedMemoryWatcher(InterruptFlags& flags, std::string name)
    : flags_(flags), name_(std::move(name)) {}

SharedMemoryWatcher::~SharedMemoryWatcher() {
    Stop();
}

bool SharedMemoryWatcher::Start() {
    if (worker_.Busy())
        return false;
    watching_.store(false);
    return worker_.Start([this] { Run(); });
}

void SharedMemoryWatcher::Stop() {
    worker_.Stop();
}

void SharedMemoryWatcher::Run() {
    static const char* const kFunction = "SharedMemoryWatcher::Run";
    CShareMemory memory;
    std::string errorText;
    int result = CShareMemory::kOk;
    // The attempts are paced here rather than by CreateRetry so that a Stop
    // during them is answered at once.
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        result = memory.Create(name_, errorText);
        if (result == CShareMemory::kOk || result == CShareMemory::kNoName)
            break;
        if (!worker_.Pause(platform::Clock::Scaled(kRetryPauseMs)))
            return;
    }
    if (result != CShareMemory::kOk) {
        GetLogger()->Log("%s:Create shared memory [%s] fail(%d):%s", kLogError, kFunction,
                         name_.c_str(), result, errorText.c_str());
        return;
    }
    if (!memory.MarkWatched()) {
        // The section still works; only a controlling program cannot tell
        // that someone watches it.
        GetLogger()->Log("%s:Mark shared memory [%s] watched fail:%s", kLogError, kFunction,
                         name_.c_str(), memory.GetLastErrorText().c_str());
    }
    uint8_t* data = memory.GetData();
    std::memset(data, 0, memory.GetDataSize());
    GetLogger()->Log("%s:Watching shared memory [%s]", kLogTrace, kFunction, name_.c_str());
    watching_.store(true);

    bool last = false;
    do {
        // Another process writes this byte while we read it.
        const bool request = std::atomic_ref<uint8_t>(data[0]).load() == 1;
        flags_.SetSharedMemoryInterrupt(request);
        if (request != last) {
            GetLogger()->Log("%s:Shared memory interrupt flag:%d", kLogInfo, kFunction,
                             request ? 1 : 0);
            last = request;
        }
    } while (worker_.Pause(WatcherCadence(kCadenceMs)));
    watching_.store(false);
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
        const bool request = platform::PrivateProfile::GetInt(kSection, kKey, 0, path_) == 1;
        flags_.SetFileInterrupt(request);
        if (request != last) {
            GetLogger()->Log("%s:Interrupt file flag:%d", kLogInfo, kFunction, request ? 1 : 0);
            last = request;
        }
    } while (worker_.Pause(WatcherCadence(kCadenceMs)));
}

bool ResetInterruptFile(const std::string& iniPath) {
    if (!platform::FileExists(iniPath))
        return true;
    if (platform::PrivateProfile::WriteString(kSection, kKey, "0", iniPath))
        return true;
    GetLogger()->Log("%s:Reset interrupt file [%s] fail", kLogError, "ResetInterruptFile",
                     iniPath.c_str());
    return false;
}

}  // namespace bw
