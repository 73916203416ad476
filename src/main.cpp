// burnwright: no arguments start the main window; any argument runs one
// console operation and ends (see CBankWriterApp for the exit status).
#include <csignal>
#include <string>
#include <vector>

#include "app/BankWriterApp.h"
#include "app/ConsolePrompt.h"
#include "app/ConsoleText.h"
#include "platform/Paths.h"

int main(int argc, char** argv) {
    // A line script that stops reading must not kill a run halfway through a
    // chip: writes to a closed pipe fail instead, and the log keeps the lines.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    bw::StdConsoleSink console;
    bw::ConsolePrompt prompt(console);
    bw::DeviceBuses buses;
    bw::CBankWriterApp app(bw::platform::ExecutablePath(), buses, console, prompt);
    app.InitInstance(args);
    return app.exitStatus();
}
