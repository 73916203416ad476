#pragma once
// The one clock through which every pause and every timed wait goes.
//
// BURNWRIGHT_TIME_SCALE (a factor from 0 to 1, default 1) shortens the fixed
// pauses of the workflows so that tests and demonstrations run them at once.
// Limits that guard against a hang are scaled too but never fall below a
// floor, so that a fault still ends in bounded time and a healthy device still
// has time to answer. Thread-safe.
#include <chrono>
#include <cstdint>

namespace bw::platform {

class Clock {
public:
    using Ms = std::chrono::milliseconds;

    // A fixed pause of the protocol or workflow (scaled, may become 0).
    static void Sleep(uint32_t ms);
    // A pause that is scaled like Sleep; returns the effective duration.
    static Ms Scaled(uint32_t ms);
    // A limit that guards against a hang: scaled, but at least min(ms, kLimitFloorMs).
    static Ms Limit(uint32_t ms);
    // Monotonic time.
    static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
    // Milliseconds of the monotonic clock (for elapsed-time texts).
    static uint64_t NowMs();

    // The factor in force (read once from the environment).
    static double Scale();
    // Tests may set the factor; values are clamped to [0, 1].
    static void SetScale(double factor);

    static constexpr uint32_t kLimitFloorMs = 50;
};

}  // namespace bw::platform
