// One- and three-dimensional textures: made with their data and read by shaders, nothing more (the system
// draws only with two-dimensional textures; these exist for images that hold them).
#pragma once

#include "d3d11.h"
#include "device_child.h"
#include "format_table.h"
#include "gpu.h"

namespace kest::d3d11 {

// The Vulkan image of a 1-D or 3-D texture, in the GENERAL layout.
struct SampledImage {
    VkImage image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint32_t mipLevels = 0;
    uint32_t arrayLayers = 0;
};

// A texture made with its data and then only sampled. The one- and three-dimensional kinds differ only in
// their interface, their description and how Create checks it.
template <class Interface, class Description, D3D11_RESOURCE_DIMENSION kDimension, const IID& kInterfaceId>
class SampledTexture final : public Interface, public DeviceChildBase {
public:
    static HRESULT Create(Device* device, const Description& desc, const D3D11_SUBRESOURCE_DATA* data,
                          Interface** out);
    ~SampledTexture() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<Interface>(
            this, riid, {IID_ID3D11DeviceChild, IID_ID3D11Resource, kInterfaceId}, object);
    }
    KEST_DEVICE_CHILD_REFCOUNT
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
        platform::CopyOut(dimension, kDimension);
    }
    void STDMETHODCALLTYPE GetDesc(Description* desc) override { platform::CopyOut(desc, desc_); }
    const Description& Desc() const { return desc_; }
    VkImage Image() const { return image_.image; }

private:
    SampledTexture(Device* device, const Description& desc) : DeviceChildBase(device), desc_(desc) {}
    // The part of Create after the checks: makes the texture and its image, filled from `data`.
    static HRESULT Make(Device* device, const Description& desc, VkImageType type, const FormatInfo& format,
                        VkExtent3D extent, uint32_t arrayLayers, const D3D11_SUBRESOURCE_DATA* data,
                        Interface** out);

    Description desc_;
    SampledImage image_;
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

Texture1D* AsTexture1D(ID3D11Resource* resource);
Texture3D* AsTexture3D(ID3D11Resource* resource);

} // namespace kest::d3d11
