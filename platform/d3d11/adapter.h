// The DXGI adapter: a description of the one GPU the layer renders with.
#pragma once

#include "dxgi.h"
#include "kest_platform/com_object.h"

namespace kest::d3d11 {

class Adapter final : public IDXGIAdapter, private platform::SelfOwned<Adapter> {
public:
    Adapter() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<IDXGIAdapter>(this, riid, {IID_IDXGIObject, IID_IDXGIAdapter},
                                                        object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefSelf(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseSelf(); }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override;
    // The adapter has no outputs: the headset display is reached through the vendor's library.
    HRESULT STDMETHODCALLTYPE EnumOutputs(UINT output, IDXGIOutput** result) override;
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) override;

private:
    friend class platform::SelfOwned<Adapter>;
    ~Adapter() = default;
};

} // namespace kest::d3d11
