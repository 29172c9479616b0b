// The AMD backend's device, LiquidVR device, fences, vsync event, display surfaces and their release.
#include "AmdLiquidVr.h"
#include "Backend_D3D_AMD.h"
#include "HResultText.h"
#include "ReleaseAndClear.h"

#include "../RuntimeCommon/Log.h"

namespace Kest {

namespace {

// Logs the formatted status at warning level, which is how every LiquidVR failure in this file is
// reported.
void Warn(const char* format, int32_t status) {
    Log(LogLevel::Warning, AmdStatusText(format, status), 0);
}

} // namespace

// This needs a display opened by FindDisplay. The steps run in a fixed order: a D3D11 device on
// the default adapter, a LiquidVR device built on it, that device opened on the display, the
// render fence, the vsync event registered with the display, and the present fence. A failing step
// returns its own code. Anything already made stays in its member, and DestroyDirect3D or the
// destructor releases it.
int Backend_D3D_AMD::InitializeDevice() {
    if (!display) {
        LogMessage(LogLevel::Warning, "No AMD display was opened.");
        return DISPLAY_NOT_FOUND;
    }
    const HRESULT created = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                              D3D11_SDK_VERSION, &device, nullptr, &context);
    if (FAILED(created) || !device || !context) {
        LogMessage(LogLevel::Error, "Unable to create D3D11 device: ") << HResultText(created);
        return BACKEND_FAILED;
    }
    // A missing factory is treated as status -1, so it also returns DEVICE_CREATION_FAILED.
    int32_t status = g_amdFactory ? g_amdFactory->CreateDevice(device, 0, &alvrDevice) : -1;
    if (status != 0) {
        Warn("Error creating AMD D3D11 device: %1%", status);
        return DEVICE_CREATION_FAILED;
    }
    uint32_t openFlags = 0;
    status = display->OpenDevice(alvrDevice, &openFlags);
    if (status != 0) {
        Warn("Error opening AMD device: %1%", status);
        return DEVICE_OPEN_FAILED;
    }
    status = alvrDevice->CreateFence(&renderFence);
    if (status != 0) {
        Warn("Error creating AMD fence: %1%", status);
        return FENCE_CREATION_FAILED;
    }
    // Reset by each wait that it ends: the vsync thread waits once per vertical blank.
    vsyncEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!vsyncEvent) {
        Warn("Error creating AMD vsync event: %1%", static_cast<int32_t>(GetLastError()));
        return VSYNC_EVENT_FAILED;
    }
    // The display signals this event, and VsyncThreadMain waits on it.
    status = display->SetVsyncEvent(vsyncEvent, kAmdVsyncEventTimeout, 0);
    if (status != 0) {
        Warn("Error creating AMD vsync event: %1%", status);
        return VSYNC_EVENT_FAILED;
    }
    status = alvrDevice->CreateFence(&presentFence);
    if (status != 0) {
        Warn("Error creating AMD fence: %1%", status);
        return FENCE_CREATION_FAILED;
    }
    return BACKEND_OK;
}

// Width and height are taken from the display's mode. One surface and render-target view are made
// for each of the two surfaceViews slots. A surface is pushed only after its view exists, so
// surfaces.size() counts complete pairs. For example, if the second pair fails, size is 1: Present
// still shows index 0 but skips index 1, because 1 >= 1.
int Backend_D3D_AMD::InitializeBackBuffer() {
    displayMode = AmdDisplayMode{};
    int32_t status = display->GetDisplayMode(&displayMode);
    if (status != 0) {
        Warn("Error getting display mode: %1%", status);
        return BACKEND_FAILED;
    }
    width = static_cast<int32_t>(displayMode.width);
    height = static_cast<int32_t>(displayMode.height);

    // The surface format is the same as the render-target view format set below.
    const AmdSurfaceDescription description{DXGI_FORMAT_R8G8B8A8_UNORM, {4, 2, 0, 0}};
    for (ID3D11RenderTargetView*& view : surfaceViews) {
        AmdDisplaySurface* surface = nullptr;
        status = display->CreateSurface(&description, &surface);
        if (status != 0) {
            Warn("Error creating AMD direct 2 display surface: %1%", status);
            ReleaseAndClear(surface);
            return SURFACE_CREATION_FAILED;
        }
        IUnknown* resource = nullptr;
        status = surface->GetD3D11Resource(1, &resource);
        if (status != 0) {
            Warn("Error getting AMD D3D11 resource : %1%", status);
            ReleaseAndClear(resource);
            ReleaseAndClear(surface);
            return SURFACE_CREATION_FAILED;
        }
        ID3D11Texture2D* texture = nullptr;
        // A missing resource or a failed query leaves texture null, which the view step below
        // turns into RENDER_TARGET_VIEW_FAILED.
        if (!resource ||
            FAILED(resource->QueryInterface(IID_ID3D11Texture2D, reinterpret_cast<void**>(&texture)))) {
            texture = nullptr;
        }
        ReleaseAndClear(resource);
        D3D11_RENDER_TARGET_VIEW_DESC viewDesc{};
        viewDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        viewDesc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        viewDesc.Texture2D.MipSlice = 0;
        if (!texture || FAILED(device->CreateRenderTargetView(texture, &viewDesc, &view))) {
            LogMessage(LogLevel::Error, "Unable to create D3D render target from texture resource.");
            ReleaseAndClear(view);
            ReleaseAndClear(texture);
            ReleaseAndClear(surface);
            return RENDER_TARGET_VIEW_FAILED;
        }
        ReleaseAndClear(texture);    // the view holds it
        surfaces.push_back(surface); // with the reference its creation gave
    }
    // Frames start on the first surface, and EndFrame alternates 0 and 1 from here.
    surfaceIndex = 0;
    return BACKEND_OK;
}

// The vsync thread is stopped first, because it uses the display and the event. The views go
// before the base teardown releases the device and context. A base failure, such as
// NOT_INITIALIZED, is logged but does not stop the LiquidVR objects from being released.
int Backend_D3D_AMD::DestroyDirect3D() {
    StopVsyncThread();
    ReleaseAndClear(surfaceViews[0]);
    ReleaseAndClear(surfaceViews[1]);
    if (Backend_D3D::DestroyDirect3D() != BACKEND_OK) {
        LogMessage(LogLevel::Error, "Destroying the base D3D data failed.");
    }
    ReleaseAndClear(presentFence);
    ReleaseAndClear(renderFence);
    for (AmdDisplaySurface*& surface : surfaces) {
        ReleaseAndClear(surface);
    }
    surfaces.clear();
    // The display is prepared for closing and its device closed before its reference is released.
    if (display) {
        display->PrepareForClose(1);
        display->CloseDevice();
        ReleaseAndClear(display);
    }
    if (vsyncEvent) {
        CloseHandle(vsyncEvent);
        vsyncEvent = nullptr;
    }
    ReleaseAndClear(alvrDevice);
    ReleaseAndClear(g_amdDisplayManager);
    g_amdFactory = nullptr;
    // The library is freed last, after the display manager and the other LiquidVR objects above
    // have been released.
    if (g_amdLibrary) {
        FreeLibrary(g_amdLibrary);
        g_amdLibrary = nullptr;
    }
    return BACKEND_OK;
}

} // namespace Kest
