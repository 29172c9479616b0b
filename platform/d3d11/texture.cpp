#include "texture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "device.h"
#include "resources.h"
#include "shared_surface.h"
#include "textures_1d_3d.h"

namespace kest::d3d11 {
namespace {

VkDeviceSize RoundUpTo4(VkDeviceSize bytes) {
    return (bytes + 3) / 4 * 4;
}

VkImageType ImageTypeOf(D3D11_RESOURCE_DIMENSION dimension) {
    switch (dimension) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
        return VK_IMAGE_TYPE_1D;
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
        return VK_IMAGE_TYPE_3D;
    default:
        return VK_IMAGE_TYPE_2D;
    }
}

VkImageUsageFlags ImageUsageOf(UINT bindFlags) {
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if ((bindFlags & D3D11_BIND_SHADER_RESOURCE) != 0) {
        usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    }
    if ((bindFlags & D3D11_BIND_RENDER_TARGET) != 0) {
        usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    }
    if ((bindFlags & D3D11_BIND_DEPTH_STENCIL) != 0) {
        usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
    return usage;
}

} // namespace

uint32_t MaxMipLevels(uint32_t largest) {
    uint32_t levels = 1;
    for (; largest > 1; largest >>= 1) {
        ++levels;
    }
    return levels;
}

Texture::Texture(Device* device, const TextureShape& shape)
    : DeviceChildBase(device), shape_(shape), format_(&GetFormatInfo(shape.format)), gpu_(device->GetGpu()),
      copies_(*format_, gpu_.DeviceFormat(format_->vkFormat)) {}

Texture::~Texture() {
    surface_.reset();
    if (firstUse_.exchange(FirstUse::Nothing) != FirstUse::Nothing) {
        gpu_.firstUsesAwaited.fetch_sub(1);
    }
    Gpu* gpu = &gpu_;
    VkImage image = image_;
    ImageMemoryRange memory = memory_;
    VkDeviceMemory hostMemory = hostMemory_;
    HostBuffer staging = staging_;
    // The range goes back to the pool only here, once no work uses the image: the next image given it may be
    // written at once.
    gpu->DeferDestroy([gpu, image, memory, hostMemory, staging, host = hostOwner_]() mutable {
        if (image != VK_NULL_HANDLE) {
            vkDestroyImage(gpu->device, image, nullptr);
        }
        gpu->ImageMemory().Release(memory);
        if (hostMemory != VK_NULL_HANDLE) {
            vkFreeMemory(gpu->device, hostMemory, nullptr);
        }
        gpu->DestroyHostBuffer(staging);
        host.reset(); // unmapped only once the memory imported from it is freed
    });
}

VkDeviceSize Texture::SubresourceOffset(uint32_t subresource) const {
    return OffsetOf(subresource, false);
}

VkDeviceSize Texture::CopyOffset(uint32_t subresource) const {
    return OffsetOf(subresource, true);
}

VkDeviceSize Texture::OffsetOf(uint32_t subresource, bool asCopied) const {
    VkDeviceSize offset = 0;
    for (uint32_t sub = 0; sub < subresource; ++sub) {
        const VkDeviceSize packed = SubresourceSize(MipOf(sub));
        offset += RoundUpTo4(asCopied ? copies_.BufferSize(packed) : packed);
    }
    return offset;
}

VkBufferImageCopy Texture::CopyRegion(uint32_t subresource, VkDeviceSize bufferOffset) const {
    const uint32_t mip = MipOf(subresource);
    VkBufferImageCopy region{};
    region.bufferOffset = bufferOffset;
    region.imageSubresource.aspectMask = format_->depth ? VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT)
                                                        : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT);
    region.imageSubresource.mipLevel = mip;
    region.imageSubresource.baseArrayLayer = LayerOf(subresource);
    region.imageSubresource.layerCount = 1;
    region.imageExtent = {MipWidth(mip), MipHeight(mip), MipDepth(mip)};
    return region;
}

void Texture::AddCopyRegions(uint32_t subresource, VkDeviceSize bufferOffset,
                             std::vector<VkBufferImageCopy>& regions) const {
    copies_.AddRegions(CopyRegion(subresource, bufferOffset), regions);
}

void Texture::MarkWritten() {
    if (surface_ != nullptr) {
        surface_->MarkWritten();
    }
}

void Texture::RefreshFromShared(Context& context) {
    if (surface_ != nullptr) {
        surface_->Refresh(context);
    }
}

