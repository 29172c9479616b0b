/*
 * Builds sharing keys for state descriptions and keeps the device's table of shared objects. Each
 * KeyOf starts with a one-letter kind tag and appends every field as raw bytes, so different kinds
 * never collide even when their fields do. Remove and Count take the same lock as FindOrMake.
 */
#include "shared_objects.h"

#include "device.h"

namespace kest::d3d11 {
namespace {

void AppendFace(SharingKey& key, const D3D11_DEPTH_STENCILOP_DESC& face) {
    // Both faces use this order, so FrontFace and BackFace fields land at fixed places in the key.
    key << face.StencilFailOp << face.StencilDepthFailOp << face.StencilPassOp << face.StencilFunc;
}

} // namespace

SharingKey KeyOf(const D3D11_BLEND_DESC& desc) {
    SharingKey key('B');
    key << desc.AlphaToCoverageEnable << desc.IndependentBlendEnable;
    // All render targets are appended, even when IndependentBlendEnable is off, so descriptions
    // that differ only in targets beyond the first get different keys.
    for (const D3D11_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget) {
        key << target.BlendEnable << target.SrcBlend << target.DestBlend << target.BlendOp
            << target.SrcBlendAlpha << target.DestBlendAlpha << target.BlendOpAlpha
            << target.RenderTargetWriteMask;
    }
    return key;
}

SharingKey KeyOf(const D3D11_DEPTH_STENCIL_DESC& desc) {
    SharingKey key('D');
    key << desc.DepthEnable << desc.DepthWriteMask << desc.DepthFunc << desc.StencilEnable
        << desc.StencilReadMask << desc.StencilWriteMask;
    AppendFace(key, desc.FrontFace);
    AppendFace(key, desc.BackFace);
    return key;
}

SharingKey KeyOf(const D3D11_RASTERIZER_DESC& desc) {
    SharingKey key('R');
    key << desc.FillMode << desc.CullMode << desc.FrontCounterClockwise << desc.DepthBias
        << desc.DepthBiasClamp << desc.SlopeScaledDepthBias << desc.DepthClipEnable << desc.ScissorEnable
        << desc.MultisampleEnable << desc.AntialiasedLineEnable;
    return key;
}

SharingKey KeyOf(const D3D11_SAMPLER_DESC& desc) {
    SharingKey key('S');
    // Floats go in as raw bytes, so 0.0f and -0.0f in MipLODBias give different keys.
    key << desc.Filter << desc.AddressU << desc.AddressV << desc.AddressW << desc.MipLODBias
        << desc.MaxAnisotropy << desc.ComparisonFunc;
    for (FLOAT channel : desc.BorderColor) {
        key << channel;
    }
    key << desc.MinLOD << desc.MaxLOD;
    return key;
}

SharedObjectTable& SharedObjectsOf(Device* device) {
    return device->SharedObjects();
}

void SharedObjectTable::Remove(const std::string& key, const DeviceChildBase* object) {
    std::lock_guard lock(mutex_);
    auto found = objects_.find(key);
    // Erases only if the entry is still this object; FindOrMake may already have replaced it with
    // a newer object when TryAddRefPublic failed on this one.
    if (found != objects_.end() && found->second == object) {
        objects_.erase(found);
    }
}

size_t SharedObjectTable::Count() {
    std::lock_guard lock(mutex_);
    return objects_.size();
}

} // namespace kest::d3d11
