#include "app/ConsoleText.h"

#include "log/KaLog.h"
#include "platform/Console.h"

namespace bw {
namespace {

void CopyToLog(const char* text, size_t length) {
    GetLogger()->Log("%s", kLogInfo, std::string(text, length).c_str());
}

}  // namespace

void StdConsoleSink::WriteConsoleText(const char* text, size_t length) {
    // A closed or failing standard output loses the console copy only; the
    // log still receives the line.
    platform::Console::Write(text, length);
    CopyToLog(text, length);
}

void CapturingConsoleSink::WriteConsoleText(const char* text, size_t length) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        text_.append(text, length);
    }
    CopyToLog(text, length);
}

std::string CapturingConsoleSink::text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

void CapturingConsoleSink::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.clear();
}

}  // namespace bw