void Texture::Pack(const D3D11_SUBRESOURCE_DATA* data, uint8_t* to) const {
    for (uint32_t sub = 0; sub < SubresourceCount(); ++sub) {
        const uint32_t mip = MipOf(sub);
        const uint32_t rows = RowCountOf(*format_, MipHeight(mip));
        const auto* from = static_cast<const uint8_t*>(data[sub].pSysMem);
        uint8_t* dst = to + SubresourceOffset(sub);
        for (uint32_t slice = 0; slice < MipDepth(mip); ++slice) {
            for (uint32_t row = 0; row < rows; ++row) {
                std::memcpy(dst + size_t(slice) * SlicePitch(mip) + size_t(row) * RowPitch(mip),
                            from + size_t(slice) * data[sub].SysMemSlicePitch +
                                size_t(row) * data[sub].SysMemPitch,
                            RowPitch(mip));
            }
        }
    }
}

void Texture::PackForCopy(const D3D11_SUBRESOURCE_DATA* data, uint8_t* to) const {
    if (!copies_.Splits()) {
        Pack(data, to);
        return;
    }
    std::vector<uint8_t> packed(SubresourceOffset(SubresourceCount()));
    Pack(data, packed.data());
    ToCopyLayout(packed.data(), to);
}

void Texture::ToCopyLayout(const uint8_t* packed, uint8_t* to) const {
    for (uint32_t sub = 0; sub < SubresourceCount(); ++sub) {
        copies_.ToBuffer(packed + SubresourceOffset(sub), SubresourceSize(MipOf(sub)), to + CopyOffset(sub));
    }
}

HRESULT Texture::Initialise(const D3D11_SUBRESOURCE_DATA* data) {
    if (IsStaging()) {
        return InitialiseStaging(data);
    }
    if (data == nullptr && !format_->compressed) {
        // No work is submitted for an image without contents: its first layout and zeros are recorded in
        // the immediate context's stream before its first use there (Context::RecordFirstUse). A shared
        // texture has no image at all until it is first needed (a view, a command): naming decides where it
        // will be (its shared memory, when the device imports it), and a texture that goes before that, as
        // one of a refused registration does, has cost no image and no work.
        if (surface_ != nullptr) {
            lazy_ = true;
            return ImageSupported() ? S_OK : E_INVALIDARG;
        }
        return CreateImage(FirstUse::Zero);
    }
    const HRESULT made = CreateImage(FirstUse::Nothing);
    if (FAILED(made)) {
        return made;
    }
    // Initial data, or a compressed image's zeros (it cannot be cleared, and its memory may be a range
    // another image wrote before), copied in by one-off work.
    const VkDeviceSize total = CopyOffset(SubresourceCount());
    HostBuffer upload;
    if (!gpu_.CreateHostBuffer(total, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, upload)) {
        return E_OUTOFMEMORY;
    }
    if (data != nullptr) {
        PackForCopy(data, upload.data);
    } else {
        std::memset(upload.data, 0, total);
    }
    // The upload buffer goes once the one-off work that reads it has run.
    std::function<void()> freeUpload = [gpu = &gpu_, upload]() mutable { gpu->DestroyHostBuffer(upload); };
    // Every image lives in the GENERAL layout from here on.
    const bool ok = gpu_.SubmitOneOff(std::move(freeUpload), [&](VkCommandBuffer commands) {
        const VkImageSubresourceRange range{AspectsOf(*format_), 0, VK_REMAINING_MIP_LEVELS, 0,
                                            VK_REMAINING_ARRAY_LAYERS};
        EnterGeneralLayout(commands, image_, range, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0);
        std::vector<VkBufferImageCopy> regions;
        for (uint32_t sub = 0; sub < SubresourceCount(); ++sub) {
            AddCopyRegions(sub, CopyOffset(sub), regions);
        }
        vkCmdCopyBufferToImage(commands, upload.buffer, image_, VK_IMAGE_LAYOUT_GENERAL,
                               static_cast<uint32_t>(regions.size()), regions.data());
        FullBarrier(commands);
    });
    return ok ? S_OK : E_OUTOFMEMORY;
}

