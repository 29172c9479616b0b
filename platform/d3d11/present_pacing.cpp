#include "present_pacing.h"

#include <cstdlib>
#include <thread>

namespace kest::d3d11 {
namespace {

constexpr double kDefaultHz = 90.0;

double RateFromEnvironment(double reported) {
    if (const char* text = std::getenv("KEST_SIM_REFRESH_HZ")) {
        char* end = nullptr;
        const double value = std::strtod(text, &end);
        if (end != text && value >= 0.0 && value <= 1000.0) {
            return value;
        }
    }
    return reported > 0.0 ? reported : kDefaultHz;
}

} // namespace

PresentPacer::PresentPacer(double refreshHz) : hz_(RateFromEnvironment(refreshHz)) {}

void PresentPacer::Wait(unsigned intervals) {
    Advance(intervals);
    if (intervals != 0 && hz_ > 0.0) {
        std::this_thread::sleep_until(next_);
    }
}

bool PresentPacer::Busy() const {
    return hz_ > 0.0 && next_ != std::chrono::steady_clock::time_point{} &&
           std::chrono::steady_clock::now() < next_;
}

void PresentPacer::Advance(unsigned intervals) {
    if (intervals == 0 || hz_ <= 0.0) {
        return;
    }
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / hz_));
    const auto now = clock::now();
    // Refreshes happen on a fixed grid; a caller that fell behind waits for the next line of it, not for a
    // whole period from now.
    if (next_ == clock::time_point{} || now - next_ > period * 4) {
        next_ = now;
    }
    next_ += period * intervals;
    while (next_ < now) {
        next_ += period;
    }
}

} // namespace kest::d3d11
