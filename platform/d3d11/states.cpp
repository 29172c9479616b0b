/*
 * Checks Direct3D 11 state descriptions and turns sampler descriptions into Vulkan samplers. The
 * blend, depth-stencil and rasterizer checks are the Valid specialisations that
 * DescribedState::Create runs before it looks up a shared object. SamplerState::Create follows the
 * same path but also builds a VkSampler inside the make callback. The filter-bit tests in
 * ValidSamplerDesc and CreateVkSampler must stay in step, because the first accepts exactly the
 * bits the second reads. Destroying a sampler is handed to the GPU's deferred list rather than
 * done in the destructor.
 */
#include "states.h"

#include <cfloat>
#include <cmath>

#include "device.h"

namespace kest::d3d11 {
namespace {

bool ValidBlend(D3D11_BLEND blend) {
    return blend >= D3D11_BLEND_ZERO && blend <= D3D11_BLEND_INV_SRC1_ALPHA && blend != 12 && blend != 13;
}
bool ValidBlendOp(D3D11_BLEND_OP op) {
    return op >= D3D11_BLEND_OP_ADD && op <= D3D11_BLEND_OP_MAX;
}
bool ValidComparison(D3D11_COMPARISON_FUNC func) {
    return func >= D3D11_COMPARISON_NEVER && func <= D3D11_COMPARISON_ALWAYS;
}
bool ValidStencilOp(D3D11_STENCIL_OP op) {
    return op >= D3D11_STENCIL_OP_KEEP && op <= D3D11_STENCIL_OP_DECR;
}
bool ValidStencilFace(const D3D11_DEPTH_STENCILOP_DESC& face) {
    return ValidStencilOp(face.StencilFailOp) && ValidStencilOp(face.StencilDepthFailOp) &&
           ValidStencilOp(face.StencilPassOp) && ValidComparison(face.StencilFunc);
}
bool ValidAddress(D3D11_TEXTURE_ADDRESS_MODE mode) {
    return mode >= D3D11_TEXTURE_ADDRESS_WRAP && mode <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
}

VkSamplerAddressMode ToVkAddress(D3D11_TEXTURE_ADDRESS_MODE mode) {
    switch (mode) {
    case D3D11_TEXTURE_ADDRESS_MIRROR:
        return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case D3D11_TEXTURE_ADDRESS_CLAMP:
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case D3D11_TEXTURE_ADDRESS_BORDER:
        return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE:
        return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    default:
        return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    }
}

} // namespace

// Each of the eight render targets has blending off, colour and alpha both set to source ONE,
// destination ZERO and ADD, and all channels written.
D3D11_BLEND_DESC DefaultBlendDesc() {
    D3D11_BLEND_DESC desc{};
    for (auto& target : desc.RenderTarget) {
        target = {FALSE,           D3D11_BLEND_ONE,  D3D11_BLEND_ZERO,   D3D11_BLEND_OP_ADD,
                  D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
    }
    return desc;
}

D3D11_DEPTH_STENCIL_DESC DefaultDepthStencilDesc() {
    const D3D11_DEPTH_STENCILOP_DESC face{D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                          D3D11_COMPARISON_ALWAYS};
    // Depth is on with LESS and full writes. Stencil is off, with read and write masks of 0xff and
    // both faces set to keep with always.
    return {TRUE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0xff, 0xff, face, face};
}

D3D11_RASTERIZER_DESC DefaultRasterizerDesc() {
    return {D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0.0f, 0.0f, TRUE, FALSE, FALSE, FALSE};
}

D3D11_SAMPLER_DESC DefaultSamplerDesc() {
    return {D3D11_FILTER_MIN_MAG_MIP_LINEAR,
            D3D11_TEXTURE_ADDRESS_CLAMP,
            D3D11_TEXTURE_ADDRESS_CLAMP,
            D3D11_TEXTURE_ADDRESS_CLAMP,
            0.0f,
            1,
            D3D11_COMPARISON_NEVER,
            {1.0f, 1.0f, 1.0f, 1.0f},
            -FLT_MAX,
            FLT_MAX};
}

bool ValidSamplerDesc(const D3D11_SAMPLER_DESC& desc) {
    const UINT filter = desc.Filter;
    // 0xd5 is the union of bits 0x1, 0x4, 0x10, 0x40 and 0x80, the only ones CreateVkSampler
    // reads, so any other set bit makes the filter unknown. The comparison function is checked
    // only when bit 0x80 turns comparison on.
    const bool known = (filter & ~0xd5u) == 0;
    return known && ValidAddress(desc.AddressU) && ValidAddress(desc.AddressV) &&
           ValidAddress(desc.AddressW) && desc.MaxAnisotropy <= D3D11_MAX_MAXANISOTROPY &&
           desc.MinLOD <= desc.MaxLOD && ((filter & 0x80) == 0 || ValidComparison(desc.ComparisonFunc));
}

VkSampler CreateVkSampler(Gpu& gpu, const D3D11_SAMPLER_DESC& desc) {
    const UINT filter = desc.Filter;
    const bool anisotropic = (filter & 0x40) != 0;
    VkSamplerCreateInfo info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    // The anisotropic bit forces linear minification, magnification and mip filtering; otherwise
    // each comes from its own bit.
    info.magFilter = (filter & 0x4) != 0 || anisotropic ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = (filter & 0x10) != 0 || anisotropic ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.mipmapMode =
        (filter & 0x1) != 0 || anisotropic ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = ToVkAddress(desc.AddressU);
    info.addressModeV = ToVkAddress(desc.AddressV);
    info.addressModeW = ToVkAddress(desc.AddressW);
    info.mipLodBias = desc.MipLODBias;
    // MaxAnisotropy 0 is accepted and means no anisotropy.
    info.anisotropyEnable = anisotropic && desc.MaxAnisotropy > 1 ? VK_TRUE : VK_FALSE;
    info.maxAnisotropy = info.anisotropyEnable ? float(desc.MaxAnisotropy) : 1.0f;
    info.compareEnable = (filter & 0x80) != 0 ? VK_TRUE : VK_FALSE;
    info.compareOp =
        info.compareEnable ? static_cast<VkCompareOp>(desc.ComparisonFunc - 1) : VK_COMPARE_OP_NEVER;
    // A negative MinLOD, such as the default -FLT_MAX, is clamped to 0.
    info.minLod = desc.MinLOD < 0.0f ? 0.0f : desc.MinLOD;
    info.maxLod = desc.MaxLOD;
    // The border colour nearest to the requested one among those Vulkan has without extensions.
    const float* b = desc.BorderColor;
    // Examples: a border of (1, 1, 1, 0.2) gives transparent black, (0.6, 0.6, 0.2, 1) sums to 1.4
    // and gives opaque black, and (1, 1, 1, 1) gives opaque white.
    if (b[3] < 0.5f) {
        info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    } else if (b[0] + b[1] + b[2] < 1.5f) {
        info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    } else {
        info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    }
    VkSampler sampler = VK_NULL_HANDLE;
    if (vkCreateSampler(gpu.device, &info, nullptr, &sampler) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    return sampler;
}

// ---- blend ----

template <>
bool BlendState::Valid(const D3D11_BLEND_DESC& desc) {
    // Without independent blending only target 0 is checked and the other seven are ignored; a
    // target with blending off is never checked.
    const int checked = desc.IndependentBlendEnable ? 8 : 1;
    for (int i = 0; i < checked; ++i) {
        const auto& target = desc.RenderTarget[i];
        if (target.BlendEnable &&
            (!ValidBlend(target.SrcBlend) || !ValidBlend(target.DestBlend) || !ValidBlendOp(target.BlendOp) ||
             !ValidBlend(target.SrcBlendAlpha) || !ValidBlend(target.DestBlendAlpha) ||
             !ValidBlendOp(target.BlendOpAlpha))) {
            return false;
        }
    }
    return true;
}

// ---- depth-stencil ----

template <>
bool DepthStencilState::Valid(const D3D11_DEPTH_STENCIL_DESC& desc) {
    // DepthFunc is checked only with depth enabled and the stencil faces only with stencil
    // enabled, while DepthWriteMask is always checked.
    return desc.DepthWriteMask <= D3D11_DEPTH_WRITE_MASK_ALL &&
           (!desc.DepthEnable || ValidComparison(desc.DepthFunc)) &&
           (!desc.StencilEnable || (ValidStencilFace(desc.FrontFace) && ValidStencilFace(desc.BackFace)));
}

// ---- rasterizer ----

template <>
bool RasterizerState::Valid(const D3D11_RASTERIZER_DESC& desc) {
    // Only solid and wireframe fill pass, together with cull modes from NONE to BACK.
    return (desc.FillMode == D3D11_FILL_SOLID || desc.FillMode == D3D11_FILL_WIREFRAME) &&
           desc.CullMode >= D3D11_CULL_NONE && desc.CullMode <= D3D11_CULL_BACK;
}

// ---- sampler ----

HRESULT SamplerState::Create(Device* device, const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) {
    if (desc == nullptr || !ValidSamplerDesc(*desc)) {
        return E_INVALIDARG;
    }
    // With no output pointer, a valid description only gets S_FALSE, and no sampler is built.
    if (out == nullptr) {
        return S_FALSE;
    }
    SamplerState* state = nullptr;
    // The callback builds the state and its VkSampler. When vkCreateSampler fails, it releases the
    // half-built state and returns E_OUTOFMEMORY, which Create passes back without touching out.
    const HRESULT hr = device->SharedObjects().FindOrMake(KeyOf(*desc), state, [&](SamplerState*& made) {
        made = new SamplerState(device, *desc);
        made->sampler_ = CreateVkSampler(device->GetGpu(), *desc);
        if (made->sampler_ == VK_NULL_HANDLE) {
            made->Release();
            return E_OUTOFMEMORY;
        }
        return S_OK;
    });
    if (SUCCEEDED(hr)) {
        *out = state;
    }
    return hr;
}

SamplerState::~SamplerState() {
    if (sampler_ != VK_NULL_HANDLE) {
        Gpu* gpu = &OwnerDevice()->GetGpu();
        // The handle and the Gpu pointer are copied into the lambda because this object is gone by
        // the time the deferred destroy runs.
        VkSampler sampler = sampler_;
        gpu->DeferDestroy([gpu, sampler] { vkDestroySampler(gpu->device, sampler, nullptr); });
    }
}

} // namespace kest::d3d11