VkImageCreateInfo Texture::ImageInfo() const {
    VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    info.flags = format_->typeless ? VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT : 0;
    if ((shape_.miscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0) {
        info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    }
    info.imageType = ImageTypeOf(shape_.dimension);
    info.format = gpu_.DeviceFormat(format_->vkFormat);
    info.extent = {shape_.width, shape_.height, shape_.depth};
    info.mipLevels = shape_.mipLevels;
    info.arrayLayers = shape_.arraySize;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = ImageUsageOf(shape_.bindFlags);
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return info;
}

bool Texture::ImageSupported() const {
    const VkImageCreateInfo info = ImageInfo();
    VkImageFormatProperties properties;
    return vkGetPhysicalDeviceImageFormatProperties(gpu_.physical, info.format, info.imageType, info.tiling,
                                                    info.usage, info.flags, &properties) == VK_SUCCESS &&
           properties.maxMipLevels >= info.mipLevels && properties.maxArrayLayers >= info.arrayLayers &&
           properties.maxExtent.width >= info.extent.width &&
           properties.maxExtent.height >= info.extent.height &&
           properties.maxExtent.depth >= info.extent.depth;
}

HRESULT Texture::CreateImage(FirstUse firstUse) {
    if (!ImageSupported()) {
        return E_INVALIDARG;
    }
    const VkImageCreateInfo info = ImageInfo();
    if (vkCreateImage(gpu_.device, &info, nullptr, &image_) != VK_SUCCESS) {
        image_ = VK_NULL_HANDLE;
        return E_OUTOFMEMORY;
    }
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(gpu_.device, image_, &requirements);
    memory_ = gpu_.ImageMemory().Allocate(requirements);
    if (memory_.memory == VK_NULL_HANDLE ||
        vkBindImageMemory(gpu_.device, image_, memory_.memory, memory_.offset) != VK_SUCCESS) {
        return E_OUTOFMEMORY; // the destructor destroys the image
    }
    // The first use is awaited before any thread can see the image.
    SetFirstUse(firstUse);
    hasImage_.store(true, std::memory_order_release);
    return S_OK;
}

VkImage Texture::TryImage() const {
    if (IsStaging()) {
        return VK_NULL_HANDLE;
    }
    auto* self = const_cast<Texture*>(this); // made once; what it writes is handed over through hasImage_
    std::lock_guard lock(self->imageMutex_);
    if (HasImage() || !lazy_ || image_ != VK_NULL_HANDLE) {
        return HasImage() ? image_ : VK_NULL_HANDLE; // an image that could not be bound is not tried again
    }
    if (namedPixels_.pixels != nullptr) {
        // The layout was checked at naming; only a lack of memory for the import fails here, and the next
        // need tries the import again: the name's holders read the memory, never an image of device memory.
        const HostPixels& named = namedPixels_;
        if (!self->MakeHostImage(named.pixels, named.rowPitch, named.bytes, named.owner)) {
            return VK_NULL_HANDLE;
        }
        self->namedPixels_ = {};
        return image_;
    }
    return SUCCEEDED(self->CreateImage(FirstUse::Zero)) ? image_ : VK_NULL_HANDLE;
}

VkImage Texture::MakeImage() const {
    const VkImage image = TryImage();
    if (image == VK_NULL_HANDLE && lazy_) {
        // A command of the immediate context has no way to fail: a texture it cannot use would leave it to
        // record a command over no image.
        std::fprintf(stderr, "kest_d3d11: no memory for a shared texture's image at its first use\n");
        std::abort();
    }
    return image;
}

void Texture::SetFirstUse(FirstUse use) {
    if (use != FirstUse::Nothing && firstUse_.exchange(use, std::memory_order_acq_rel) == FirstUse::Nothing) {
        gpu_.firstUsesAwaited.fetch_add(1);
    }
}

Texture::FirstUse Texture::TakeFirstUse() {
    if (firstUse_.load(std::memory_order_acquire) == FirstUse::Nothing) {
        return FirstUse::Nothing;
    }
    const FirstUse use = firstUse_.exchange(FirstUse::Nothing, std::memory_order_acq_rel);
    if (use != FirstUse::Nothing) {
        gpu_.firstUsesAwaited.fetch_sub(1);
    }
    return use;
}

Texture* AsTexture(ID3D11Resource* resource) {
    if (resource == nullptr) {
        return nullptr;
    }
    D3D11_RESOURCE_DIMENSION dimension;
    resource->GetType(&dimension);
    switch (dimension) {
    case D3D11_RESOURCE_DIMENSION_TEXTURE1D:
        return static_cast<Texture1D*>(static_cast<ID3D11Texture1D*>(resource));
    case D3D11_RESOURCE_DIMENSION_TEXTURE2D:
        return static_cast<Texture2D*>(static_cast<ID3D11Texture2D*>(resource));
    case D3D11_RESOURCE_DIMENSION_TEXTURE3D:
        return static_cast<Texture3D*>(static_cast<ID3D11Texture3D*>(resource));
    default:
        return nullptr;
    }
}

} // namespace kest::d3d11
