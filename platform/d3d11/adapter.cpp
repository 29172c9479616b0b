/*
 * A DXGI adapter that only describes itself: a fixed name and zeroed figures, no parent, no
 * outputs; CreateDxgiAdapter hands out new instances.
 */
#include "adapter.h"

#include "kest_platform/dxgi_adapter.h"

namespace kest::d3d11 {

// Every interface id is refused, and *parent is nulled first.
HRESULT Adapter::GetParent(REFIID, void** parent) {
    if (parent == nullptr) {
        return E_POINTER;
    }
    *parent = nullptr;
    return E_NOINTERFACE;
}

// Not found for every index, so a caller's enumeration loop ends at 0.
HRESULT Adapter::EnumOutputs(UINT, IDXGIOutput** result) {
    if (result == nullptr) {
        return E_POINTER;
    }
    *result = nullptr;
    return DXGI_ERROR_NOT_FOUND;
}

// sizeof name counts the terminating null, so the widened copy ends terminated in Description.
HRESULT Adapter::GetDesc(DXGI_ADAPTER_DESC* desc) {
    if (desc == nullptr) {
        return E_INVALIDARG;
    }
    *desc = DXGI_ADAPTER_DESC{};
    const char name[] = "Kest Direct3D 11 on Vulkan";
    for (size_t i = 0; i < sizeof name; ++i) {
        desc->Description[i] = static_cast<WCHAR>(name[i]);
    }
    return S_OK;
}

} // namespace kest::d3d11

namespace kest::platform {

// E_POINTER on a null out-pointer.
HRESULT CreateDxgiAdapter(IDXGIAdapter** adapter) {
    if (adapter == nullptr) {
        return E_POINTER;
    }
    *adapter = new d3d11::Adapter;
    return S_OK;
}

} // namespace kest::platform
