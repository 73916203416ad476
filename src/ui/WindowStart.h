#pragma once
// A window start: what the program does without arguments once start-up has
// gone through its common steps (the single-instance question, the writer
// selection, the main window until it closes). The console path never comes
// here, so it never needs a display or creates a QApplication.
#include "app/BankWriterApp.h"

namespace bw::ui {

// Runs the main window; returns the exit status of the process.
int RunWindow(CBankWriterApp& app, int argc, char** argv);

}  // namespace bw::ui
