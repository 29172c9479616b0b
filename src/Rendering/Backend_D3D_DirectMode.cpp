/*
 * Provides the direct-mode frame steps shared by the vendor backends. The view picked by
 * surfaceIndex is bound and cleared. The vsync thread starts on the first callback and is ended by
 * clearing its flag and joining it.
 */
#include "Backend_D3D_DirectMode.h"

namespace Kest {

bool Backend_D3D_DirectMode::BindBackBuffer() {
    // surfaceIndex must be 0 or 1, and the views exist only after a backend's
    // InitializeBackBuffer.
    context->OMSetRenderTargets(1, &surfaceViews[surfaceIndex], depthStencilView);
    return true;
}

bool Backend_D3D_DirectMode::Clear() {
    if (windowless) {
        return false;
    }
    const FLOAT color[4] = {clearColor.r, clearColor.g, clearColor.b, clearColor.a};
    context->ClearRenderTargetView(surfaceViews[surfaceIndex], color);
    ClearDepth();
    return true;
}

void Backend_D3D_DirectMode::SetVsyncCallback(std::function<void()> callback) {
    {
        std::lock_guard lock(vsyncCallbackLock);
        vsyncCallback = std::move(callback);
    }
    // The thread is started only when none is joinable, so later calls only swap the callback.
    // After StopVsyncThread has joined it, the next call starts a new thread. The flag is set
    // before the thread starts so its loop does not end at once.
    if (!vsyncThread.joinable()) {
        vsyncThreadRunning = true;
        vsyncThread = std::thread(&Backend_D3D_DirectMode::VsyncThreadMain, this);
    }
}

void Backend_D3D_DirectMode::RunVsyncCallback() {
    std::function<void()> callback;
    {
        std::lock_guard lock(vsyncCallbackLock);
        callback = vsyncCallback;
    }
    if (callback) {
        callback();
    }
}

void Backend_D3D_DirectMode::StopVsyncThread() {
    if (vsyncThread.joinable()) {
        // The thread notices the cleared flag only at the top of its loop; for the AMD thread,
        // that is after a wait of at most 100 ms.
        vsyncThreadRunning = false;
        vsyncThread.join();
    }
}

} // namespace Kest
