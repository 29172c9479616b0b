// Waits for the next refresh where the X server gives no vertical blank (Xvfb): paces presentation to the
// output's refresh rate, 90 Hz when RandR reports none; KEST_SIM_REFRESH_HZ sets the rate and 0 turns pacing
// off.
#pragma once

#include <chrono>

namespace kest::d3d11 {

class PresentPacer {
public:
    // `refreshHz` is what the output reports (0: unknown).
    explicit PresentPacer(double refreshHz);
    // Sleeps until the `intervals`-th refresh after the last one waited for; 0 returns at once.
    void Wait(unsigned intervals);
    // For a present that must not block: true while the refresh that the last frame waits for is still to
    // come, so that showing another frame now would have to wait.
    bool Busy() const;
    // Takes the refresh line of a frame shown now without sleeping: as Wait, less the sleep.
    void Advance(unsigned intervals);
    double RefreshHz() const { return hz_; }

private:
    double hz_;
    std::chrono::steady_clock::time_point next_{};
};

} // namespace kest::d3d11
