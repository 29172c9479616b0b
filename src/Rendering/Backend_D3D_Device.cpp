// The backend's device, swap chain, back buffer, depth-stencil buffer and blend state, their release, and
// taking over a device made elsewhere.
#include "Backend_D3D.h"
#include "HmdMonitor.h"
#include "ReleaseAndClear.h"

#include "../RuntimeCommon/Log.h"

#include <iterator>

namespace Kest {

// A single-buffer, discard-effect swap chain is made for hwnd at width×height, on the adapter
// member. The device and swap chain come together, trying feature level 11_1 and then 11_0. A
// failure returns BACKEND_FAILED without logging. On success the viewport is set to cover the
// whole back buffer; for example, 2160×1200 gives a viewport from (0,0) of 2160×1200 with depth 0
// to 1.
int Backend_D3D::InitializeDevice() {
    DXGI_SWAP_CHAIN_DESC swapChainDesc{};
    swapChainDesc.BufferDesc.Width = static_cast<UINT>(width);
    swapChainDesc.BufferDesc.Height = static_cast<UINT>(height);
    // A 0/0 refresh rate leaves the choice of rate to DXGI.
    swapChainDesc.BufferDesc.RefreshRate.Numerator = 0;
    swapChainDesc.BufferDesc.RefreshRate.Denominator = 0;
    swapChainDesc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    swapChainDesc.SampleDesc.Count = 1;
    swapChainDesc.SampleDesc.Quality = 0;
    swapChainDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    swapChainDesc.BufferCount = 1;
    swapChainDesc.OutputWindow = hwnd;
    swapChainDesc.Windowed = TRUE; // full screen is entered afterwards
    swapChainDesc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
    // This flag lets the full-screen switch below change the display mode.
    swapChainDesc.Flags = DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;

    const D3D_FEATURE_LEVEL featureLevels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    const HRESULT result = D3D11CreateDeviceAndSwapChain(
        adapter, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, featureLevels,
        static_cast<UINT>(std::size(featureLevels)), D3D11_SDK_VERSION, &swapChainDesc, &swapChain, &device,
        nullptr, &context);
    if (FAILED(result)) {
        return BACKEND_FAILED;
    }

    // Full screen is entered only when the headset monitor was found, and the result of the switch
    // is not checked.
    if (HmdMonitorFound) {
        swapChain->SetFullscreenState(TRUE, nullptr);
    }

    D3D11_VIEWPORT viewport{};
    viewport.TopLeftX = 0.0f;
    viewport.TopLeftY = 0.0f;
    viewport.Width = static_cast<float>(width);
    viewport.Height = static_cast<float>(height);
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    // The viewport is set once at initialisation and stays in effect until something else replaces
    // it on the context.
    context->RSSetViewports(1, &viewport);
    return BACKEND_OK;
}

// The view is made from buffer 0, the swap chain's only buffer. A failure of either GetBuffer or
// the view creation ends in RENDER_TARGET_VIEW_FAILED.
int Backend_D3D::InitializeBackBuffer() {
    ID3D11Texture2D* buffer = nullptr;
    HRESULT result = swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer));
    if (SUCCEEDED(result) && buffer) {
        result = device->CreateRenderTargetView(buffer, nullptr, &backBufferView);
        // The view keeps the buffer.
        buffer->Release();
    }
    if (FAILED(result) || !backBufferView) {
        LogMessage(LogLevel::Error, "Unable to convert texture into rendertarget view.");
        return RENDER_TARGET_VIEW_FAILED;
    }
    return BACKEND_OK;
}

