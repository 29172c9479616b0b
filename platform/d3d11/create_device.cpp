// The entry points that make a device, and a device with a swap chain.
#include "adapter.h"
#include "d3d11.h"
#include "device.h"
#include "failure_injection.h"
#include "feature_level_limits.h"
#include "swap_chain.h"

using kest::d3d11::Device;
using kest::d3d11::ShouldFail;

namespace {

// The feature level the layer gives for the caller's list: the first one it grants (9_1 to 11_1); with no list,
// 11_0. A lower level brings that level's texture limits with it.
bool ChooseFeatureLevel(const D3D_FEATURE_LEVEL* levels, UINT count, D3D_FEATURE_LEVEL& chosen) {
    // With a null list or a count of 0 the caller asked for no particular level and gets 11_0,
    // without consulting IsGrantedFeatureLevel.
    if (levels == nullptr || count == 0) {
        chosen = D3D_FEATURE_LEVEL_11_0;
        return true;
    }
    // The caller's order decides and the list is not sorted. For example, {11_1, 10_0} where 11_1
    // is not granted yields 10_0, and {9_1, 11_0} yields 9_1 even if 11_0 is granted.
    for (UINT i = 0; i < count; ++i) {
        if (kest::d3d11::IsGrantedFeatureLevel(levels[i])) {
            chosen = levels[i];
            return true;
        }
    }
    // No entry was granted; CreateDevice turns this into DXGI_ERROR_UNSUPPORTED.
    return false;
}

HRESULT CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, UINT flags,
                     const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, Device** out,
                     D3D_FEATURE_LEVEL* achieved) {
    // An explicit adapter demands D3D_DRIVER_TYPE_UNKNOWN; without one, only HARDWARE or WARP
    // pass. So an adapter plus HARDWARE, or no adapter plus UNKNOWN, is E_INVALIDARG.
    if (adapter != nullptr ? driverType != D3D_DRIVER_TYPE_UNKNOWN
                           : driverType != D3D_DRIVER_TYPE_HARDWARE && driverType != D3D_DRIVER_TYPE_WARP) {
        return E_INVALIDARG;
    }
    // An adapter must be one of the layer's: nothing else names a GPU it can render with.
    if (adapter != nullptr && dynamic_cast<kest::d3d11::Adapter*>(adapter) == nullptr) {
        return E_INVALIDARG;
    }
    // Only an exact match passes; neither an older nor a newer value is accepted.
    if (sdkVersion != D3D11_SDK_VERSION) {
        return E_INVALIDARG;
    }
    D3D_FEATURE_LEVEL level;
    if (!ChooseFeatureLevel(levels, levelCount, level)) {
        return DXGI_ERROR_UNSUPPORTED;
    }
    // Checked after every argument check, so an invalid call still reports E_INVALIDARG when a
    // failure is injected.
    if (ShouldFail("CreateDevice")) {
        return DXGI_ERROR_UNSUPPORTED;
    }
    Device* device = nullptr;
    // On failure nothing was handed out, and `achieved` and `out` are left as they were.
    const HRESULT hr = Device::Create(flags, &device);
    if (FAILED(hr)) {
        return hr;
    }
    // Set before the device is returned: its CreateTexture methods check each description against
    // this level, so a lower level brings its smaller limits from the first call.
    device->SetFeatureLevel(level);
    if (achieved != nullptr) {
        *achieved = level;
    }
    *out = device;
    return S_OK;
}

} // namespace

// A device without a swap chain is the same call with none asked for.
extern "C" HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE module,
                                            UINT flags, const D3D_FEATURE_LEVEL* featureLevels,
                                            UINT numFeatureLevels, UINT sdkVersion, ID3D11Device** device,
                                            D3D_FEATURE_LEVEL* featureLevel,
                                            ID3D11DeviceContext** immediateContext) {
    // A null description and a null swap-chain pointer make the swap-chain check and the
    // swap-chain step both pass over.
    return D3D11CreateDeviceAndSwapChain(adapter, driverType, module, flags, featureLevels, numFeatureLevels,
                                         sdkVersion, nullptr, nullptr, device, featureLevel,
                                         immediateContext);
}

extern "C" HRESULT WINAPI D3D11CreateDeviceAndSwapChain(
    IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, HMODULE, UINT flags,
    const D3D_FEATURE_LEVEL* featureLevels, UINT numFeatureLevels, UINT sdkVersion,
    const DXGI_SWAP_CHAIN_DESC* swapChainDesc, IDXGISwapChain** swapChain, ID3D11Device** device,
    D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** immediateContext) {
    // Every output is cleared before any check, so each failure path below leaves the caller's
    // pointers null.
    if (swapChain != nullptr) {
        *swapChain = nullptr;
    }
    if (device != nullptr) {
        *device = nullptr;
    }
    if (immediateContext != nullptr) {
        *immediateContext = nullptr;
    }
    // Refused before a device exists, so there is nothing to release.
    if (swapChain != nullptr && swapChainDesc == nullptr) {
        return E_INVALIDARG;
    }
    Device* created = nullptr;
    // On failure `featureLevel` is not written, because CreateDevice writes `achieved` only on
    // success.
    HRESULT hr = CreateDevice(adapter, driverType, flags, featureLevels, numFeatureLevels, sdkVersion,
                              &created, featureLevel);
    if (FAILED(hr)) {
        return hr;
    }
    if (swapChain != nullptr) {
        // The device's own reference is released on failure, and since `*device` has not been set
        // yet, the caller is left holding nothing.
        hr = kest::d3d11::SwapChain::Create(created, *swapChainDesc, swapChain);
        if (FAILED(hr)) {
            created->Release();
            return hr;
        }
    }
    if (immediateContext != nullptr) {
        // GetImmediateContext adds a reference to the device itself, so the context handed out
        // keeps the device alive.
        created->GetImmediateContext(immediateContext);
    }
    // The creation reference goes to the caller, or is dropped when no device pointer was asked
    // for. The context's reference, if taken, then keeps the device alive.
    if (device != nullptr) {
        *device = created;
    } else {
        created->Release();
    }
    return S_OK;
}
