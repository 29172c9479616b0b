/*
 * Paces presents to a simulated refresh grid. SimulatedRefreshRate settles the rate, and
 * NextRefreshAfter puts blanks at whole periods from the steady clock's epoch. PresentPacer keeps
 * in next_ the blank its last frame waits for: Advance moves it and Wait sleeps until it.
 */
#include "present_pacing.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "kest_platform/setting_overrides.h"

namespace kest::d3d11 {
namespace {

constexpr double kDefaultHz = 90.0;

RefreshClock::duration Period(double hz) {
    return std::chrono::duration_cast<RefreshClock::duration>(std::chrono::duration<double>(1.0 / hz));
}

} // namespace

double SimulatedRefreshRate(double reportedHz) {
    if (const std::optional<std::string> text = kest::platform::ReadSetting("KEST_SIM_REFRESH_HZ")) {
        char* end = nullptr;
        const double value = std::strtod(text->c_str(), &end);
        // Only a value in [0, 1000] with at least one parsed character is taken; "abc" or "-5"
        // falls through to the reported rate.
        if (end != text->c_str() && value >= 0.0 && value <= 1000.0) {
            return value;
        }
    }
    return reportedHz > 0.0 ? reportedHz : kDefaultHz;
}

RefreshClock::time_point NextRefreshAfter(double hz, RefreshClock::time_point time) {
    const RefreshClock::duration period = Period(hz);
    const auto sinceEpoch = time.time_since_epoch();
    // Integer division counts whole periods, so +1 lands strictly after: with a 10 ms period, 25
    // ms gives 30 ms and 30 ms gives 40 ms.
    return RefreshClock::time_point((sinceEpoch / period + 1) * period);
}

PresentPacer::PresentPacer(double refreshHz) : hz_(SimulatedRefreshRate(refreshHz)) {}

void PresentPacer::Wait(unsigned intervals) {
    Advance(intervals);
    if (intervals != 0 && hz_ > 0.0) {
        std::this_thread::sleep_until(next_);
    }
}

bool PresentPacer::Busy() const {
    return hz_ > 0.0 && RefreshClock::now() < next_;
}

void PresentPacer::Advance(unsigned intervals) {
    if (intervals == 0 || hz_ <= 0.0) {
        return;
    }
    // A frame presented while the previous one still waits for its refresh is shown at the refresh after it.
    next_ = NextRefreshAfter(hz_, std::max(RefreshClock::now(), next_)) + Period(hz_) * (intervals - 1);
}

} // namespace kest::d3d11
