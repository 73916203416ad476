#pragma once
// Console lines. Every console line is a format applied to the console words
// below and ends with "\r\n" on every platform: production-line scripts parse
// the bytes exactly. Each line is written to standard output unbuffered and
// copied into the process log at level 3.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace bw {

struct ConsoleText {
    static constexpr const char* Information = "Information:";
    static constexpr const char* Progress = "Progress:";
    static constexpr const char* Warning = "Warning:";
    static constexpr const char* Error = "Error:";
    static constexpr const char* Erasing = "Erasing";
    static constexpr const char* Programming = "Programming";
    static constexpr const char* Verifying = "Verifying";
    static constexpr const char* Terminated = "Terminated";
    static constexpr const char* NewLine = "\r\n";
    static constexpr const char* IcpInterfaceIce = "ICP Interface (ICECLK,ICEDATA)";
    static constexpr const char* IcpInterfaceBp = "ICP Interface (BP00,BP01)";
};

// Where console text goes. Thread-safe: pages write progress from their workers.
class IConsoleSink {
public:
    virtual ~IConsoleSink() = default;
    virtual void WriteConsoleText(const char* text, size_t length) = 0;
    void WriteConsoleText(const std::string& text) { WriteConsoleText(text.data(), text.size()); }
};

// Standard output plus the process log: the sink of a real console run.
class StdConsoleSink : public IConsoleSink {
public:
    using IConsoleSink::WriteConsoleText;
    void WriteConsoleText(const char* text, size_t length) override;
};

// Keeps the text (and logs it like the real sink); for tests.
class CapturingConsoleSink : public IConsoleSink {
public:
    using IConsoleSink::WriteConsoleText;
    void WriteConsoleText(const char* text, size_t length) override;
    std::string text() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::string text_;
};

}  // namespace bw
