// The DXGI side of textures: shared handles by name and the keyed mutex, kept by the texture's shared
// surface.
#include "context.h"
#include "device.h"
#include "failure_injection.h"
#include "resources.h"
#include "shared_memory.h"
#include "shared_surface.h"

namespace kest::d3d11 {

// The out pointer, when given, is cleared, and the lookup always fails: a texture here reports no
// parent.
HRESULT Texture2D::GetParent(REFIID, void** parent) {
    if (parent != nullptr) {
        *parent = nullptr;
    }
    return E_NOINTERFACE;
}

// Forwards to the owning device's QueryInterface, so the caller gets the device under whichever
// interface riid names.
HRESULT Texture2D::GetDevice(REFIID riid, void** device) {
    return OwnerDevice()->QueryInterface(riid, device);
}

// Only the shader-resource and render-target bind flags become DXGI usage bits; a texture bound as
// neither reports usage 0.
HRESULT Texture2D::GetUsage(DXGI_USAGE* usage) {
    if (usage == nullptr) {
        return E_INVALIDARG;
    }
    *usage = 0;
    if ((desc_.BindFlags & D3D11_BIND_SHADER_RESOURCE) != 0) {
        *usage |= DXGI_USAGE_SHADER_INPUT;
    }
    if ((desc_.BindFlags & D3D11_BIND_RENDER_TARGET) != 0) {
        *usage |= DXGI_USAGE_RENDER_TARGET_OUTPUT;
    }
    return S_OK;
}

// The security attributes and access flags are ignored. The handle is cleared first so that every
// failure leaves it null. Only single-mip, single-slice, uncompressed, non-staging textures
// created with the NT-handle sharing flag and holding a shared surface can be given a name.
HRESULT Texture2D::CreateSharedHandle(const SECURITY_ATTRIBUTES*, DWORD, LPCWSTR name, HANDLE* handle) {
    if (handle == nullptr) {
        return E_INVALIDARG;
    }
    *handle = nullptr;
    if (ShouldFail("CreateSharedHandle")) {
        return E_FAIL;
    }
    if ((desc_.MiscFlags & D3D11_RESOURCE_MISC_SHARED_NTHANDLE) == 0 || desc_.MipLevels != 1 ||
        desc_.ArraySize != 1 || Format().compressed || IsStaging() || surface_ == nullptr) {
        return E_INVALIDARG;
    }
    return surface_->CreateNamed(name, handle);
}

// The shared memory opened by name supplies the description, the pixels and a serial, which is
// handed to the new texture's surface.
HRESULT Texture2D::OpenShared(Device* device, LPCWSTR name, ID3D11Texture2D** out) {
    D3D11_TEXTURE2D_DESC desc{};
    uint64_t serial = 0;
    std::shared_ptr<SharedMemory> memory = SharedSurface::OpenNamed(name, desc, serial);
    if (memory == nullptr) {
        return E_INVALIDARG;
    }
    // With no initial data and no output pointer, this only checks the stored description; a
    // failure ends the open before any texture is built.
    if (FAILED(Create(device, desc, nullptr, nullptr))) {
        return E_INVALIDARG;
    }
    // Best, the memory itself as the image; else an image of its own that takes in the pixels.
    auto* inPlace = new Texture2D(device, desc);
    const SharedTextureLayout& layout = memory->Layout();
    // The in-place texture is used only when it has a surface and accepts the shared pixels, row
    // pitch and pixel size as its own image; only then is memory moved into its surface.
    if (inPlace->surface_ != nullptr &&
        SUCCEEDED(inPlace->UseHostImage(memory->Pixels(), layout.rowPitch, layout.pixelBytes, memory))) {
        inPlace->surface_->AttachOpened(std::move(memory), serial);
        *out = inPlace;
        return S_OK;
    }
    // In the fallback, memory is still held here because the in-place branch moves it only on
    // success. Its pixels become the initial data of an ordinary texture with the same row pitch.
    inPlace->Release();
    const D3D11_SUBRESOURCE_DATA initial{memory->Pixels(), layout.rowPitch, 0};
    ID3D11Texture2D* created = nullptr;
    if (FAILED(Create(device, desc, &initial, &created))) {
        return E_INVALIDARG;
    }
    auto* texture = static_cast<Texture2D*>(created);
    if (texture->surface_ == nullptr) {
        created->Release(); // a name always carries the sharing flags; anything else is not one of ours
        return E_INVALIDARG;
    }
    texture->surface_->AttachOpened(std::move(memory), serial);
    *out = created;
    return S_OK;
}

HRESULT Texture2D::AcquireSync(UINT64 key, DWORD milliseconds) {
    return surface_ != nullptr ? surface_->Acquire(key, milliseconds) : DXGI_ERROR_INVALID_CALL;
}

HRESULT Texture2D::ReleaseSync(UINT64 key) {
    return surface_ != nullptr ? surface_->Release(key) : DXGI_ERROR_INVALID_CALL;
}

} // namespace kest::d3d11
