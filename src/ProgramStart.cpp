#include "ProgramStart.h"

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "app/BankWriterApp.h"
#include "app/CommandLine.h"
#include "app/ConsolePrompt.h"
#include "app/ConsoleText.h"
#include "lib/SimBench.h"
#include "log/StrFormat.h"
#include "platform/Console.h"
#include "platform/StopSignals.h"
#include "transport/linux/HidrawHidBus.h"
#include "transport/linux/SgScsiBus.h"

namespace bw {

std::string WindowProgramPath(const std::string& exePath) {
    return exePath + "-window";
}

int StartProgram(int argc, char** argv, const std::string& exePath, WindowRunner runWindow) {
    // A line script that stops reading must not kill a run halfway through a
    // chip: writes to a closed pipe fail instead, and the log keeps the lines.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl-C and SIGTERM end a run between blocks, with the writer closed.
    platform::StopSignals::Install();

    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The name and version need neither the station files nor the writers.
    if (AsksForVersion(args)) {
        std::string text = VersionLine();
        platform::Console::Write(text.data(), text.size());
        return 0;
    }

    // The device buses: the simulated bench named by BURNWRIGHT_SIM, or the
    // machine's SCSI generic and hidraw devices. Both live as long as the run.
    std::string why;
    std::unique_ptr<sim::SimBench> bench = sim::SimBench::FromEnvironment(&why);
    std::unique_ptr<IScsiBus> scsi;
    std::unique_ptr<IHidBus> hid;
    DeviceBuses buses;
    if (bench) {
        buses = bench->buses();
    } else if (!why.empty()) {
        std::string text = "Error: BURNWRIGHT_SIM: " + EscapeControls(why) + "\r\n";
        platform::Console::Write(text.data(), text.size());
        return 1;
    } else {
        scsi = MakeLinuxScsiBus();
        hid = MakeLinuxHidBus();
        buses = DeviceBuses{scsi.get(), hid.get(), {}, {}};
    }

    StdConsoleSink console;
    ConsolePrompt prompt(console);
    CBankWriterApp app(exePath, buses, console, prompt);
    app.InitInstance(args);
    if (app.windowStart()) {
        if (runWindow)
            return runWindow(app, argc, argv);
        prompt.Message(
            "The main window is not part of this build (" + WindowProgramPath(exePath) +
                " is not installed); start it with console options (for example /Console /h).",
            PromptIcon::Error);
        return 1;
    }
    return app.exitStatus();
}

}  // namespace bw
