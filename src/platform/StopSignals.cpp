#include "platform/StopSignals.h"

#include <signal.h>

#include <atomic>

namespace bw::platform {
namespace {

std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free flag");

extern "C" void OnStopSignal(int signal) {
    int expected = 0;
    if (!g_received.compare_exchange_strong(expected, signal)) {
        // The second signal: end now, as the default action would.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
    }
}

}  // namespace

void StopSignals::Install() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Restart interrupted system calls: the flag is polled between blocks,
    // and a device transfer should finish its block rather than fail it.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int StopSignals::Received() {
    return g_received.load(std::memory_order_relaxed);
}

void StopSignals::Reset() {
    g_received.store(0);
}

void StopSignals::Simulate(int signal) {
    g_received.store(signal);
}

}  // namespace bw::platform
