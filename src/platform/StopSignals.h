#pragma once
// Ctrl-C (SIGINT) and a stop request of the system (SIGTERM) during a run.
//
// A production run must not die halfway through a block with the writer
// open: the first signal is only noted, and the workflows treat it like the
// external interrupt (they end after the current block, close and unlock the
// device, and the process ends with 128 + the signal number). A second signal
// ends the process at once, for an operator who really means it.
//
// Thread-safe: the handler writes one lock-free atomic value; any thread may
// read it.
namespace bw::platform {

class StopSignals {
public:
    // Installs the handlers for SIGINT and SIGTERM (once per process).
    static void Install();
    // The first stop signal received (SIGINT or SIGTERM), or 0.
    static int Received();
    // Process exit status for a stop signal: 128 + its number (130, 143).
    static int ExitStatus(int signal) { return 128 + signal; }
    // Tests: forget a received signal, or pretend one arrived.
    static void Reset();
    static void Simulate(int signal);
};

}  // namespace bw::platform
