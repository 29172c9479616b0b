#include "resources.h"

#include <algorithm>
#include <cstring>

#include "device.h"
#include "resource_cast.h"
#include "shared_memory.h"

namespace kest::d3d11 {

// ---- Buffer ----

Buffer::Buffer(Device* device, const D3D11_BUFFER_DESC& desc)
    : DeviceChildBase(device), desc_(desc), gpu_(device->GetGpu()) {}

Buffer::~Buffer() {
    Gpu* gpu = &gpu_;
    for (auto& storage : storage_) {
        HostBuffer host = storage->host;
        gpu->DeferDestroy([gpu, host]() mutable { gpu->DestroyHostBuffer(host); });
    }
}

HRESULT Buffer::Create(Device* device, const D3D11_BUFFER_DESC& desc, const D3D11_SUBRESOURCE_DATA* data,
                       ID3D11Buffer** out) {
    if (desc.ByteWidth == 0 || desc.Usage > D3D11_USAGE_STAGING) {
        return E_INVALIDARG;
    }
    const UINT access = desc.CPUAccessFlags;
    switch (desc.Usage) {
    case D3D11_USAGE_IMMUTABLE:
        if (data == nullptr || access != 0) {
            return E_INVALIDARG;
        }
        break;
    case D3D11_USAGE_DYNAMIC:
        if (access != D3D11_CPU_ACCESS_WRITE) {
            return E_INVALIDARG;
        }
        break;
    case D3D11_USAGE_STAGING:
        if (desc.BindFlags != 0 || access == 0) {
            return E_INVALIDARG;
        }
        break;
    default:
        if (access != 0) {
            return E_INVALIDARG;
        }
        break;
    }
    if ((desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0 &&
        (desc.ByteWidth % 16 != 0 || desc.ByteWidth > D3D11_REQ_CONSTANT_BUFFER_ELEMENT_COUNT * 16)) {
        return E_INVALIDARG;
    }
    if (data != nullptr && data->pSysMem == nullptr) {
        return E_INVALIDARG;
    }
    if (out == nullptr) {
        return S_FALSE;
    }
    auto* buffer = new Buffer(device, desc);
    Storage* storage = buffer->NewStorage();
    if (storage == nullptr) {
        buffer->Release();
        return E_OUTOFMEMORY;
    }
    buffer->current_ = storage;
    if (data != nullptr) {
        std::memcpy(storage->host.data, data->pSysMem, desc.ByteWidth);
    } else {
        std::memset(storage->host.data, 0, desc.ByteWidth);
    }
    *out = buffer;
    return S_OK;
}

Buffer::Storage* Buffer::NewStorage() {
    auto storage = std::make_unique<Storage>();
    const VkBufferUsageFlags usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                                     VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                     VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (!gpu_.CreateHostBuffer(desc_.ByteWidth, usage, storage->host)) {
        return nullptr;
    }
    storage_.push_back(std::move(storage));
    return storage_.back().get();
}

VkBuffer Buffer::UseForCommands() {
    current_->lastUse = gpu_.batchSerial.load();
    return current_->host.buffer;
}

uint8_t* Buffer::BeginWrite(bool keepContents) {
    const uint64_t serial = gpu_.batchSerial.load();
    if (current_->lastUse != serial) {
        return current_->host.data;
    }
    if (searchSerial_ != serial) {
        searchSerial_ = serial;
        searchFrom_ = 0;
    }
    Storage* next = nullptr;
    for (; searchFrom_ < storage_.size(); ++searchFrom_) {
        if (storage_[searchFrom_]->lastUse != serial) {
            next = storage_[searchFrom_++].get();
            break;
        }
    }
    if (next == nullptr) {
        next = NewStorage();
        if (next == nullptr) {
            return current_->host.data; // out of memory: write in place rather than lose the data
        }
    }
    if (keepContents) {
        std::memcpy(next->host.data, current_->host.data, desc_.ByteWidth);
    }
    current_ = next;
    return current_->host.data;
}

// ---- Texture2D ----

uint32_t MaxMipLevels(uint32_t width, uint32_t height) {
    uint32_t levels = 1;
    for (uint32_t size = std::max(width, height); size > 1; size >>= 1) {
        ++levels;
    }
    return levels;
}

Texture2D::Texture2D(Device* device, const D3D11_TEXTURE2D_DESC& desc)
    : DeviceChildBase(device), desc_(desc), format_(&GetFormatInfo(desc.Format)), gpu_(device->GetGpu()) {}

Texture2D::~Texture2D() {
    ForgetLegacySharedHandle(this);
    if (shared_ != nullptr) {
        if (creator_) {
            OwnerDevice()->UnregisterShared(this);
        }
        shared_->Unlink();
    }
    Gpu* gpu = &gpu_;
    VkImage image = image_;
    VkDeviceMemory memory = memory_;
    HostBuffer staging = staging_;
    gpu->DeferDestroy([gpu, image, memory, staging]() mutable {
        if (image != VK_NULL_HANDLE) {
            vkDestroyImage(gpu->device, image, nullptr);
        }
        if (memory != VK_NULL_HANDLE) {
            vkFreeMemory(gpu->device, memory, nullptr);
        }
        gpu->DestroyHostBuffer(staging);
    });
}

HRESULT Texture2D::Validate(const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* data) {
    const FormatInfo& format = GetFormatInfo(desc.Format);
    if (format.vkFormat == VK_FORMAT_UNDEFINED) {
        return E_INVALIDARG;
    }
    if (desc.Width == 0 || desc.Height == 0 || desc.Width > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION ||
        desc.Height > D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION) {
        return E_INVALIDARG;
    }
    if (desc.ArraySize == 0 || desc.ArraySize > D3D11_REQ_TEXTURE2D_ARRAY_AXIS_DIMENSION) {
        return E_INVALIDARG;
    }
    if (desc.MipLevels > MaxMipLevels(desc.Width, desc.Height)) {
        return E_INVALIDARG;
    }
    if (desc.SampleDesc.Count != 1 || desc.SampleDesc.Quality != 0) {
        return E_INVALIDARG; // the layer has no multisampling
    }
    if ((desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0 &&
        (desc.ArraySize % 6 != 0 || desc.Width != desc.Height)) {
        return E_INVALIDARG;
    }
    const UINT bind = desc.BindFlags;
    const UINT known = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL;
    if ((bind & ~known) != 0) {
        return E_INVALIDARG;
    }
    if ((bind & D3D11_BIND_DEPTH_STENCIL) != 0 && (!format.depth || (bind & D3D11_BIND_RENDER_TARGET) != 0)) {
        return E_INVALIDARG;
    }
    if ((bind & D3D11_BIND_RENDER_TARGET) != 0 && (format.depth || format.compressed)) {
        return E_INVALIDARG;
    }
    switch (desc.Usage) {
    case D3D11_USAGE_DEFAULT:
        if (desc.CPUAccessFlags != 0) {
            return E_INVALIDARG;
        }
        break;
    case D3D11_USAGE_IMMUTABLE:
        if (data == nullptr || desc.CPUAccessFlags != 0) {
            return E_INVALIDARG;
        }
        break;
    case D3D11_USAGE_DYNAMIC:
        // Only staging textures are mapped by this layer.
        return E_INVALIDARG;
    case D3D11_USAGE_STAGING:
        if (bind != 0 || desc.CPUAccessFlags == 0 ||
            (desc.CPUAccessFlags & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) != 0 ||
            (desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0) {
            return E_INVALIDARG;
        }
        break;
    default:
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT Texture2D::Create(Device* device, const D3D11_TEXTURE2D_DESC& requested,
                          const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** out) {
    HRESULT hr = Validate(requested, data);
    if (FAILED(hr)) {
        return hr;
    }
    D3D11_TEXTURE2D_DESC desc = requested;
    if (desc.MipLevels == 0) {
        desc.MipLevels = MaxMipLevels(desc.Width, desc.Height);
    }
    if (data != nullptr) {
        const FormatInfo& format = GetFormatInfo(desc.Format);
        for (UINT sub = 0; sub < desc.MipLevels * desc.ArraySize; ++sub) {
            const UINT mip = sub % desc.MipLevels;
            if (data[sub].pSysMem == nullptr ||
                data[sub].SysMemPitch < RowPitchOf(format, std::max(1u, desc.Width >> mip))) {
                return E_INVALIDARG;
            }
        }
    }
    if (out == nullptr) {
        return S_FALSE;
    }
    auto* texture = new Texture2D(device, desc);
    hr = texture->Initialise(data);
    if (FAILED(hr)) {
        texture->Release();
        return hr;
    }
    *out = texture;
    return S_OK;
}

VkDeviceSize Texture2D::SubresourceOffset(uint32_t subresource) const {
    VkDeviceSize offset = 0;
    for (uint32_t sub = 0; sub < subresource; ++sub) {
        offset += SubresourceSize(sub % desc_.MipLevels);
    }
    return offset;
}

VkBufferImageCopy Texture2D::CopyRegion(uint32_t subresource, VkDeviceSize bufferOffset) const {
    const uint32_t mip = subresource % desc_.MipLevels;
    const uint32_t layer = subresource / desc_.MipLevels;
    VkBufferImageCopy region{};
    region.bufferOffset = bufferOffset;
    region.imageSubresource.aspectMask = format_->depth ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                        : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT);
    region.imageSubresource.mipLevel = mip;
    region.imageSubresource.baseArrayLayer = layer;
    region.imageSubresource.layerCount = 1;
    region.imageExtent = {MipWidth(mip), MipHeight(mip), 1};
    return region;
}

HRESULT Texture2D::Initialise(const D3D11_SUBRESOURCE_DATA* data) {
    VkDeviceSize total = SubresourceOffset(SubresourceCount());
    if (IsStaging()) {
        if (!gpu_.CreateHostBuffer(total, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                   staging_)) {
            return E_OUTOFMEMORY;
        }
        std::memset(staging_.data, 0, total);
        if (data != nullptr) {
            for (uint32_t sub = 0; sub < SubresourceCount(); ++sub) {
                const uint32_t mip = sub % desc_.MipLevels;
                const uint32_t rows = RowCountOf(*format_, MipHeight(mip));
                uint8_t* dst = staging_.data + SubresourceOffset(sub);
                for (uint32_t row = 0; row < rows; ++row) {
                    std::memcpy(dst + row * RowPitch(mip),
                                static_cast<const uint8_t*>(data[sub].pSysMem) +
                                    size_t(row) * data[sub].SysMemPitch,
                                RowPitch(mip));
                }
            }
        }
        return S_OK;
    }

    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if ((desc_.BindFlags & D3D11_BIND_SHADER_RESOURCE) != 0) {
        usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    }
    if ((desc_.BindFlags & D3D11_BIND_RENDER_TARGET) != 0) {
        usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    }
    if ((desc_.BindFlags & D3D11_BIND_DEPTH_STENCIL) != 0) {
        usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.flags = format_->typeless ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT : 0;
    if ((desc_.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0) {
        info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    }
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = gpu_.DeviceFormat(format_->vkFormat);
    info.extent = {desc_.Width, desc_.Height, 1};
    info.mipLevels = desc_.MipLevels;
    info.arrayLayers = desc_.ArraySize;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

    VkImageFormatProperties properties;
    if (vkGetPhysicalDeviceImageFormatProperties(gpu_.physical, info.format, info.imageType, info.tiling,
                                                 info.usage, info.flags, &properties) != VK_SUCCESS ||
        properties.maxMipLevels < info.mipLevels || properties.maxArrayLayers < info.arrayLayers) {
        return E_INVALIDARG;
    }
    if (vkCreateImage(gpu_.device, &info, nullptr, &image_) != VK_SUCCESS) {
        image_ = VK_NULL_HANDLE;
        return E_OUTOFMEMORY;
    }
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(gpu_.device, image_, &requirements);
    memory_ = gpu_.Allocate(requirements, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (memory_ == VK_NULL_HANDLE) {
        memory_ = gpu_.Allocate(requirements, 0);
    }
    if (memory_ == VK_NULL_HANDLE || vkBindImageMemory(gpu_.device, image_, memory_, 0) != VK_SUCCESS) {
        return E_OUTOFMEMORY;
    }

    HostBuffer upload;
    if (data != nullptr) {
        if (!gpu_.CreateHostBuffer(total, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, upload)) {
            return E_OUTOFMEMORY;
        }
        for (uint32_t sub = 0; sub < SubresourceCount(); ++sub) {
            const uint32_t mip = sub % desc_.MipLevels;
            const uint32_t rows = RowCountOf(*format_, MipHeight(mip));
            uint8_t* dst = upload.data + SubresourceOffset(sub);
            for (uint32_t row = 0; row < rows; ++row) {
                std::memcpy(dst + size_t(row) * RowPitch(mip),
                            static_cast<const uint8_t*>(data[sub].pSysMem) +
                                size_t(row) * data[sub].SysMemPitch,
                            RowPitch(mip));
            }
        }
    }
    // Every image lives in the GENERAL layout from here on; new contents are zero, as Direct3D's are in
    // practice.
    const bool ok = gpu_.RunNow([&](VkCommandBuffer commands) {
        VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
        barrier.srcAccessMask = 0;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image_;
        barrier.subresourceRange = {AspectsOf(*format_), 0, VK_REMAINING_MIP_LEVELS, 0,
                                    VK_REMAINING_ARRAY_LAYERS};
        vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                             0, 0, nullptr, 0, nullptr, 1, &barrier);
        if (data != nullptr) {
            std::vector<VkBufferImageCopy> regions;
            for (uint32_t sub = 0; sub < SubresourceCount(); ++sub) {
                regions.push_back(CopyRegion(sub, SubresourceOffset(sub)));
            }
            vkCmdCopyBufferToImage(commands, upload.buffer, image_, VK_IMAGE_LAYOUT_GENERAL,
                                   static_cast<uint32_t>(regions.size()), regions.data());
        } else if (!format_->compressed) {
            if (format_->depth) {
                VkClearDepthStencilValue clear{0.0f, 0};
                vkCmdClearDepthStencilImage(commands, image_, VK_IMAGE_LAYOUT_GENERAL, &clear, 1,
                                            &barrier.subresourceRange);
            } else {
                VkClearColorValue clear{};
                vkCmdClearColorImage(commands, image_, VK_IMAGE_LAYOUT_GENERAL, &clear, 1,
                                     &barrier.subresourceRange);
            }
        }
        FullBarrier(commands);
    });
    if (upload.buffer != VK_NULL_HANDLE) {
        gpu_.DestroyHostBuffer(upload);
    }
    return ok ? S_OK : E_OUTOFMEMORY;
}

HRESULT Texture2D::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (riid == IID_IUnknown || riid == IID_ID3D11DeviceChild || riid == IID_ID3D11Resource ||
        riid == IID_ID3D11Texture2D) {
        *object = static_cast<ID3D11Texture2D*>(this);
    } else if (riid == IID_IDXGIObject || riid == IID_IDXGIDeviceSubObject || riid == IID_IDXGIResource ||
               riid == IID_IDXGIResource1) {
        *object = static_cast<IDXGIResource1*>(this);
    } else if (riid == IID_IDXGIKeyedMutex && HasKeyedMutex()) {
        *object = static_cast<IDXGIKeyedMutex*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

Buffer* AsBuffer(ID3D11Resource* resource) {
    return ResourceAs<Buffer, ID3D11Buffer, D3D11_RESOURCE_DIMENSION_BUFFER>(resource);
}

Texture2D* AsTexture2D(ID3D11Resource* resource) {
    return ResourceAs<Texture2D, ID3D11Texture2D, D3D11_RESOURCE_DIMENSION_TEXTURE2D>(resource);
}

DeviceChildBase* AsChild(ID3D11Resource* resource) {
    if (Buffer* buffer = AsBuffer(resource)) {
        return buffer;
    }
    return AsTexture2D(resource);
}

} // namespace kest::d3d11
