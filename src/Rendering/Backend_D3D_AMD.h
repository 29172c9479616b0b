// The AMD direct-mode backend: the headset display is opened through the LiquidVR library, off the desktop,
// for a LiquidVR device made on the backend's own Direct3D device. It renders into two display surfaces,
// presents them in turn behind a render fence, waits for each present's fence, and runs a vsync thread that
// calls the frame-sync callback at each vertical blank (every 100 ms while the display signals none).
//
// Threads: the main thread finds the display and initialises; the render thread sets the callback, draws,
// presents, ends frames and shuts down. The vsync thread waits on the vsync event, calls the callback and
// re-arms the event on the display; it calls nothing else.
#pragma once

#include "Backend_D3D_DirectMode.h"
#include "LiquidVrInterface.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Kest {

class Backend_D3D_AMD : public Backend_D3D_DirectMode {
public:
    Backend_D3D_AMD() = default;
    // Stops the vsync thread if it still runs, then gives back what Shutdown did not.
    ~Backend_D3D_AMD() override;

    bool IsDirectMode() override;
    // Switch direct mode for the headset display; DISPLAY_NOT_FOUND when it is missing or already switched.
    int EnableDirectMode() override;
    int DisableDirectMode() override;
    // Opens the first display whose name holds `displayName`, and registers the topology listener whatever
    // it finds.
    int FindDisplay(std::string displayName) override;
    IntRect GetResolution() override;
    bool IsPortraitDisplay() override;
    // Presents the current surface once its rendering is done; always true.
    bool Present() override;
    // Waits (with vsync on) for the present to show, then flips to the other surface; always true.
    bool EndFrame() override;

protected:
    int CreateWin32Window() override;
    int InitializeDevice() override;
    int InitializeBackBuffer() override;
    int DestroyDirect3D() override;
    int DestroyWin32Window() override;

    void VsyncThreadMain() override;
    // Releases the surfaces, the fences, the LiquidVR device and the display that are held; closes the event.
    void ReleaseDisplayObjects();
    // Enable and Disable: finds the headset display in the state `from` and switches it.
    int SwitchDirectMode(int from, bool enable, int failure);

    AmdDisplay* display = nullptr;
    AmdDevice* alvrDevice = nullptr;
    AmdDisplayMode displayMode{};
    AmdFence* presentFence = nullptr;
    AmdFence* renderFence = nullptr;
    std::vector<AmdDisplaySurface*> surfaces;
};

} // namespace Kest
