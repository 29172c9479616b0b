// Choosing the rendering backend at start-up: NVIDIA direct mode, then AMD direct mode, then the
// extended-mode backend.
#pragma once

#include "IRenderingBackend.h"

#include <functional>

namespace Kest {

// The wanted direct-mode state of the headset display.
enum : int {
    WANT_DIRECT_MODE_ENABLED = 1,
    WANT_DIRECT_MODE_CAPABLE = 2,
};

// The four questions selection asks the vendors' libraries. Tests replace them; CreateBackend(int) uses the
// real ones.
struct BackendProbes {
    std::function<bool()> isNvApiAvailable;
    std::function<int()> probeNvidiaDirectMode;
    std::function<bool()> loadAmdLiquidVr;
    // Answers only: no display is handed back.
    std::function<int()> findAmdHeadsetDisplay;
};

BackendProbes RealBackendProbes();

enum class BackendChoice { Nvidia, Amd, Extended };

// Asks NVIDIA, then AMD, whether the headset display is in the wanted state (1 direct mode enabled, 2 capable
// with direct mode off; any other value accepts nothing), logging each step at Debug level. NVIDIA is
// preferred: when it accepts, AMD is not asked.
BackendChoice SelectBackend(int wantedMode, const BackendProbes& probes);

// A new backend of the selected kind; the caller owns it. Never null.
IRenderingBackend* CreateBackend(int wantedMode, const BackendProbes& probes);
IRenderingBackend* CreateBackend(int wantedMode);

} // namespace Kest
