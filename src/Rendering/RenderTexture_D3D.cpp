/*
 * Creates or opens a Direct3D 11 colour texture and builds its render-target and shader-resource
 * views, sampler and viewport once through EnsureViews. It adds a depth buffer at the first
 * BindTarget. A created shared texture gets an NT handle under a name and a keyed mutex, and waits
 * for its first use before making views; an opened texture takes its mutex and views at once.
 * AcquireSyncWithin and ReleaseSync track key 0 in keyHeld, and an outright failed acquisition
 * sets sharingLost. When creation fails, the object holds a zero-size viewport instead of views.
 */
#include "RenderTexture_D3D.h"

#include "ReleaseAndClear.h"
#include "Viewport_D3D.h"

#include "../RuntimeCommon/Log.h"

#include <d3d11_1.h>
#include <dxgi1_2.h>

#include <cstdio>

namespace Kest {
namespace {

constexpr DWORD SHARED_READ_WRITE = DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE;
constexpr DWORD KEYED_MUTEX_TIMEOUT_MS = 5;

std::string HexResult(HRESULT result) {
    char text[16];
    // "0x" plus eight hex digits and the terminator take 11 of the 16 chars.
    std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned int>(result));
    return text;
}

} // namespace

RenderTexture_D3D::RenderTexture_D3D(ID3D11Device* device, ID3D11DeviceContext* context, uint32_t width,
                                     uint32_t height, bool shared, const std::wstring& name)
    : Base_D3D(device, context), texture(std::make_shared<Texture_D3D>(device, context)) {
    D3D11_TEXTURE2D_DESC description{};
    description.Width = width;
    description.Height = height;
    description.MipLevels = 1;
    description.ArraySize = 1;
    description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    description.SampleDesc = {1, 0};
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    // Both flags are set only for a shared texture. The NT handle flag lets CreateSharedHandle
    // give the texture a name, and the keyed mutex lets the processes hand it over.
    description.MiscFlags =
        shared ? D3D11_RESOURCE_MISC_SHARED_NTHANDLE | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX : 0;
    // On failure the pointer is cleared so IsValid reports false, and EnsureViews later does
    // nothing. The zero-size viewport still gives GetViewport something to hand out.
    if (FAILED(device->CreateTexture2D(&description, nullptr, &texture->texture)) || !texture->texture) {
        texture->texture = nullptr;
        Log(LogLevel::Error, "Could not create D3D Texture2D", 0);
        viewport = std::make_shared<Viewport_D3D>(device, context);
        viewport->SetRect(0, 0, 0, 0);
        return;
    }

    if (shared) {
        IDXGIResource1* resource = nullptr;
        HANDLE handle = nullptr;
        HRESULT result =
            texture->texture->QueryInterface(IID_IDXGIResource1, reinterpret_cast<void**>(&resource));
        if (SUCCEEDED(result)) {
            // The returned handle is what keeps the name alive; CloseSharedName gives it up.
            result = resource->CreateSharedHandle(nullptr, SHARED_READ_WRITE, name.c_str(), &handle);
            // Only this extra interface is released; the texture keeps its own reference.
            resource->Release();
        }
        // The texture still serves this process; only no other process can open it by this name.
        if (SUCCEEDED(result)) {
            sharedHandle.store(handle);
        } else {
            Log(LogLevel::Error, "Could not create shared handle for D3D Texture2D: " + HexResult(result), 0);
        }
        // The mutex is taken even when the name failed, so this process can still acquire and
        // release key 0.
        TakeKeyedMutex();
        // Its views wait for its first use: a view gives the texture its image, and a caller that names
        // several textures (a client's set) refuses them all, imageless, when one name is taken.
        return;
    }
    EnsureViews();
}

RenderTexture_D3D::RenderTexture_D3D(ID3D11Device* device, ID3D11DeviceContext* context, int,
                                     const std::wstring& name)
    : Base_D3D(device, context), texture(std::make_shared<Texture_D3D>(device, context)) {
    ID3D11Device1* device1 = nullptr;
    if (SUCCEEDED(device->QueryInterface(IID_ID3D11Device1, reinterpret_cast<void**>(&device1)))) {
        // On failure the pointer is cleared, and the code below takes the same zero-viewport path
        // as a failed creation.
        if (FAILED(device1->OpenSharedResourceByName(name.c_str(), SHARED_READ_WRITE, IID_ID3D11Texture2D,
                                                     reinterpret_cast<void**>(&texture->texture)))) {
            texture->texture = nullptr;
        }
        device1->Release();
    }
    if (!texture->texture) {
        viewport = std::make_shared<Viewport_D3D>(device, context);
        viewport->SetRect(0, 0, 0, 0);
        return;
    }
    TakeKeyedMutex();
    // The views take their size from the opened texture's description, that is, the creator's
    // size.
    EnsureViews();
}

RenderTexture_D3D::~RenderTexture_D3D() {
    // The key is given back first, while keyedMutex is still set; ReleaseAndClear(keyedMutex)
    // below nulls it.
    ReleaseSync();
    ReleaseAndClear(renderTargetView);
    ReleaseAndClear(depthTexture);
    ReleaseAndClear(depthStencilView);
    ReleaseAndClear(keyedMutex);
    CloseSharedName();
}

bool RenderTexture_D3D::CloseSharedName() {
    HANDLE handle = sharedHandle.exchange(nullptr);
    // exchange lets only one caller get the handle. Only ERROR_TOO_MANY_OPEN_FILES puts it back
    // for a later try; any other failed close still counts as closed and returns true.
    if (handle != nullptr && !CloseHandle(handle) && GetLastError() == ERROR_TOO_MANY_OPEN_FILES) {
        sharedHandle.store(handle);
        return false;
    }
    return true;
}

