// Frame latency as a client sees it: from the reply to its FRAME_HANDOFF to the moment the compositor clears
// the record's new-frame bytes (it has taken the frame).
#pragma once

namespace kest_bench {

// Registers one BASE client of the newest protocol and hands over a frame per period for `seconds`. Prints
// one line: count, median_ms, p99_ms, max_ms, missed (frames not taken within 100 ms).
int MeasureFrameLatency(double seconds, double hz);

} // namespace kest_bench
