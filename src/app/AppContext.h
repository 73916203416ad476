#pragma once
// The process-wide records, owned by the application object and handed to
// the command line, the console operations and the pages by reference. Tests
// build their own.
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
    ConsoleRequest request;
    DeviceBuses buses;
    IConsoleSink* console = nullptr;  // never null while the context is in use
    I_Prompt* prompt = nullptr;       // never null while the context is in use
    // The production records of this process's run; null: none kept.
    IRunWitness* witness = nullptr;

    StationPaths& paths() { return settings.Paths; }
    const StationPaths& paths() const { return settings.Paths; }
    // Writes console text through the context's sink.
    void Write(const std::string& text) const { console->WriteConsoleText(text); }
};

}  // namespace bw
