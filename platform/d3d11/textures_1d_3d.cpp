#include "textures_1d_3d.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "device.h"
#include "resource_cast.h"
#include "resources.h"

namespace kest::d3d11 {
namespace {

uint32_t MaxMips(uint32_t largest) {
    uint32_t levels = 1;
    for (; largest > 1; largest >>= 1) {
        ++levels;
    }
    return levels;
}

bool ValidUsage(D3D11_USAGE usage, UINT bind, UINT cpuAccess, const D3D11_SUBRESOURCE_DATA* data) {
    // Sampled textures only: default, or immutable with its data.
    if (bind != D3D11_BIND_SHADER_RESOURCE || cpuAccess != 0) {
        return false;
    }
    return usage == D3D11_USAGE_DEFAULT || (usage == D3D11_USAGE_IMMUTABLE && data != nullptr);
}

// Makes the image, fills it from `data` (one entry per subresource, mip-major within each layer) and leaves
// it in the GENERAL layout. `extentOf(mip)` gives a level's size.
HRESULT CreateSampledImage(Gpu& gpu, VkImageType type, const FormatInfo& format, VkExtent3D extent,
                           uint32_t mipLevels, uint32_t arrayLayers, const D3D11_SUBRESOURCE_DATA* data,
                           SampledImage& out) {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.flags = format.typeless ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT : 0;
    info.imageType = type;
    info.format = gpu.DeviceFormat(format.vkFormat);
    info.extent = extent;
    info.mipLevels = mipLevels;
    info.arrayLayers = arrayLayers;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage =
        VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImageFormatProperties properties;
    if (vkGetPhysicalDeviceImageFormatProperties(gpu.physical, info.format, info.imageType, info.tiling,
                                                 info.usage, info.flags, &properties) != VK_SUCCESS ||
        properties.maxMipLevels < mipLevels || properties.maxArrayLayers < arrayLayers ||
        properties.maxExtent.width < extent.width || properties.maxExtent.height < extent.height ||
        properties.maxExtent.depth < extent.depth) {
        return E_INVALIDARG;
    }
    if (vkCreateImage(gpu.device, &info, nullptr, &out.image) != VK_SUCCESS) {
        out.image = VK_NULL_HANDLE;
        return E_OUTOFMEMORY;
    }
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(gpu.device, out.image, &requirements);
    out.memory = gpu.Allocate(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (out.memory == VK_NULL_HANDLE) {
        out.memory = gpu.Allocate(requirements, 0);
    }
    if (out.memory == VK_NULL_HANDLE ||
        vkBindImageMemory(gpu.device, out.image, out.memory, 0) != VK_SUCCESS) {
        return E_OUTOFMEMORY;
    }
    out.mipLevels = mipLevels;
    out.arrayLayers = arrayLayers;

    // Pack every subresource tightly into one upload buffer.
    std::vector<VkBufferImageCopy> regions;
    std::vector<uint8_t> packed;
    if (data != nullptr) {
        for (uint32_t layer = 0; layer < arrayLayers; ++layer) {
            for (uint32_t mip = 0; mip < mipLevels; ++mip) {
                const D3D11_SUBRESOURCE_DATA& source = data[layer * mipLevels + mip];
                const uint32_t width = std::max(1u, extent.width >> mip);
                const uint32_t height = std::max(1u, extent.height >> mip);
                const uint32_t depth = std::max(1u, extent.depth >> mip);
                const uint32_t rowBytes = RowPitchOf(format, width);
                const uint32_t rows = RowCountOf(format, height);
                VkBufferImageCopy region{};
                region.bufferOffset = packed.size();
                region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, layer, 1};
                region.imageExtent = {width, height, depth};
                regions.push_back(region);
                for (uint32_t slice = 0; slice < depth; ++slice) {
                    for (uint32_t row = 0; row < rows; ++row) {
                        const auto* from = static_cast<const uint8_t*>(source.pSysMem) +
                                           size_t(slice) * source.SysMemSlicePitch +
                                           size_t(row) * source.SysMemPitch;
                        packed.insert(packed.end(), from, from + rowBytes);
                    }
                }
            }
        }
    }
    HostBuffer upload;
    if (!packed.empty()) {
        if (!gpu.CreateHostBuffer(packed.size(), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, upload)) {
            return E_OUTOFMEMORY;
        }
        std::memcpy(upload.data, packed.data(), packed.size());
    }
    const bool ok = gpu.RunNow([&](VkCommandBuffer commands) {
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = out.image;
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0,
                                    VK_REMAINING_ARRAY_LAYERS};
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                             0, 0, nullptr, 0, nullptr, 1, &barrier);
        if (!regions.empty()) {
            vkCmdCopyBufferToImage(commands, upload.buffer, out.image, VK_IMAGE_LAYOUT_GENERAL,
                                   static_cast<uint32_t>(regions.size()), regions.data());
        } else if (!format.compressed) {
            VkClearColorValue clear{};
            vkCmdClearColorImage(commands, out.image, VK_IMAGE_LAYOUT_GENERAL, &clear, 1,
                                 &barrier.subresourceRange);
        }
        FullBarrier(commands);
    });
    if (upload.buffer != VK_NULL_HANDLE) {
        gpu.DestroyHostBuffer(upload);
    }
    return ok ? S_OK : E_OUTOFMEMORY;
}

