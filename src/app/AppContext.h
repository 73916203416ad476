#pragma once
// The process-wide records, owned by the application object and handed to
// the command line, the console operations and the pages by reference. Tests
// build their own.
#include <functional>

#include "app/ConsoleRequest.h"
#include "app/ConsoleText.h"
#include "config/ChipConfigInfo.h"
#include "config/UiSettings.h"
#include "log/Prompt.h"
#include "transport/DeviceBuses.h"
#include "workflows/RunWitness.h"

namespace bw {

struct AppContext {
    UiSettings settings;
    ChipConfigList chips;
    // Reads the chip database into `chips`; set by the application object,
    // which leaves the deciphering to the first operation that needs a chip
    // (help, the version and the writer list need none). Empty where a test
    // fills `chips` itself.
    std::function<void()> readChips;
    ConsoleRequest request;
    DeviceBuses buses;
    IConsoleSink* console = nullptr;  // never null while the context is in use
    I_Prompt* prompt = nullptr;       // never null while the context is in use
    // The production records of this process's run; null: none kept.
    IRunWitness* witness = nullptr;

    StationPaths& paths() { return settings.Paths; }
    const StationPaths& paths() const { return settings.Paths; }
    // `chips` as the chip database gives them: read now unless already read.
    void NeedChips() {
        if (!readChips)
            return;
        const std::function<void()> read = std::move(readChips);
        readChips = nullptr;
        read();
    }
    // Writes console text through the context's sink.
    void Write(const std::string& text) const { console->WriteConsoleText(text); }
};

}  // namespace bw
