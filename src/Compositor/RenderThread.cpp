#include "KestCompositorService.h"

#include <chrono>
#include <mutex>

namespace Kest {

// Until the compositing loop is built, each frame shows the clear colour on the headset window.
void KestCompositorService::RenderThreadMain(std::promise<bool> attached) {
    const bool windowReady = AttachWindowToHmd();
    // The eyes are laid out before start-up goes on, so that every client texture gets the eye size.
    if (windowReady) {
        if (backend->IsPortraitDisplay()) {
            SetupEyesTopBottom();
        } else {
            SetupEyesSideBySide();
        }
    }
    attached.set_value(windowReady);
    if (!windowReady) {
        return;
    }

    backend->SetClearColor(float4(0.0f, 0.0f, 0.0f, 1.0f));
    backend->SetVSync(true);

    while (running.load()) {
        if (!backend->PumpMessages()) {
            running.store(false);
            break;
        }
        const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        {
            std::lock_guard<std::mutex> contextLock(backend->ContextLock());
            backend->BindBackBuffer();
            backend->Clear();
            backend->Present();
        }
        clients.DropStaleClients(now);
    }

    clients.Close();
    headset->StopCalibration();
    backend->Shutdown();
}

} // namespace Kest
