// The AMD backend's frames: drawing into the current surface, presenting it behind the render fence, waiting
// for the present, and the vsync thread.
#include "Backend_D3D_AMD.h"

namespace Kest {

namespace {

constexpr uint32_t kRenderWaitMs = 2000;
constexpr uint32_t kPresentWaitMs = 1000;
constexpr DWORD kVsyncWaitMs = 100;

} // namespace

bool Backend_D3D_AMD::Present() {
    if (surfaceIndex >= surfaces.size()) {
        return true; // not initialised: nothing to show
    }
    {
        // The fence follows the rendering submitted on the immediate context.
        std::lock_guard lock(contextLock);
        alvrDevice->SubmitFence(0, renderFence);
    }
    renderFence->Wait(kRenderWaitMs);
    {
        std::lock_guard lock(contextLock);
        display->Present(surfaces[surfaceIndex], 1, presentFence);
    }
    return true;
}

// Uses no context: the render loop calls it without the context lock.
bool Backend_D3D_AMD::EndFrame() {
    if (syncInterval > 0 && presentFence) {
        presentFence->Wait(kPresentWaitMs);
    }
    surfaceIndex = static_cast<uint8_t>(1 - surfaceIndex);
    return true;
}

void Backend_D3D_AMD::VsyncThreadMain() {
    while (vsyncThreadRunning) {
        // The next vertical blank, or 100 ms without one; a wait that cannot be made takes its 100 ms too.
        if (WaitForSingleObject(vsyncEvent, kVsyncWaitMs) == WAIT_FAILED) {
            Sleep(kVsyncWaitMs);
        }
        RunVsyncCallback();
        if (display) {
            display->SetVsyncEvent(nullptr, kAmdVsyncEventTimeout, 0);
            display->SetVsyncEvent(vsyncEvent, kAmdVsyncEventTimeout, 0);
        }
    }
}

} // namespace Kest
