// Blend, depth-stencil, rasterizer and sampler states. The first three are descriptions that pipelines are
// built from; the sampler holds its Vulkan sampler.
#pragma once

#include "d3d11.h"
#include "device_child.h"
#include "gpu.h"
#include "shared_objects.h"

namespace kest::d3d11 {

// The blend, depth-stencil and rasterizer states are only their descriptions; they differ in nothing but
// their interface, description and what makes a description valid.
template <class Interface, class Description, const IID& kInterfaceId>
class DescribedState final : public DeviceChild<Interface> {
public:
    // With no `out` the caller only asks whether the description is valid (S_FALSE when it is).
    static HRESULT Create(Device* device, const Description* desc, Interface** out) {
        if (desc == nullptr || !Valid(*desc)) {
            return E_INVALIDARG;
        }
        if (out == nullptr) {
            return S_FALSE;
        }
        DescribedState* state = nullptr;
        const HRESULT hr =
            SharedObjectsOf(device).FindOrMake(KeyOf(*desc), state, [&](DescribedState*& made) {
                made = new DescribedState(device, *desc);
                return S_OK;
            });
        if (SUCCEEDED(hr)) {
            *out = state;
        }
        return hr;
    }
    ~DescribedState() override { this->LeavePipelines(); }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<Interface>(this, riid, {IID_ID3D11DeviceChild, kInterfaceId},
                                                     object);
    }
    void STDMETHODCALLTYPE GetDesc(Description* desc) override { platform::CopyOut(desc, desc_); }
    const Description& Desc() const { return desc_; }

private:
    DescribedState(Device* device, const Description& desc) : DeviceChild<Interface>(device), desc_(desc) {}
    static bool Valid(const Description& desc);

    Description desc_;
};

using BlendState = DescribedState<ID3D11BlendState, D3D11_BLEND_DESC, IID_ID3D11BlendState>;
using DepthStencilState =
    DescribedState<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC, IID_ID3D11DepthStencilState>;
using RasterizerState =
    DescribedState<ID3D11RasterizerState, D3D11_RASTERIZER_DESC, IID_ID3D11RasterizerState>;
template <>
bool BlendState::Valid(const D3D11_BLEND_DESC& desc);
template <>
bool DepthStencilState::Valid(const D3D11_DEPTH_STENCIL_DESC& desc);
template <>
bool RasterizerState::Valid(const D3D11_RASTERIZER_DESC& desc);

class SamplerState final : public DeviceChild<ID3D11SamplerState> {
public:
    static HRESULT Create(Device* device, const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out);
    ~SamplerState() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<ID3D11SamplerState>(
            this, riid, {IID_ID3D11DeviceChild, IID_ID3D11SamplerState}, object);
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* desc) override { platform::CopyOut(desc, desc_); }
    VkSampler Sampler() const { return sampler_; }

private:
    SamplerState(Device* device, const D3D11_SAMPLER_DESC& desc) : DeviceChild(device), desc_(desc) {}
    D3D11_SAMPLER_DESC desc_;
    VkSampler sampler_ = VK_NULL_HANDLE;
};

// The states Direct3D uses when none is bound.
D3D11_BLEND_DESC DefaultBlendDesc();
D3D11_DEPTH_STENCIL_DESC DefaultDepthStencilDesc();
D3D11_RASTERIZER_DESC DefaultRasterizerDesc();
D3D11_SAMPLER_DESC DefaultSamplerDesc();

// A Vulkan sampler for a valid description; VK_NULL_HANDLE on failure.
VkSampler CreateVkSampler(Gpu& gpu, const D3D11_SAMPLER_DESC& desc);
bool ValidSamplerDesc(const D3D11_SAMPLER_DESC& desc);

} // namespace kest::d3d11
