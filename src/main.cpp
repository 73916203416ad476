// burnwright: no arguments start the main window; any argument runs one
// console operation and ends (see CBankWriterApp for the exit status).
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
#include "platform/Paths.h"
#include "platform/StopSignals.h"
#include "transport/linux/HidrawHidBus.h"
#include "transport/linux/SgScsiBus.h"
#if BURNWRIGHT_HAS_WINDOW
#include "ui/WindowStart.h"
#endif

int main(int argc, char** argv) {
    // A line script that stops reading must not kill a run halfway through a
    // chip: writes to a closed pipe fail instead, and the log keeps the lines.
    std::signal(SIGPIPE, SIG_IGN);
    // Ctrl-C and SIGTERM end a run between blocks, with the writer closed.
    bw::platform::StopSignals::Install();

    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // The name and version need neither the station files nor the writers.
    if (bw::AsksForVersion(args)) {
        std::string text = bw::VersionLine();
        bw::platform::Console::Write(text.data(), text.size());
        return 0;
    }

    // The device buses: the simulated bench named by BURNWRIGHT_SIM, or the
    // machine's SCSI generic and hidraw devices. Both live as long as the run.
    std::string why;
    std::unique_ptr<bw::sim::SimBench> bench = bw::sim::SimBench::FromEnvironment(&why);
    std::unique_ptr<bw::IScsiBus> scsi;
    std::unique_ptr<bw::IHidBus> hid;
    bw::DeviceBuses buses;
    if (bench) {
        buses = bench->buses();
    } else if (!why.empty()) {
        std::string text = "Error: BURNWRIGHT_SIM: " + bw::EscapeControls(why) + "\r\n";
        bw::platform::Console::Write(text.data(), text.size());
        return 1;
    } else {
        scsi = bw::MakeLinuxScsiBus();
        hid = bw::MakeLinuxHidBus();
        buses = bw::DeviceBuses{scsi.get(), hid.get(), {}, {}};
    }

    bw::StdConsoleSink console;
    bw::ConsolePrompt prompt(console);
    bw::CBankWriterApp app(bw::platform::ExecutablePath(), buses, console, prompt);
    app.InitInstance(args);
    if (app.windowStart()) {
#if BURNWRIGHT_HAS_WINDOW
        return bw::ui::RunWindow(app, argc, argv);
#else
        prompt.Message(
            "The main window is not part of this build; start it with console options "
            "(for example /Console /h).",
            bw::PromptIcon::Error);
        return 1;
#endif
    }
    return app.exitStatus();
}
