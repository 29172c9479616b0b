// Waits for the next refresh where the X server gives no vertical blank (Xvfb): paces presentation to the
// output's refresh rate, 90 Hz when RandR reports none; KEST_SIM_REFRESH_HZ sets the rate and 0 turns pacing
// off.
#pragma once

#include <chrono>

namespace kest::d3d11 {

using RefreshClock = std::chrono::steady_clock;

// The rate a simulated output refreshes at: KEST_SIM_REFRESH_HZ when set and sane, else what the output
// reports, else 90 Hz. 0 means no pacing.
double SimulatedRefreshRate(double reportedHz);

// The first vertical blank strictly after `time`. Blanks lie on one grid per rate, counted from the steady
// clock's epoch, so that a swap chain and its output agree on them without sharing any state.
RefreshClock::time_point NextRefreshAfter(double hz, RefreshClock::time_point time);

class PresentPacer {
public:
    // `refreshHz` is what the output reports (0: unknown).
    explicit PresentPacer(double refreshHz);
    // Sleeps until the refresh that shows a frame presented now with `intervals`; 0 returns at once.
    void Wait(unsigned intervals);
    // For a present that must not block: true while the refresh that the last frame waits for is still to
    // come, so that showing another frame now would have to wait.
    bool Busy() const;
    // Takes the refresh line of a frame shown now without sleeping: as Wait, less the sleep.
    void Advance(unsigned intervals);
    double RefreshHz() const { return hz_; }

private:
    double hz_;
    RefreshClock::time_point next_{};
};

} // namespace kest::d3d11
