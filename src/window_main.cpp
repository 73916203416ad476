// burnwright-window: the program with the main window. burnwright becomes it
// when started without arguments; it serves the station of that program (the
// one beside it without "-window"), so the settings, log and single-instance
// rule are the same. With arguments it runs the console operation as
// burnwright would.
#include <string>

#include "ProgramStart.h"
#include "platform/Paths.h"
#include "ui/WindowStart.h"

int main(int argc, char** argv) {
    std::string exe = bw::platform::ExecutablePath();
    const std::string suffix = "-window";
    if (exe.size() > suffix.size() &&
        exe.compare(exe.size() - suffix.size(), suffix.size(), suffix) == 0)
        exe.resize(exe.size() - suffix.size());
    return bw::StartProgram(argc, argv, exe, &bw::ui::RunWindow);
}