// Failures here are not reported: a missing object stays null, binding null selects Direct3D's default
// state, and teardown skips what is null.
int Backend_D3D::InitializeDepthBuffer() {
    D3D11_TEXTURE2D_DESC textureDesc{};
    textureDesc.Width = static_cast<UINT>(width);
    textureDesc.Height = static_cast<UINT>(height);
    textureDesc.MipLevels = 1;
    textureDesc.ArraySize = 1;
    // The texture format and the view's format below are the same depth-24, stencil-8 format.
    textureDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    textureDesc.SampleDesc.Count = 1;
    textureDesc.SampleDesc.Quality = 0;
    textureDesc.Usage = D3D11_USAGE_DEFAULT;
    textureDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    device->CreateTexture2D(&textureDesc, nullptr, &depthTexture);

    D3D11_DEPTH_STENCIL_DESC stateDesc{};
    stateDesc.DepthEnable = TRUE;
    stateDesc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    // LESS_EQUAL lets a fragment at the same depth as one already drawn pass and redraw it.
    stateDesc.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    stateDesc.StencilEnable = TRUE;
    stateDesc.StencilReadMask = 0xFF;
    stateDesc.StencilWriteMask = 0xFF;
    // With the stencil test always passing, front faces increment the stencil value and back faces
    // decrement it; the stencil clear in ClearDepth resets it to 0.
    stateDesc.FrontFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_INCR, D3D11_STENCIL_OP_KEEP,
                           D3D11_COMPARISON_ALWAYS};
    stateDesc.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_DECR, D3D11_STENCIL_OP_KEEP,
                          D3D11_COMPARISON_ALWAYS};
    device->CreateDepthStencilState(&stateDesc, &depthStencilState);
    context->OMSetDepthStencilState(depthStencilState, 1);

    // Without a texture there is no view, and ClearDepth skips the clear while the view is null.
    if (depthTexture) {
        D3D11_DEPTH_STENCIL_VIEW_DESC viewDesc{};
        viewDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
        viewDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
        viewDesc.Flags = 0;
        viewDesc.Texture2D.MipSlice = 0;
        device->CreateDepthStencilView(depthTexture, &viewDesc, &depthStencilView);
    }
    return BACKEND_OK;
}

// Colour is blended as src·α + dst·(1−α); for example, red at α 0.25 over blue gives 0.25 red +
// 0.75 blue. The source alpha is written unchanged. The state is only created here;
// EnableAlphaBlending binds it.
int Backend_D3D::InitializeBlendState() {
    D3D11_BLEND_DESC blendDesc{};
    blendDesc.AlphaToCoverageEnable = FALSE;
    blendDesc.IndependentBlendEnable = FALSE;
    D3D11_RENDER_TARGET_BLEND_DESC& target = blendDesc.RenderTarget[0];
    target.BlendEnable = TRUE;
    target.SrcBlend = D3D11_BLEND_SRC_ALPHA;
    target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    target.BlendOp = D3D11_BLEND_OP_ADD;
    target.SrcBlendAlpha = D3D11_BLEND_ONE;
    target.DestBlendAlpha = D3D11_BLEND_ZERO;
    target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    device->CreateBlendState(&blendDesc, &blendState);
    return BACKEND_OK;
}

int Backend_D3D::DestroyDirect3D() {
    if (!initialized) {
        return NOT_INITIALIZED;
    }
    // Full screen is left before the swap chain is released, because DXGI does not allow a
    // full-screen swap chain to be released. Windowless backends skip this block entirely.
    if (!windowless) {
        if (swapChain) {
            swapChain->SetFullscreenState(FALSE, nullptr);
        }
        // The depth objects are released here only when depthEnabled is set.
        if (depthEnabled) {
            ReleaseAndClear(depthTexture);
            ReleaseAndClear(depthStencilView);
            ReleaseAndClear(depthStencilState);
        }
        ReleaseAndClear(backBufferView);
        ReleaseAndClear(swapChainOutput);
        ReleaseAndClear(swapChain);
    }
    ReleaseAndClear(blendState);
    ReleaseAndClear(context);
    // The debug interface is available only when the device was created with the debug layer.
    // Otherwise the query fails and no report is made.
    if (device) {
        ID3D11Debug* debug = nullptr;
        if (SUCCEEDED(device->QueryInterface(IID_ID3D11Debug, reinterpret_cast<void**>(&debug))) && debug) {
            debug->ReportLiveDeviceObjects(D3D11_RLDO_DETAIL);
            debug->Release();
        }
    }
    ReleaseAndClear(device);
    return BACKEND_OK;
}

// This takes over the device of a resource made elsewhere. With no device of its own, it keeps the
// resource's device and gets that device's immediate context. With the same device, it only fills
// a missing context. With a different device, or a null resource or device, it returns false and
// keeps its own.
bool Backend_D3D::AdoptDevice(ID3D11DeviceChild* resource) {
    if (!resource) {
        return false;
    }
    ID3D11Device* resourceDevice = nullptr;
    resource->GetDevice(&resourceDevice);
    if (!resourceDevice) {
        return false;
    }
    if (!device) {
        device = resourceDevice; // keeps the reference GetDevice added
        // Any earlier context is released before it is replaced by the adopted device's context.
        ReleaseAndClear(context);
        device->GetImmediateContext(&context);
        return true;
    }
    if (device == resourceDevice) {
        if (!context) {
            device->GetImmediateContext(&context);
        }
        // GetDevice added a reference that is not kept here, so it is released.
        resourceDevice->Release();
        return true;
    }
    resourceDevice->Release();
    return false;
}

} // namespace Kest
