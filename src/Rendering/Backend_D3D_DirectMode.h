// What the two direct-mode backends share: two display surfaces drawn into in turn, and a vsync thread that
// calls the frame-sync callback once per vertical blank. Each vendor's backend opens the display, presents
// and waits on it in its own way, and says how its vsync thread waits (VsyncThreadMain).
//
// Threads: the render thread sets the callback, draws and ends frames; the vsync thread only waits and calls
// the callback (RunVsyncCallback), which it copies under vsyncCallbackLock.
#pragma once

#include "Backend_D3D.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace Kest {

class Backend_D3D_DirectMode : public Backend_D3D {
public:
    // Sets the current surface as the target, with the backend's depth buffer.
    bool BindBackBuffer() override;
    // Clears the current surface and the depth buffer; false without a display to draw for.
    bool Clear() override;
    // The first call starts the vsync thread; later calls replace the callback.
    void SetVsyncCallback(std::function<void()> callback) override;

protected:
    // Waits for each vertical blank while vsyncThreadRunning, calling RunVsyncCallback after each.
    virtual void VsyncThreadMain() = 0;
    // Calls the callback as it is now, outside the lock, so that it may take locks of its own.
    void RunVsyncCallback();
    // Ends the vsync thread and waits for it; a derived backend calls it before what the thread uses goes.
    void StopVsyncThread();

    HANDLE vsyncEvent = nullptr;
    std::atomic<bool> vsyncThreadRunning{false};
    std::thread vsyncThread;
    uint8_t surfaceIndex = 0;
    ID3D11RenderTargetView* surfaceViews[2] = {nullptr, nullptr};

private:
    std::function<void()> vsyncCallback;
    std::mutex vsyncCallbackLock;
};

} // namespace Kest
