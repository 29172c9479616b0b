// Blend, depth-stencil, rasterizer and sampler states. The first three are descriptions that pipelines are
// built from; the sampler holds its Vulkan sampler.
#pragma once

#include "d3d11.h"
#include "device_child.h"
#include "gpu.h"

namespace kest::d3d11 {

class BlendState final : public ID3D11BlendState, public DeviceChildBase {
public:
    static HRESULT Create(Device* device, const D3D11_BLEND_DESC* desc, ID3D11BlendState** out);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<ID3D11BlendState>(
            this, riid, {IID_ID3D11DeviceChild, IID_ID3D11BlendState}, object);
    }
    KEST_DEVICE_CHILD_REFCOUNT
    void STDMETHODCALLTYPE GetDesc(D3D11_BLEND_DESC* desc) override { platform::CopyOut(desc, desc_); }
    const D3D11_BLEND_DESC& Desc() const { return desc_; }

private:
    BlendState(Device* device, const D3D11_BLEND_DESC& desc) : DeviceChildBase(device), desc_(desc) {}
    D3D11_BLEND_DESC desc_;
};

class DepthStencilState final : public ID3D11DepthStencilState, public DeviceChildBase {
public:
    static HRESULT Create(Device* device, const D3D11_DEPTH_STENCIL_DESC* desc,
                          ID3D11DepthStencilState** out);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<ID3D11DepthStencilState>(
            this, riid, {IID_ID3D11DeviceChild, IID_ID3D11DepthStencilState}, object);
    }
    KEST_DEVICE_CHILD_REFCOUNT
    void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_DESC* desc) override {
        platform::CopyOut(desc, desc_);
    }
    const D3D11_DEPTH_STENCIL_DESC& Desc() const { return desc_; }

private:
    DepthStencilState(Device* device, const D3D11_DEPTH_STENCIL_DESC& desc)
        : DeviceChildBase(device), desc_(desc) {}
    D3D11_DEPTH_STENCIL_DESC desc_;
};

class RasterizerState final : public ID3D11RasterizerState, public DeviceChildBase {
public:
    static HRESULT Create(Device* device, const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<ID3D11RasterizerState>(
            this, riid, {IID_ID3D11DeviceChild, IID_ID3D11RasterizerState}, object);
    }
    KEST_DEVICE_CHILD_REFCOUNT
    void STDMETHODCALLTYPE GetDesc(D3D11_RASTERIZER_DESC* desc) override { platform::CopyOut(desc, desc_); }
    const D3D11_RASTERIZER_DESC& Desc() const { return desc_; }

private:
    RasterizerState(Device* device, const D3D11_RASTERIZER_DESC& desc)
        : DeviceChildBase(device), desc_(desc) {}
    D3D11_RASTERIZER_DESC desc_;
};

class SamplerState final : public ID3D11SamplerState, public DeviceChildBase {
public:
    static HRESULT Create(Device* device, const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out);
    ~SamplerState() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<ID3D11SamplerState>(
            this, riid, {IID_ID3D11DeviceChild, IID_ID3D11SamplerState}, object);
    }
    KEST_DEVICE_CHILD_REFCOUNT
    void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* desc) override { platform::CopyOut(desc, desc_); }
    VkSampler Sampler() const { return sampler_; }

private:
    SamplerState(Device* device, const D3D11_SAMPLER_DESC& desc) : DeviceChildBase(device), desc_(desc) {}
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
