// Shared handles of textures made with D3D11_RESOURCE_MISC_SHARED. Such a handle is no object of the handle
// table (CloseHandle does not take it): it names the texture for as long as the texture lives, and opens it
// in this process on the device that made it, as the very same image.
#include <mutex>
#include <unordered_map>

#include "device.h"
#include "failure_injection.h"
#include "resources.h"

namespace kest::d3d11 {
namespace {

struct LegacyHandles {
    std::mutex mutex;
    std::unordered_map<uintptr_t, Texture2D*> textures;
    std::unordered_map<const Texture2D*, uintptr_t> handles;
    // Values that are never handle-table ids (those are multiples of 4), nor null.
    uintptr_t next = 1;
};

LegacyHandles& Handles() {
    static LegacyHandles* handles = new LegacyHandles; // outlives static destructors releasing textures
    return *handles;
}

} // namespace

HRESULT Texture2D::GetSharedHandle(HANDLE* sharedHandle) {
    if (sharedHandle == nullptr) {
        return E_INVALIDARG;
    }
    *sharedHandle = nullptr;
    if ((desc_.MiscFlags & D3D11_RESOURCE_MISC_SHARED) == 0) {
        return E_INVALIDARG; // NT handles come by name (CreateSharedHandle)
    }
    LegacyHandles& handles = Handles();
    std::lock_guard lock(handles.mutex);
    auto [it, added] = handles.handles.emplace(this, 0);
    if (added) {
        it->second = (handles.next++ << 2) | 2;
        handles.textures.emplace(it->second, this);
    }
    *sharedHandle = reinterpret_cast<HANDLE>(it->second);
    return S_OK;
}

void ForgetLegacySharedHandle(const Texture2D* texture) {
    LegacyHandles& handles = Handles();
    std::lock_guard lock(handles.mutex);
    if (auto it = handles.handles.find(texture); it != handles.handles.end()) {
        handles.textures.erase(it->second);
        handles.handles.erase(it);
    }
}

// Another device of the process would need the image copied between Vulkan devices, which the layer does not
// do: only the creating device opens the handle.
HRESULT Device::OpenSharedResource(HANDLE resource, REFIID riid, void** result) {
    if (result == nullptr) {
        return E_INVALIDARG;
    }
    *result = nullptr;
    if (ShouldFail("OpenSharedResource")) {
        return E_INVALIDARG;
    }
    Texture2D* texture = nullptr;
    {
        LegacyHandles& handles = Handles();
        std::lock_guard lock(handles.mutex);
        auto it = handles.textures.find(reinterpret_cast<uintptr_t>(resource));
        // A texture whose last release is destroying it waits for this lock to forget its handle: it is gone.
        if (it == handles.textures.end() || it->second->OwnerDevice() != this ||
            !it->second->TryAddRefPublic()) {
            return E_INVALIDARG;
        }
        texture = it->second;
    }
    // Released outside the lock, which the texture's destructor takes if this was its last reference.
    const HRESULT hr = texture->QueryInterface(riid, result);
    texture->Release();
    return hr;
}

} // namespace kest::d3d11
