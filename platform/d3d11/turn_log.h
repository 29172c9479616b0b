// KEST_TURN_LOG=<file> records, for every frame a swap chain shows, how long the presenting thread worked on
// it: from the return of the previous Present (after its pacing wait, or after the output's wait for the
// vertical blank that followed it) to this frame being shown. One line per frame, the steady clock when it
// was shown, that time, and the presenting thread's processor time in it, all in nanoseconds, is written to
// the file when the process exits. For measuring the render loop's turn (the processor time is what the
// turn's own work cost, however busy the machine); without the variable nothing is recorded.
#pragma once

namespace kest::d3d11 {

// Called by Present once the frame is shown, and once Present (or the output's wait for a blank) returns. A
// present that must not block and finds the display busy calls TurnLogPaused: the turn's work ended there,
// and the time until the frame is shown is waiting, not work.
void TurnLogShown();
void TurnLogResumed();
void TurnLogPaused();

} // namespace kest::d3d11
