// Images over host memory: a named shared texture's pixels are its shared memory, which every process's
// device reads and writes in place. The layout is the linear one the device gives the image; the shared
// memory is laid out to match it, so each device checks that its own layout agrees before it imports.
#include "device.h"
#include "texture.h"

#include <utility>

namespace kest::d3d11 {
namespace {

VkDeviceSize RoundUp(VkDeviceSize value, VkDeviceSize alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

struct HostImageFacts {
    VkDeviceSize rowPitch = 0;
    VkDeviceSize bytes = 0; // rounded up to the import alignment
    uint32_t memoryTypeBits = 0;
};

HostImageFacts FactsOf(const Gpu& gpu, VkImage image) {
    const VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout{};
    vkGetImageSubresourceLayout(gpu.device, image, &subresource, &layout);
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(gpu.device, image, &requirements);
    if (layout.offset != 0 || layout.rowPitch > UINT32_MAX) {
        return {};
    }
    return {layout.rowPitch, RoundUp(requirements.size, gpu.hostImportAlignment),
            requirements.memoryTypeBits};
}

} // namespace

VkImage Texture::CreateHostImage() const {
    if (gpu_.hostImportAlignment == 0 || shape_.dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D ||
        shape_.mipLevels != 1 || shape_.arraySize != 1 || format_->compressed || format_->depth ||
        IsStaging()) {
        return VK_NULL_HANDLE;
    }
    VkImageCreateInfo info = ImageInfo();
    info.tiling = VK_IMAGE_TILING_LINEAR;

    VkPhysicalDeviceExternalImageFormatInfo externalInfo{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_IMAGE_FORMAT_INFO};
    externalInfo.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
    VkPhysicalDeviceImageFormatInfo2 formatInfo{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_IMAGE_FORMAT_INFO_2};
    formatInfo.pNext = &externalInfo;
    formatInfo.format = info.format;
    formatInfo.type = info.imageType;
    formatInfo.tiling = info.tiling;
    formatInfo.usage = info.usage;
    formatInfo.flags = info.flags;
    VkExternalImageFormatProperties external{VK_STRUCTURE_TYPE_EXTERNAL_IMAGE_FORMAT_PROPERTIES};
    VkImageFormatProperties2 properties{VK_STRUCTURE_TYPE_IMAGE_FORMAT_PROPERTIES_2};
    properties.pNext = &external;
    if (vkGetPhysicalDeviceImageFormatProperties2(gpu_.physical, &formatInfo, &properties) != VK_SUCCESS ||
        (external.externalMemoryProperties.externalMemoryFeatures &
         VK_EXTERNAL_MEMORY_FEATURE_IMPORTABLE_BIT) == 0 ||
        properties.imageFormatProperties.maxExtent.width < info.extent.width ||
        properties.imageFormatProperties.maxExtent.height < info.extent.height) {
        return VK_NULL_HANDLE;
    }
    VkExternalMemoryImageCreateInfo externalCreate{VK_STRUCTURE_TYPE_EXTERNAL_MEMORY_IMAGE_CREATE_INFO};
    externalCreate.handleTypes = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
    info.pNext = &externalCreate;
    VkImage image = VK_NULL_HANDLE;
    return vkCreateImage(gpu_.device, &info, nullptr, &image) == VK_SUCCESS ? image : VK_NULL_HANDLE;
}

bool Texture::HostImageLayout(uint32_t& rowPitch, VkDeviceSize& bytes) const {
    const VkImage image = CreateHostImage();
    if (image == VK_NULL_HANDLE) {
        return false;
    }
    const HostImageFacts facts = FactsOf(gpu_, image);
    vkDestroyImage(gpu_.device, image, nullptr);
    rowPitch = static_cast<uint32_t>(facts.rowPitch);
    bytes = facts.bytes;
    return facts.bytes != 0;
}

Texture::NamedImage Texture::ImageForName(uint8_t* pixels, uint32_t rowPitch, VkDeviceSize bytes,
                                          std::shared_ptr<void> owner) {
    std::lock_guard lock(imageMutex_);
    NamedImage named;
    named.hadImage = HasImage() || image_ != VK_NULL_HANDLE;
    if (named.hadImage || !lazy_ || viewed_ || pixels == nullptr) {
        return named;
    }
    // The layout this device would give the image over them: the image is made over them at its first need
    // (MakeHostImage), with no work submitted, so naming makes nothing a refused name would have to undo.
    uint32_t ownPitch = 0;
    VkDeviceSize ownBytes = 0;
    if (!HostImageLayout(ownPitch, ownBytes) || ownPitch != rowPitch || ownBytes > bytes) {
        return named;
    }
    namedPixels_ = {pixels, rowPitch, bytes, std::move(owner)};
    inHostMemory_.store(true, std::memory_order_release);
    named.inPlace = true;
    return named;
}

HRESULT Texture::UseHostImage(uint8_t* pixels, uint32_t rowPitch, VkDeviceSize bytes,
                              std::shared_ptr<void> owner) {
    std::lock_guard lock(imageMutex_);
    if (HasImage() || image_ != VK_NULL_HANDLE || viewed_) {
        return E_FAIL; // an image, once made, is never replaced
    }
    return MakeHostImage(pixels, rowPitch, bytes, std::move(owner)) ? S_OK : E_FAIL;
}

bool Texture::MakeHostImage(uint8_t* pixels, uint32_t rowPitch, VkDeviceSize bytes,
                            std::shared_ptr<void> owner) {
    const VkImage image = CreateHostImage();
    if (image == VK_NULL_HANDLE) {
        return false;
    }
    const HostImageFacts facts = FactsOf(gpu_, image);
    // The memory was laid out by whichever device created it: this one must read it the same way.
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (facts.bytes != 0 && facts.bytes <= bytes && facts.rowPitch == rowPitch) {
        memory = gpu_.ImportHostMemory(pixels, facts.bytes, facts.memoryTypeBits);
    }
    if (memory == VK_NULL_HANDLE || vkBindImageMemory(gpu_.device, image, memory, 0) != VK_SUCCESS) {
        if (memory != VK_NULL_HANDLE) {
            vkFreeMemory(gpu_.device, memory, nullptr);
        }
        vkDestroyImage(gpu_.device, image, nullptr);
        return false;
    }
    image_ = image;
    hostMemory_ = memory;
    hostOwner_ = std::move(owner);
    inHostMemory_.store(true, std::memory_order_release);
    // External memory starts UNDEFINED; the immediate context takes it to GENERAL before its first use, which
    // for a linear image rewrites no byte of the memory (what another process wrote there stays).
    SetFirstUse(FirstUse::Layout);
    hasImage_.store(true, std::memory_order_release);
    return true;
}

} // namespace kest::d3d11
