/*
 * Keeps the time scale in one process-wide atomic cell, filled from BURNWRIGHT_TIME_SCALE on first
 * use and afterwards changed only by SetScale. Sleep and Limit both derive their durations through
 * Scaled, so a pause may shrink to nothing while Limit keeps its floor.
 */
#include "platform/Clock.h"

#include <atomic>
#include <cstdlib>
#include <thread>

namespace bw::platform {
namespace {

double ReadScaleFromEnvironment() {
    const char* text = std::getenv("BURNWRIGHT_TIME_SCALE");
    if (!text || !*text)
        return 1.0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (end == text)
        return 1.0;
    if (!(v >= 0.0))
        return 1.0;  // also catches NaN
    // Values above 1 are cut to 1, so the scale can only shorten waits: "0.25" gives 0.25, "3"
    // gives 1.
    return v > 1.0 ? 1.0 : v;
}

std::atomic<double>& ScaleCell() {
    static std::atomic<double> scale{ReadScaleFromEnvironment()};
    return scale;
}

}  // namespace

double Clock::Scale() {
    return ScaleCell().load(std::memory_order_relaxed);
}

void Clock::SetScale(double factor) {
    if (!(factor >= 0.0))
        factor = 0.0;
    if (factor > 1.0)
        factor = 1.0;
    ScaleCell().store(factor, std::memory_order_relaxed);
}

Clock::Ms Clock::Scaled(uint32_t ms) {
    return Ms(static_cast<int64_t>(static_cast<double>(ms) * Scale()));
}

Clock::Ms Clock::Limit(uint32_t ms) {
    Ms scaled = Scaled(ms);
    // With the scale at 0, Limit(1000) gives the 50 ms floor, while Limit(20) keeps 20 ms because
    // the floor never exceeds the limit asked for.
    Ms floor(ms < kLimitFloorMs ? ms : kLimitFloorMs);
    return scaled < floor ? floor : scaled;
}

void Clock::Sleep(uint32_t ms) {
    Ms d = Scaled(ms);
    if (d.count() > 0)
        std::this_thread::sleep_for(d);
}

uint64_t Clock::NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<Ms>(Now().time_since_epoch()).count());
}

}  // namespace bw::platform
