// The Vulkan device behind one Direct3D device: its queue, memory, one-off command submissions and the
// destruction of objects that recorded commands may still use.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "reaper.h"

namespace kest::d3d11 {

// A buffer in host-visible, coherent memory, mapped for its whole life.
struct HostBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint8_t* data = nullptr;
    VkDeviceSize size = 0;
};

class Gpu {
public:
    // Null when no Vulkan 1.3 device with what the layer needs is present.
    static std::unique_ptr<Gpu> Create();
    ~Gpu();
    Gpu(const Gpu&) = delete;
    Gpu& operator=(const Gpu&) = delete;

    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t queueFamily = 0;
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    VkPhysicalDeviceProperties properties{};
    PFN_vkCmdPushDescriptorSetKHR cmdPushDescriptorSet = nullptr;
    bool hasD24S8 = true; // many GPUs lack D24_UNORM_S8_UINT; D32_SFLOAT_S8_UINT stands in for it
    // Host memory can back images (VK_EXT_external_memory_host): the alignment of its address and size, or 0
    // when this device cannot import it (or KEST_D3D11_HOST_IMPORT=0 turned it off).
    VkDeviceSize hostImportAlignment = 0;
    PFN_vkGetMemoryHostPointerPropertiesEXT getMemoryHostPointerProperties = nullptr;

    // The Vulkan format this device stores a table format as.
    VkFormat DeviceFormat(VkFormat format) const {
        return format == VK_FORMAT_D24_UNORM_S8_UINT && !hasD24S8 ? VK_FORMAT_D32_SFLOAT_S8_UINT : format;
    }

    // The number of the batch of commands the immediate context records now; each submission advances it,
    // and everything of earlier batches has finished by then.
    std::atomic<uint64_t> batchSerial{1};

    VkDeviceMemory Allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags flags);
    // Device memory over `size` bytes of host memory at `pointer` (both aligned to hostImportAlignment),
    // of a type `typeBits` allows; null when it cannot be imported. The host memory must outlive it.
    VkDeviceMemory ImportHostMemory(void* pointer, VkDeviceSize size, uint32_t typeBits);
    bool CreateHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, HostBuffer& out);
    void DestroyHostBuffer(HostBuffer& buffer);

    // Records with `record` into a command buffer of its own and submits it without waiting: the queue runs
    // it before anything submitted later, so an image made ready by it can be used at once, and a thread that
    // makes a resource never waits for the work other threads have queued. What the commands read must live
    // until a deferred destruction (DeferDestroy) runs; the command buffer itself goes that way too. False
    // when nothing could be submitted.
    bool SubmitOneOff(const std::function<void(VkCommandBuffer)>& record);

    // Submits under the queue lock.
    VkResult Submit(const VkSubmitInfo& info, VkFence fence);
    std::mutex& QueueMutex() { return queueMutex_; }

    // Destroys something once the commands recorded or submitted so far have run: after the immediate
    // context's next submission has finished.
    void DeferDestroy(std::function<void()> destroy);
    // The destructions deferred until now; the caller hands them to Reap once its submission has finished.
    std::vector<std::function<void()>> TakeDeferred();
    // Runs destructions whose commands have finished, on a thread of the device's own.
    void Reap(std::vector<std::function<void()>> destructions) { reaper_->Destroy(std::move(destructions)); }

private:
    Gpu() = default;
    std::mutex queueMutex_;
    std::mutex poolMutex_;
    VkCommandPool oneOffPool_ = VK_NULL_HANDLE;
    std::mutex deferredMutex_;
    std::vector<std::function<void()>> deferred_;
    std::unique_ptr<Reaper> reaper_ = std::make_unique<Reaper>();
};

// A barrier that orders everything before it against everything after it; the layer keeps every image in the
// GENERAL layout, so this is all the synchronisation its command stream needs.
void FullBarrier(VkCommandBuffer commands);

// Takes a new image's `range` from UNDEFINED to the GENERAL layout it keeps, after the work of `sourceStage`
// that wrote it with `sourceAccess` (none for an image nobody wrote).
void EnterGeneralLayout(VkCommandBuffer commands, VkImage image, const VkImageSubresourceRange& range,
                        VkPipelineStageFlags sourceStage, VkAccessFlags sourceAccess);

} // namespace kest::d3d11
