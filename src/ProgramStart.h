#pragma once
// What both programs do from main() on: the version answer, the device buses
// (the simulated bench named by BURNWRIGHT_SIM or the machine's SCSI generic
// and hidraw devices), start-up, the console run, and a window start through
// `runWindow` when the program has a window (null: it has none and says so).
//
// burnwright is the console program: it links no window toolkit, so a
// production line's short runs start as fast as the process allows. Started
// without arguments it becomes burnwright-window (exec, same process), the
// program with the main window, when that is installed beside it.
#include <string>

namespace bw {

class CBankWriterApp;

using WindowRunner = int (*)(CBankWriterApp& app, int argc, char** argv);

// `exePath` is the station program's path (its folder holds the station
// files; its name names the settings and log). Returns the exit status.
int StartProgram(int argc, char** argv, const std::string& exePath, WindowRunner runWindow);

// The window program of a station program: "<exePath>-window".
std::string WindowProgramPath(const std::string& exePath);

}  // namespace bw
