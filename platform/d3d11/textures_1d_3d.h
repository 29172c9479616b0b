// One- and three-dimensional textures: made with their data and read by shaders (the system draws only with
// two-dimensional textures; these exist for images that hold them).
#pragma once

#include "d3d11.h"
#include "texture.h"

namespace kest::d3d11 {

// The one- and three-dimensional kinds differ only in their interface, their description and how Create
// checks it.
template <class Interface, class Description, D3D11_RESOURCE_DIMENSION kDimension, const IID& kInterfaceId>
class SampledTexture final : public DeviceChild<Interface, Texture> {
public:
    static HRESULT Create(Device* device, const Description& desc, const D3D11_SUBRESOURCE_DATA* data,
                          Interface** out);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<Interface>(
            this, riid, {IID_ID3D11DeviceChild, IID_ID3D11Resource, kInterfaceId}, object);
    }
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
        platform::CopyOut(dimension, kDimension);
    }
    void STDMETHODCALLTYPE GetDesc(Description* desc) override { platform::CopyOut(desc, desc_); }
    const Description& Desc() const { return desc_; }

private:
    SampledTexture(Device* device, const Description& desc, const TextureShape& shape)
        : DeviceChild<Interface, Texture>(device, shape), desc_(desc) {}
    // The part of Create after the checks: makes the texture, filled from `data`.
    static HRESULT Make(Device* device, const Description& desc, const TextureShape& shape,
                        const D3D11_SUBRESOURCE_DATA* data, Interface** out);

    Description desc_;
};

using Texture1D = SampledTexture<ID3D11Texture1D, D3D11_TEXTURE1D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE1D,
                                 IID_ID3D11Texture1D>;
using Texture3D = SampledTexture<ID3D11Texture3D, D3D11_TEXTURE3D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE3D,
                                 IID_ID3D11Texture3D>;
template <>
HRESULT Texture1D::Create(Device* device, const D3D11_TEXTURE1D_DESC& desc,
                          const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture1D** out);
template <>
HRESULT Texture3D::Create(Device* device, const D3D11_TEXTURE3D_DESC& desc,
                          const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** out);
// The members not defined in this header are compiled once, with the two Create functions.
extern template class SampledTexture<ID3D11Texture1D, D3D11_TEXTURE1D_DESC,
                                     D3D11_RESOURCE_DIMENSION_TEXTURE1D, IID_ID3D11Texture1D>;
extern template class SampledTexture<ID3D11Texture3D, D3D11_TEXTURE3D_DESC,
                                     D3D11_RESOURCE_DIMENSION_TEXTURE3D, IID_ID3D11Texture3D>;

} // namespace kest::d3d11
