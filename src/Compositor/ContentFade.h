// How client content fades in and out: 1.0 per second both ways, towards 1 while the current client's frames
// are fresh and the calibration scene is idle, towards 0 otherwise.
#pragma once

#include <cstdint>

namespace Kest {

// A frame is fresh when it is at most 1/7 s old (steady-clock nanoseconds). A time stamp so far from now that
// its age does not fit counts as stale.
bool FrameIsFresh(int64_t now, int64_t timestamp);

// The opacity after a turn of dt seconds.
double StepContentFade(double fade, bool fresh, float dt);

} // namespace Kest
