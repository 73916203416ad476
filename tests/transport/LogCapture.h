#pragma once
// A logger of its own for a test: KaLog.ini in a temporary folder, file sink.
#include <memory>
#include <string>

#include "log/KaLog.h"
#include "support/TestSupport.h"

namespace bw::test {

struct LogCapture {
    explicit LogCapture(int level = 5) {
        WriteFile(dir / "KaLog.ini", "[Writer]\nLevel=" + std::to_string(level) + "\nType=1\n");
        log = std::make_shared<C_KaMultiLogger>(LogSetup::ForExecutablePath(dir / "Writer"));
    }
    std::string Text() const { return ReadFile(dir / "Writer.log"); }
    TempDir dir;
    std::shared_ptr<C_KaMultiLogger> log;
};

}  // namespace bw::test
