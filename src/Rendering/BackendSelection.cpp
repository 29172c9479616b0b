/*
 * SelectBackend runs the probes in a fixed order and returns the first vendor whose answer Accepts
 * matches to the wanted mode, otherwise the extended mode. CreateBackend turns that choice into a
 * new backend object. The probes come in as a table, so the order and logging run the same against
 * any answers.
 */
#include "BackendSelection.h"

#include "AmdLiquidVr.h"
#include "Backend_D3D.h"
#include "Backend_D3D_AMD.h"
#include "Backend_D3D_Nvidia.h"

#include "../RuntimeCommon/Log.h"

#include <string>

namespace Kest {
namespace {

void Debug(const std::string& text) {
    Log(LogLevel::Debug, text, 0);
}

bool Accepts(int wantedMode, int probeResult) {
    // Each wanted mode takes exactly one result: wanting 1 accepts only 0, and wanting 2 accepts
    // only 17, so a headset with direct mode on does not satisfy a request for 2.
    return (wantedMode == WANT_DIRECT_MODE_ENABLED && probeResult == BACKEND_OK) ||
           (wantedMode == WANT_DIRECT_MODE_CAPABLE && probeResult == DIRECT_MODE_DISABLED);
}

std::string ModeName(int wantedMode) {
    // Any value other than 1 is logged under the second name.
    return wantedMode == WANT_DIRECT_MODE_ENABLED ? "Direct Mode Enabled" : "Direct Mode Capable (Disabled)";
}

} // namespace

BackendProbes RealBackendProbes() {
    return BackendProbes{
        &Backend_D3D_Nvidia::IsNvApiAvailable,
        &Backend_D3D_Nvidia::ProbeNvidiaDirectMode,
        &LoadAmdLiquidVr,
        [] { return FindAmdHeadsetDisplay(nullptr); },
    };
}

BackendChoice SelectBackend(int wantedMode, const BackendProbes& probes) {
    Debug("[RNDR] Acquiring rendering backend...");

    if (!probes.isNvApiAvailable()) {
        Debug("[RNDR] Nvidia not found");
    } else {
        Debug("[RNDR] Nvidia API found");
        if (Accepts(wantedMode, probes.probeNvidiaDirectMode())) {
            Debug("[RNDR]     Found requested display mode: " + ModeName(wantedMode));
            return BackendChoice::Nvidia;
        }
        Debug("[RNDR]     Requested display mode not found: " + ModeName(wantedMode));
    }

    // Also reached when NVIDIA answered but was not accepted; loading the AMD library is itself
    // the probe.
    if (!probes.loadAmdLiquidVr()) {
        Debug("[RNDR] AMD not foud.");
    } else {
        Debug("[RNDR] AMD API found");
        if (Accepts(wantedMode, probes.findAmdHeadsetDisplay())) {
            Debug("[RNDR]     Found requested display mode: " + ModeName(wantedMode));
            return BackendChoice::Amd;
        }
    }

    Debug("[RNDR] No requested display modes found; defaulting to extended-mode backend");
    return BackendChoice::Extended;
}

IRenderingBackend* CreateBackend(int wantedMode, const BackendProbes& probes) {
    switch (SelectBackend(wantedMode, probes)) {
    case BackendChoice::Nvidia:
        return new Backend_D3D_Nvidia();
    case BackendChoice::Amd:
        return new Backend_D3D_AMD();
    case BackendChoice::Extended:
        // Extended, and any value outside the enumeration, end in the extended-mode backend below,
        // so the result is never null.
        break;
    }
    return new Backend_D3D();
}

IRenderingBackend* CreateBackend(int wantedMode) {
    return CreateBackend(wantedMode, RealBackendProbes());
}

} // namespace Kest
