// The NVIDIA direct-mode backend: the headset display is taken over through the NVIDIA interface library, off
// the desktop. It renders into two display surfaces opened as Direct3D 11 textures, presents them in turn,
// paces each frame on the display's vsync handle, and runs a vsync thread that calls the frame-sync callback
// about 6 ms after each vertical blank (about every 106 ms while the display signals none).
//
// Threads: the main thread probes, finds the display and initialises; the render thread sets the callback,
// draws, presents, ends frames and shuts down. The vsync thread only waits, and calls the callback; it calls
// no library entry and no Direct3D method.
#pragma once

#include "Backend_D3D_DirectMode.h"
#include "NvApiInterface.h"

#include <cstdint>
#include <functional>

namespace Kest {

class Backend_D3D_Nvidia : public Backend_D3D_DirectMode {
public:
    Backend_D3D_Nvidia() = default;
    // Stops the vsync thread if it still runs.
    ~Backend_D3D_Nvidia() override;

    // True when the interface library loads and initialises.
    static bool IsNvApiAvailable();
    // For the configured vendor ids in order, the first that has any direct-mode display decides:
    // BACKEND_OK when it has one with direct mode enabled, DIRECT_MODE_DISABLED when only capable ones;
    // DISPLAY_NOT_FOUND when none has one.
    static int ProbeNvidiaDirectMode();

    bool IsDirectMode() override;
    int EnableDirectMode() override;
    int DisableDirectMode() override;
    // The name is not used: the display is the first enabled one of the first vendor id that has one.
    int FindDisplay(std::string displayName) override;
    IntRect GetResolution() override;
    bool IsPortraitDisplay() override;
    bool Present() override;
    // Waits for the vsync handle (up to a second with vsync on, not at all with it off), then flips to the
    // other surface whatever the wait gave; true when the handle was signalled.
    bool EndFrame() override;

protected:
    int CreateWin32Window() override;
    int InitializeDevice() override;
    int InitializeBackBuffer() override;
    int DestroyDirect3D() override;
    int DestroyWin32Window() override;

    void VsyncThreadMain() override;

    HANDLE vsyncHandle = nullptr;
    uint32_t vendorId = 0;
    DirectModeDisplayDescriptor displayDescriptor{};
    DirectModeDisplayMode displayMode{};
    uint32_t surfaces[2] = {0, 0};
    DXGI_FORMAT surfaceFormat = DXGI_FORMAT_UNKNOWN;
};

} // namespace Kest
