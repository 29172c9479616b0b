// Images over host memory: a named shared texture's pixels are its shared memory, which every process's
// device reads and writes in place. The layout is the linear one the device gives the image; the shared
// memory is laid out to match it, so each device checks that its own layout agrees before it imports.
#include "device.h"
#include "texture.h"

#include <sys/mman.h>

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

bool Texture::StartInHostMemory() {
    uint32_t rowPitch = 0;
    VkDeviceSize bytes = 0;
    if ((shape_.miscFlags & D3D11_RESOURCE_MISC_SHARED_NTHANDLE) == 0 || !HostImageLayout(rowPitch, bytes)) {
        return false;
    }
    // Anonymous pages read as zero without being touched, and go back to the system the moment they are
    // unmapped, so the image this texture had before it was named costs no resident memory.
    void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pixels == MAP_FAILED) {
        return false;
    }
    std::shared_ptr<void> owner(pixels, [bytes](void* mapped) { munmap(mapped, bytes); });
    return SUCCEEDED(UseHostImage(static_cast<uint8_t*>(pixels), rowPitch, bytes, std::move(owner)));
}

HRESULT Texture::UseHostImage(uint8_t* pixels, uint32_t rowPitch, VkDeviceSize bytes,
                              std::shared_ptr<void> owner) {
    if (viewed_) {
        return E_FAIL; // views hold the image it has
    }
    const VkImage image = CreateHostImage();
    if (image == VK_NULL_HANDLE) {
        return E_FAIL;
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
        return E_FAIL;
    }
    const VkImage previous = image_;
    // A texture moves to new host memory only while nothing has written into it: one that started in host
    // memory then holds the zeros that new memory holds too, and only an image of device memory (which held
    // initial data) has anything to copy.
    const bool copyPrevious = previous != VK_NULL_HANDLE && !InHostMemory();
    const bool ok = gpu_.SubmitOneOff([&](VkCommandBuffer commands) {
        // External memory must start UNDEFINED; a linear image's leaving it rewrites no byte of the memory.
        EnterGeneralLayout(commands, image, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1},
                           VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_WRITE_BIT);
        if (copyPrevious) {
            VkImageCopy region{};
            region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
            region.dstSubresource = region.srcSubresource;
            region.extent = {shape_.width, shape_.height, 1};
            vkCmdCopyImage(commands, previous, VK_IMAGE_LAYOUT_GENERAL, image, VK_IMAGE_LAYOUT_GENERAL, 1,
                           &region);
        }
        FullBarrier(commands);
    });
    if (!ok) {
        vkDestroyImage(gpu_.device, image, nullptr);
        vkFreeMemory(gpu_.device, memory, nullptr);
        return E_FAIL;
    }
    if (previous != VK_NULL_HANDLE) {
        Gpu* gpu = &gpu_;
        gpu->DeferDestroy(
            [gpu, previous, pooled = memory_, old = hostMemory_, host = std::move(hostOwner_)]() mutable {
                vkDestroyImage(gpu->device, previous, nullptr);
                gpu->ImageMemory().Release(pooled);
                if (old != VK_NULL_HANDLE) {
                    vkFreeMemory(gpu->device, old, nullptr);
                }
                host.reset(); // unmapped only once the memory imported from it is freed
            });
    }
    image_ = image;
    memory_ = {}; // host memory is the image's own, never the pool's
    hostMemory_ = memory;
    hostOwner_ = std::move(owner);
    return S_OK;
}

} // namespace kest::d3d11
