// The NVIDIA backend's frames: drawing into the current surface, presenting it, waiting for the display, and
// the vsync thread.
#include "Backend_D3D_Nvidia.h"
#include "NvApiLoader.h"

#include "../RuntimeCommon/Log.h"

namespace Kest {

bool Backend_D3D_Nvidia::Present() {
    const uint32_t vsync = syncInterval == 1 ? 1 : 0;
    int status;
    {
        // The present submits the surface's rendering through the device's immediate context.
        std::lock_guard lock(contextLock);
        status = NvApiPresentDirectModeSurface(&displayDescriptor, surfaces[surfaceIndex], vsync, device);
    }
    if (status != NVAPI_STATUS_OK) {
        LogMessage(LogLevel::Error, vsync ? "Error presenting vsync'd to the DirectMode display."
                                          : "Error presenting immediately to the DirectMode display.");
        return false;
    }
    return true;
}

// Uses no context: the render loop calls it without the context lock.
bool Backend_D3D_Nvidia::EndFrame() {
    const DWORD waited = WaitForSingleObject(vsyncHandle, static_cast<DWORD>(syncInterval) * 1000);
    surfaceIndex = static_cast<uint8_t>(1 - surfaceIndex);
    return waited == WAIT_OBJECT_0;
}

void Backend_D3D_Nvidia::VsyncThreadMain() {
    HANDLE timer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    if (!timer) {
        LogMessage(LogLevel::Error, "CreateWaitableTimer failed: ") << static_cast<unsigned>(GetLastError());
        return;
    }
    while (vsyncThreadRunning) {
        // The next vertical blank, or 100 ms without one; a wait that cannot be made takes its 100 ms too.
        if (WaitForSingleObject(vsyncEvent, 100) == WAIT_FAILED) {
            Sleep(100);
        }
        LARGE_INTEGER dueTime{};
        dueTime.QuadPart = -60000; // 6 ms, relative, in 100 ns units
        if (!SetWaitableTimer(timer, &dueTime, 0, nullptr, nullptr, FALSE)) {
            LogMessage(LogLevel::Error, "Error setting waitable timer value: ")
                << static_cast<unsigned>(GetLastError());
            break;
        }
        WaitForSingleObject(timer, 15);
        RunVsyncCallback();
    }
    CloseHandle(timer);
}

} // namespace Kest