void DestroyLater(Gpu& gpu, const SampledImage& image) {
    Gpu* owner = &gpu;
    const VkImage handle = image.image;
    const VkDeviceMemory memory = image.memory;
    owner->DeferDestroy([owner, handle, memory] {
        if (handle != VK_NULL_HANDLE) {
            vkDestroyImage(owner->device, handle, nullptr);
        }
        if (memory != VK_NULL_HANDLE) {
            vkFreeMemory(owner->device, memory, nullptr);
        }
    });
}

bool ValidData(const D3D11_SUBRESOURCE_DATA* data, uint32_t count) {
    for (uint32_t i = 0; data != nullptr && i < count; ++i) {
        if (data[i].pSysMem == nullptr) {
            return false;
        }
    }
    return true;
}

} // namespace

template <class Interface, class Description, D3D11_RESOURCE_DIMENSION kDimension, const IID& kInterfaceId>
SampledTexture<Interface, Description, kDimension, kInterfaceId>::~SampledTexture() {
    DestroyLater(OwnerDevice()->GetGpu(), image_);
}

template <class Interface, class Description, D3D11_RESOURCE_DIMENSION kDimension, const IID& kInterfaceId>
HRESULT SampledTexture<Interface, Description, kDimension, kInterfaceId>::Make(
    Device* device, const Description& desc, VkImageType type, const FormatInfo& format, VkExtent3D extent,
    uint32_t arrayLayers, const D3D11_SUBRESOURCE_DATA* data, Interface** out) {
    auto* texture = new SampledTexture(device, desc);
    const HRESULT hr = CreateSampledImage(device->GetGpu(), type, format, extent, desc.MipLevels, arrayLayers,
                                          data, texture->image_);
    if (FAILED(hr)) {
        texture->Release();
        return hr;
    }
    *out = texture;
    return S_OK;
}

template class SampledTexture<ID3D11Texture1D, D3D11_TEXTURE1D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE1D,
                              IID_ID3D11Texture1D>;
template class SampledTexture<ID3D11Texture3D, D3D11_TEXTURE3D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE3D,
                              IID_ID3D11Texture3D>;

// ---- 1-D ----

template <>
HRESULT Texture1D::Create(Device* device, const D3D11_TEXTURE1D_DESC& requested,
                          const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture1D** out) {
    const FormatInfo& format = GetFormatInfo(requested.Format);
    if (format.vkFormat == VK_FORMAT_UNDEFINED || format.compressed || format.depth || requested.Width == 0 ||
        requested.Width > D3D11_REQ_TEXTURE1D_U_DIMENSION || requested.ArraySize == 0 ||
        requested.ArraySize > D3D11_REQ_TEXTURE1D_ARRAY_AXIS_DIMENSION ||
        requested.MipLevels > MaxMips(requested.Width) ||
        !ValidUsage(requested.Usage, requested.BindFlags, requested.CPUAccessFlags, data)) {
        return E_INVALIDARG;
    }
    D3D11_TEXTURE1D_DESC desc = requested;
    if (desc.MipLevels == 0) {
        desc.MipLevels = MaxMips(desc.Width);
    }
    if (!ValidData(data, desc.MipLevels * desc.ArraySize)) {
        return E_INVALIDARG;
    }
    if (out == nullptr) {
        return S_FALSE;
    }
    return Make(device, desc, VK_IMAGE_TYPE_1D, format, {desc.Width, 1, 1}, desc.ArraySize, data, out);
}

// ---- 3-D ----

template <>
HRESULT Texture3D::Create(Device* device, const D3D11_TEXTURE3D_DESC& requested,
                          const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** out) {
    const FormatInfo& format = GetFormatInfo(requested.Format);
    const uint32_t largest = std::max({requested.Width, requested.Height, requested.Depth});
    if (format.vkFormat == VK_FORMAT_UNDEFINED || format.depth || requested.Width == 0 ||
        requested.Height == 0 || requested.Depth == 0 || largest > D3D11_REQ_TEXTURE3D_U_V_OR_W_DIMENSION ||
        requested.MipLevels > MaxMips(largest) ||
        !ValidUsage(requested.Usage, requested.BindFlags, requested.CPUAccessFlags, data)) {
        return E_INVALIDARG;
    }
    D3D11_TEXTURE3D_DESC desc = requested;
    if (desc.MipLevels == 0) {
        desc.MipLevels = MaxMips(largest);
    }
    if (!ValidData(data, desc.MipLevels)) {
        return E_INVALIDARG;
    }
    if (out == nullptr) {
        return S_FALSE;
    }
    return Make(device, desc, VK_IMAGE_TYPE_3D, format, {desc.Width, desc.Height, desc.Depth}, 1, data, out);
}

Texture1D* AsTexture1D(ID3D11Resource* resource) {
    return ResourceAs<Texture1D, ID3D11Texture1D, D3D11_RESOURCE_DIMENSION_TEXTURE1D>(resource);
}

Texture3D* AsTexture3D(ID3D11Resource* resource) {
    return ResourceAs<Texture3D, ID3D11Texture3D, D3D11_RESOURCE_DIMENSION_TEXTURE3D>(resource);
}

} // namespace kest::d3d11
