// The backend's per-frame operations on the immediate context and the swap chain.
#include "Backend_D3D.h"

#include "../RuntimeCommon/Log.h"

namespace Kest {

void Backend_D3D::EnableAlphaBlending() {
    context->OMSetBlendState(blendState, nullptr, 0xFFFFFFFF);
}

void Backend_D3D::DisableAlphaBlending() {
    context->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFF);
}

bool Backend_D3D::BindBackBuffer() {
    context->OMSetRenderTargets(1, &backBufferView, depthStencilView);
    return true;
}

void Backend_D3D::SetClearColor(const float4& rgba) {
    clearColor = rgba;
}

bool Backend_D3D::Clear() {
    if (windowless) {
        return false;
    }
    const FLOAT color[4] = {clearColor.r, clearColor.g, clearColor.b, clearColor.a};
    context->ClearRenderTargetView(backBufferView, color);
    ClearDepth();
    return true;
}

void Backend_D3D::ClearDepth() {
    if (depthEnabled && depthStencilView) {
        context->ClearDepthStencilView(depthStencilView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    }
}

void Backend_D3D::Flush() {
    context->Flush();
}

// The present's result is not examined: a lost frame shows as the next one. The swap chain is asked not to
// block while it holds the context; the frame is then shown at the output's next vertical blank, which is
// waited for without the context, so that the next turn starts at the blank with the newest client frames and
// the drawing of a turn leaves the context to other threads for the rest of the period.
bool Backend_D3D::Present() {
    for (;;) {
        HRESULT result;
        {
            std::lock_guard lock(contextLock);
            result = swapChain->Present(static_cast<UINT>(syncInterval), DXGI_PRESENT_DO_NOT_WAIT);
        }
        if (result != DXGI_ERROR_WAS_STILL_DRAWING) {
            break;
        }
        Sleep(1);
    }
    if (syncInterval > 0 && swapChainOutput != nullptr) {
        swapChainOutput->WaitForVBlank();
    }
    return true;
}

bool Backend_D3D::SetVSync(bool on) {
    syncInterval = on ? 1 : 0;
    return on;
}

// The swap chain's present already waited.
bool Backend_D3D::EndFrame() {
    return true;
}

// Paces a caller to one call every 10 ms at most; it does not follow the display.
bool Backend_D3D::WaitForVsync() {
    LARGE_INTEGER dueTime{};
    dueTime.QuadPart = timerDueTime;
    if (!SetWaitableTimer(vsyncTimer, &dueTime, 0, nullptr, nullptr, FALSE)) {
        LogMessage(LogLevel::Error, "Could not set Windows timer on WaitForVsync");
        return false;
    }
    if (WaitForSingleObject(vsyncTimer, 1000) != WAIT_OBJECT_0) {
        LogMessage(LogLevel::Error, "Wait for timer object failed");
        return false;
    }
    return true;
}

// This backend has no vsync thread to run it.
void Backend_D3D::SetVsyncCallback(std::function<void()>) {}

} // namespace Kest