void RenderTexture_D3D::TakeKeyedMutex() {
    if (FAILED(
            texture->texture->QueryInterface(IID_IDXGIKeyedMutex, reinterpret_cast<void**>(&keyedMutex)))) {
        // A null keyedMutex makes AcquireSyncWithin return false and ReleaseSync do nothing.
        keyedMutex = nullptr;
    }
}

void RenderTexture_D3D::EnsureViews() {
    if (texture->texture != nullptr) {
        // A null texture never reaches call_once, so the flag stays unset and views are never
        // attempted.
        std::call_once(viewsMade, [this] { CreateViews(); });
    }
}

void RenderTexture_D3D::CreateViews() {
    D3D11_TEXTURE2D_DESC colour{};
    texture->texture->GetDesc(&colour);

    viewport = std::make_shared<Viewport_D3D>(device, context);
    // The viewport covers the whole texture as described by GetDesc.
    viewport->SetRect(0, 0, static_cast<int>(colour.Width), static_cast<int>(colour.Height));

    D3D11_RENDER_TARGET_VIEW_DESC targetView{};
    targetView.Format = colour.Format;
    targetView.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    targetView.Texture2D.MipSlice = 0;
    // If this leaves renderTargetView null, BindTarget returns early and Clear skips the colour.
    device->CreateRenderTargetView(texture->texture, &targetView, &renderTargetView);

    D3D11_SHADER_RESOURCE_VIEW_DESC resourceView{};
    resourceView.Format = colour.Format;
    resourceView.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    resourceView.Texture2D.MostDetailedMip = 0;
    resourceView.Texture2D.MipLevels = 1;
    device->CreateShaderResourceView(texture->texture, &resourceView, &texture->shaderResourceView);
    texture->CreateSampler();
}

// Made at the first binding as a target: most render textures (a client's shared and composited eye
// textures) are only cleared, copied and sampled, and a depth buffer each would double their memory. It
// starts cleared, as if Clear had reached it.
void RenderTexture_D3D::CreateDepth() {
    D3D11_TEXTURE2D_DESC colour{};
    texture->texture->GetDesc(&colour);
    D3D11_TEXTURE2D_DESC depth{};
    depth.Width = colour.Width;
    depth.Height = colour.Height;
    depth.MipLevels = 1;
    depth.ArraySize = 1;
    // D24S8 holds both the depth and the stencil that ClearDepth resets.
    depth.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    depth.SampleDesc = {1, 0};
    depth.Usage = D3D11_USAGE_DEFAULT;
    depth.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    // A failed creation leaves depthTexture null, so the next BindTarget tries again and binds
    // colour with a null depth view meanwhile.
    if (FAILED(device->CreateTexture2D(&depth, nullptr, &depthTexture)) || !depthTexture) {
        depthTexture = nullptr;
        return;
    }
    D3D11_DEPTH_STENCIL_VIEW_DESC depthView{};
    depthView.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
    depthView.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    depthView.Flags = 0;
    depthView.Texture2D.MipSlice = 0;
    device->CreateDepthStencilView(depthTexture, &depthView, &depthStencilView);
    // The new buffer starts at depth 1 and stencil 0.
    ClearDepth();
}

std::shared_ptr<ITexture> RenderTexture_D3D::GetTexture() {
    EnsureViews(); // its shader-resource view
    return texture;
}

void RenderTexture_D3D::BindTarget() {
    EnsureViews();
    if (!renderTargetView) {
        return;
    }
    if (!depthTexture) {
        CreateDepth();
    }
    context->OMSetRenderTargets(1, &renderTargetView, depthStencilView);
}

std::shared_ptr<IViewport> RenderTexture_D3D::GetViewport() {
    EnsureViews();
    return viewport;
}

void RenderTexture_D3D::BindViewport() {
    EnsureViews();
    if (IsValid()) {
        viewport->Bind();
    }
}

void RenderTexture_D3D::SetClearColor(float r, float g, float b, float a) {
    clearColor[0] = r;
    clearColor[1] = g;
    clearColor[2] = b;
    clearColor[3] = a;
}

void RenderTexture_D3D::Clear() {
    EnsureViews();
    if (renderTargetView) {
        context->ClearRenderTargetView(renderTargetView, clearColor);
    }
    ClearDepth();
}

void RenderTexture_D3D::ClearDepth() {
    if (depthStencilView) {
        context->ClearDepthStencilView(depthStencilView, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    }
}

// An abandoned mutex (its last holder died) is ours all the same; what it holds may be half written.
bool RenderTexture_D3D::AcquireSync() {
    return AcquireSyncWithin(KEYED_MUTEX_TIMEOUT_MS);
}

bool RenderTexture_D3D::AcquireSyncWithin(uint32_t milliseconds) {
    if (!keyedMutex) {
        return false;
    }
    // A key already held returns true without another AcquireSync call, so key 0 is acquired once
    // per ReleaseSync.
    if (keyHeld) {
        return true;
    }
    const HRESULT result = keyedMutex->AcquireSync(0, static_cast<DWORD>(milliseconds));
    // WAIT_ABANDONED also counts as held. A timeout or any other result leaves keyHeld false.
    keyHeld = result == S_OK || result == static_cast<HRESULT>(WAIT_ABANDONED);
    if (result == E_FAIL) {
        // Only E_FAIL marks sharing as lost; a timeout does not.
        sharingLost.store(true);
    }
    return keyHeld;
}

void RenderTexture_D3D::ReleaseSync() {
    if (keyedMutex && keyHeld) {
        keyedMutex->ReleaseSync(0);
        keyHeld = false;
    }
}

bool RenderTexture_D3D::IsValid() {
    // A failed construction leaves the inner texture empty, so this is false while texture itself
    // is set.
    return texture && texture->IsValid();
}

} // namespace Kest
