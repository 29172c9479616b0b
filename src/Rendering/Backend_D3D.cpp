#include "Backend_D3D.h"

#include "../RuntimeCommon/Log.h"
#include "../RuntimeCommon/TextConversion.h"

namespace Kest {

Backend_D3D::Backend_D3D()
    : windowClassName(L"Kest_HMD_DirectX_Window_Class"), windowTitle(L"Kest HMD View") {}

Backend_D3D::~Backend_D3D() = default;

void Backend_D3D::SetWindowless(bool value) {
    windowless = value;
}

void Backend_D3D::SetDepthBufferEnabled(bool enabled) {
    depthEnabled = enabled;
}

int Backend_D3D::Initialize(std::string name) {
    // A second call, or a device taken over by AdoptDevice.
    if (device && context) {
        return BACKEND_OK;
    }
    if (!windowless) {
        windowTitle = ToUtf16(name);
        windowClassName = ToUtf16(name + "_Class");

        int result = CreateWin32Window();
        if (result != BACKEND_OK) {
            LogMessage(LogLevel::Error, "Unable to create Win32 window.");
            return result;
        }
        result = InitializeDevice();
        if (result != BACKEND_OK) {
            LogMessage(LogLevel::Error, "Unable to initialize D3D swap chain.");
            return result;
        }
        result = InitializeBackBuffer();
        if (result != BACKEND_OK) {
            LogMessage(LogLevel::Error, "Unable to initialize D3D backbuffer.");
            return result;
        }
        if (depthEnabled) {
            InitializeDepthBuffer();
        }
    }
    if (device && context) {
        InitializeBlendState();
        vsyncTimer = CreateWaitableTimerW(nullptr, TRUE, nullptr);
        timerDueTime = -100000; // 10 ms, relative, in 100 ns units
        // Asked once the window is where it stays (full screen is entered with the swap chain).
        if (swapChain && FAILED(swapChain->GetContainingOutput(&swapChainOutput))) {
            swapChainOutput = nullptr;
        }
        initialized = true;
        return BACKEND_OK;
    }
    if (context) {
        context->Release();
        context = nullptr;
    }
    if (device) {
        device->Release();
        device = nullptr;
    }
    return BACKEND_FAILED;
}

IntRect Backend_D3D::GetResolution() {
    return IntRect{0, 0, width, height};
}

bool Backend_D3D::IsPortraitDisplay() {
    return false;
}

// The window goes before the Direct3D objects. Every released object is forgotten, so that nothing is
// released twice.
int Backend_D3D::Shutdown() {
    if (!initialized) {
        return BACKEND_OK;
    }
    if (vsyncTimer) {
        CloseHandle(vsyncTimer);
        vsyncTimer = nullptr;
    }
    int result = DestroyWin32Window();
    if (result != BACKEND_OK) {
        LogMessage(LogLevel::Error, "Error destroying Win32 window.");
        return result;
    }
    // A capture never restored holds references to the device's objects.
    ReleaseSavedRenderState();
    result = DestroyDirect3D();
    if (result != BACKEND_OK) {
        LogMessage(LogLevel::Error, "Error destroying Direct3D.");
        return result;
    }
    return BACKEND_OK;
}

ContextMutex& Backend_D3D::ContextLock() {
    return contextLock;
}

} // namespace Kest
