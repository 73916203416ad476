// burnwright: any argument runs one console operation and ends (see
// CBankWriterApp for the exit status); no arguments start the main window,
// which is the program beside this one (burnwright-window), so that the
// console never loads the window toolkit.
#include <unistd.h>

#include <string>

#include "ProgramStart.h"
#include "platform/Paths.h"

int main(int argc, char** argv) {
    const std::string exe = bw::platform::ExecutablePath();
    if (argc <= 1) {
        const std::string window = bw::WindowProgramPath(exe);
        if (::access(window.c_str(), X_OK) == 0)
            ::execv(window.c_str(), argv);
        // Not installed (a console-only build) or not startable: the start
        // below says that there is no window.
    }
    return bw::StartProgram(argc, argv, exe, nullptr);
}
