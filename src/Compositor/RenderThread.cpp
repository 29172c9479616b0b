#include "KestCompositorService.h"

#include <chrono>

namespace Kest {

void KestCompositorService::RenderThreadMain() {
    while (running.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    headset->StopCalibration();
}

} // namespace Kest
