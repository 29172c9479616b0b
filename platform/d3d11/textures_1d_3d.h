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

class Texture1D final : public ID3D11Texture1D, public DeviceChildBase {
public:
    static HRESULT Create(Device* device, const D3D11_TEXTURE1D_DESC& desc,
                          const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture1D** out);
    ~Texture1D() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<ID3D11Texture1D>(
            this, riid, {IID_ID3D11DeviceChild, IID_ID3D11Resource, IID_ID3D11Texture1D}, object);
    }
    KEST_DEVICE_CHILD_REFCOUNT
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
        platform::CopyOut(dimension, D3D11_RESOURCE_DIMENSION_TEXTURE1D);
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE1D_DESC* desc) override { platform::CopyOut(desc, desc_); }
    const D3D11_TEXTURE1D_DESC& Desc() const { return desc_; }
    VkImage Image() const { return image_.image; }

private:
    Texture1D(Device* device, const D3D11_TEXTURE1D_DESC& desc) : DeviceChildBase(device), desc_(desc) {}
    D3D11_TEXTURE1D_DESC desc_;
    SampledImage image_;
};

class Texture3D final : public ID3D11Texture3D, public DeviceChildBase {
public:
    static HRESULT Create(Device* device, const D3D11_TEXTURE3D_DESC& desc,
                          const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** out);
    ~Texture3D() override;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<ID3D11Texture3D>(
            this, riid, {IID_ID3D11DeviceChild, IID_ID3D11Resource, IID_ID3D11Texture3D}, object);
    }
    KEST_DEVICE_CHILD_REFCOUNT
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
        platform::CopyOut(dimension, D3D11_RESOURCE_DIMENSION_TEXTURE3D);
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE3D_DESC* desc) override { platform::CopyOut(desc, desc_); }
    const D3D11_TEXTURE3D_DESC& Desc() const { return desc_; }
    VkImage Image() const { return image_.image; }

private:
    Texture3D(Device* device, const D3D11_TEXTURE3D_DESC& desc) : DeviceChildBase(device), desc_(desc) {}
    D3D11_TEXTURE3D_DESC desc_;
    SampledImage image_;
};

Texture1D* AsTexture1D(ID3D11Resource* resource);
Texture3D* AsTexture3D(ID3D11Resource* resource);

} // namespace kest::d3d11
