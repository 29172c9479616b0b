// The AMD backend's display search, direct-mode switches and teardown at destruction.
#include "Backend_D3D_AMD.h"
#include "AmdLiquidVr.h"
#include "ReleaseAndClear.h"

#include "../RuntimeCommon/Log.h"
#include "../RuntimeCommon/TextConversion.h"

namespace Kest {

// The vsync thread is stopped before anything else is released, because its loop waits on
// vsyncEvent and calls display->SetVsyncEvent; releasing those first would leave it using objects
// that are gone. The views are released before the surfaces that back them, and the display is
// released last among the LiquidVR objects.
Backend_D3D_AMD::~Backend_D3D_AMD() {
    StopVsyncThread();
    ReleaseAndClear(surfaceViews[0]);
    ReleaseAndClear(surfaceViews[1]);
    for (AmdDisplaySurface*& surface : surfaces) {
        ReleaseAndClear(surface);
    }
    surfaces.clear();
    ReleaseAndClear(renderFence);
    ReleaseAndClear(presentFence);
    ReleaseAndClear(alvrDevice);
    ReleaseAndClear(display);
    if (vsyncEvent) {
        CloseHandle(vsyncEvent);
        vsyncEvent = nullptr;
    }
}

bool Backend_D3D_AMD::IsDirectMode() {
    return true;
}

// Both switches share this path. EnableDirectMode expects the headset search to report
// DIRECT_MODE_DISABLED, and DisableDirectMode expects it to report BACKEND_OK. Any other search
// result, including a failed search, gives DISPLAY_NOT_FOUND, so nothing is switched.
int Backend_D3D_AMD::SwitchDirectMode(int from, bool enable, int failure) {
    AmdDisplayInfo* entry = nullptr;
    const int found = FindAmdHeadsetDisplay(&entry);
    int result = BACKEND_OK;
    if (found != from) {
        result = DISPLAY_NOT_FOUND;
    } else if (!entry || !g_amdDisplayManager) {
        result = BACKEND_FAILED;
    } else {
        const uint16_t code1 = entry->GetDisplayCode1();
        const uint16_t code2 = entry->GetDisplayCode2();
        const int32_t status = enable ? g_amdDisplayManager->EnableDirectMode(code1, code2, code2)
                                      : g_amdDisplayManager->DisableDirectMode(code1, code2, code2);
        // Any nonzero status is a failure and returns the caller's code: DIRECT_MODE_ENABLE_FAILED
        // for Enable and BACKEND_FAILED for Disable.
        if (status != 0) {
            Log(LogLevel::Warning, AmdStatusText("Error creating AMD display manager: %1%", status), 0);
            result = failure;
        }
    }
    // The entry is released on every path, including when it was not used.
    ReleaseAndClear(entry);
    return result;
}

int Backend_D3D_AMD::EnableDirectMode() {
    return SwitchDirectMode(DIRECT_MODE_DISABLED, true, DIRECT_MODE_ENABLE_FAILED);
}

int Backend_D3D_AMD::DisableDirectMode() {
    return SwitchDirectMode(BACKEND_OK, false, BACKEND_FAILED);
}

// The lists of every kind in kAmdDisplayListKinds are gathered into one vector, then searched in
// order for a UTF-16 name containing the wanted text. For example, "HMD" matches a display named
// "XYZ HMD 2". Registering the notification listener afterwards can turn a successful open into
// BACKEND_FAILED.
int Backend_D3D_AMD::FindDisplay(std::string displayName) {
    const std::wstring wanted = ToUtf16(displayName);
    std::vector<AmdDisplayInfo*> entries;
    for (uint32_t kind : kAmdDisplayListKinds) {
        ListAmdDisplays(entries, kind);
    }
    bool opened = false;
    for (AmdDisplayInfo* entry : entries) {
        const WCHAR* name = entry->GetName();
        if (!name || std::wstring(name).find(wanted) == std::wstring::npos) {
            continue;
        }
        // Any display from an earlier call is released first, so a second call replaces it rather
        // than leaking it.
        ReleaseAndClear(display);
        const int32_t status = g_amdDisplayManager->OpenDisplay(entry->GetId(), &display);
        if (status != 0 || !display) {
            Log(LogLevel::Warning, AmdStatusText("Error opening AMD display: %1%", status), 0);
            ReleaseAndClear(display);
        } else {
            opened = true;
        }
        // Only the first matching entry is tried; if opening it fails, later matches are not
        // opened.
        break;
    }
    int result = opened ? BACKEND_OK : DISPLAY_NOT_FOUND;
    if (g_amdDisplayManager) {
        const int32_t status = g_amdDisplayManager->RegisterNotification(&g_notificationListener);
        if (status != 0) {
            Log(LogLevel::Warning,
                AmdStatusText("Error registering AMD display notification object: %1%", status), 0);
            result = BACKEND_FAILED;
        }
    }
    // Each gathered entry is released here, after the search, whether or not a display was opened.
    ReleaseAmdDisplays(entries);
    return result;
}

// The width and height come from the display mode read in InitializeBackBuffer; before that call
// the mode is zero-initialised, so this returns a 0×0 rectangle.
IntRect Backend_D3D_AMD::GetResolution() {
    return IntRect{0, 0, static_cast<int32_t>(displayMode.width), static_cast<int32_t>(displayMode.height)};
}

bool Backend_D3D_AMD::IsPortraitDisplay() {
    return true;
}

// No desktop window is made, since the headset display is reached through LiquidVR; the window
// steps only report success.
int Backend_D3D_AMD::CreateWin32Window() {
    return BACKEND_OK;
}

int Backend_D3D_AMD::DestroyWin32Window() {
    return BACKEND_OK;
}

} // namespace Kest
