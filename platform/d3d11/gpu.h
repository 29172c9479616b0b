// The Vulkan device behind one Direct3D device: its queue, memory, one-off command submissions and the
// destruction of objects that recorded commands may still use.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "image_memory_pool.h"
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

    // The number of the batch of commands the immediate context records now; each submission advances it.
    std::atomic<uint64_t> batchSerial{1};
    // The latest batch known to have finished. Only the one batch a Flush submitted without waiting may run
    // past it; a buffer used by a batch above it must not be written (Buffer::BeginWrite).
    std::atomic<uint64_t> batchesFinished{0};

    VkDeviceMemory Allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags flags);
    // Where optimal-tiling images take their memory: a range is allocated on any thread and released only by
    // a destruction deferred with DeferDestroy (on the reaper thread, once no work uses it).
    ImageMemoryPool& ImageMemory() { return *imageMemory_; }
    // Device memory over `size` bytes of host memory at `pointer` (both aligned to hostImportAlignment),
    // of a type `typeBits` allows; null when it cannot be imported. The host memory must outlive it.
    VkDeviceMemory ImportHostMemory(void* pointer, VkDeviceSize size, uint32_t typeBits);
    bool CreateHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, HostBuffer& out);
    void DestroyHostBuffer(HostBuffer& buffer);

    // Records with `record` into a command buffer of its own and submits it without waiting: the queue runs
    // it before anything submitted later, so an image made ready by it can be used at once. Only a texture's
    // initial data (and a compressed texture's zeros) is one-off work; an image without contents takes its
    // first layout in the immediate context's stream (Texture::FirstUse). The submission carries its own
    // number of finished work: the command buffer, and what `afterwards` releases (what the commands read and
    // nothing else uses), are freed once it has run, whether or not the immediate context submits again.
    // At most kOneOffsInFlight run or wait in the queue at once: a thread that would submit another first
    // waits for the oldest (and what the queue runs before it), so that a flood of creations on other threads
    // puts at most that many ahead of the immediate context's next batch, which the queue runs after them.
    // False when nothing could be submitted; `afterwards` has then run already.
    static constexpr size_t kOneOffsInFlight = 4;
    bool SubmitOneOff(const std::function<void(VkCommandBuffer)>& record) { return SubmitOneOff({}, record); }
    bool SubmitOneOff(std::function<void()> afterwards, const std::function<void(VkCommandBuffer)>& record);
    // One-off submissions that have not been seen to finish (at most kOneOffsInFlight).
    size_t OneOffsInFlight();

    // Images whose first use the immediate context has still to record (Texture::FirstUse): while there are
    // none, a draw looks at none of its textures for it.
    std::atomic<int64_t> firstUsesAwaited{0};

    // Waits until the work submitted so far (one-off work and the immediate context's batches) has run.
    void FinishWork();
    // How many submissions were made so far.
    uint64_t WorkSubmitted() const { return workSubmitted_.load(); }
    // For tests (kest_platform/d3d11_queue_hold.h): one-off work that waits until ReleaseQueue.
    bool HoldQueue();
    void ReleaseQueue();
    // The work numbered `number` and all before it are known to have finished (a fence of it was waited for).
    void WorkFinished(uint64_t number);

    // Submits `commands` under the queue lock, signalling `fence` (if any) once they have run, and numbers
    // them among the device's work; the number, or 0 when nothing could be submitted.
    uint64_t SubmitNumbered(VkCommandBuffer commands, VkFence fence);
    std::mutex& QueueMutex() { return queueMutex_; }

    // Whether the immediate context's current batch holds commands. The context sets it as it records; only
    // ContextBatchSubmitted clears it.
    std::atomic<bool> contextHasCommands{false};

    // Destroys something once the device work that may use it has finished: the work submitted so far and,
    // while the immediate context holds commands it has not submitted, the context's next batch.
    // Runs on the device's own thread (reaper.h), never on the caller's.
    void DeferDestroy(std::function<void()> destroy);
    // The immediate context submitted its batch as work `number` (0: it could not, and nothing of it will
    // run): what was released while it held commands now waits for that work.
    void ContextBatchSubmitted(uint64_t number);
    // Destructions deferred that have not run yet: waiting for the context to submit or for work to finish.
    size_t DeferredCount();

private:
    Gpu() = default;
    // The number of the latest finished work; waits until `value` has finished, a moment at most.
    uint64_t WaitForWork(uint64_t value);
    // Waits until the work numbered `number` has finished.
    void FinishUpTo(uint64_t number);

    std::mutex queueMutex_;
    std::mutex poolMutex_;
    VkCommandPool oneOffPool_ = VK_NULL_HANDLE;
    // Each submission, one-off or the context's batch, signals the next value (timeline semaphore), in the
    // order the queue receives them.
    VkSemaphore workDone_ = VK_NULL_HANDLE;
    uint64_t workNumbered_ = 0; // under queueMutex_
    std::atomic<uint64_t> workSubmitted_{0};
    std::atomic<uint64_t> workFinished_{0}; // as last seen
    // The numbers of the one-off work not yet seen to finish, and the submissions under way.
    std::mutex oneOffMutex_;
    std::condition_variable oneOffDone_;
    std::deque<uint64_t> oneOffsInFlight_; // under oneOffMutex_
    size_t oneOffsReserved_ = 0;           // under oneOffMutex_
    // Waits until one more one-off submission may be under way, and counts it.
    void ReserveOneOff();
    // The reserved submission was made as work `number` (0: it was not).
    void OneOffSubmitted(uint64_t number);
    std::mutex deferredMutex_;
    std::vector<Destruction> afterContext_; // deferred while the context held commands
    // Made before the reaper and destroyed after it: the destructions it runs give ranges back.
    std::unique_ptr<ImageMemoryPool> imageMemory_;
    std::mutex holdMutex_;
    VkEvent hold_ = VK_NULL_HANDLE; // under holdMutex_: set while no work waits for it
    std::unique_ptr<Reaper> reaper_;
};

// The first memory type that `typeBits` allows and that has every property of `flags`; -1 when none does.
int FirstMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits,
                    VkMemoryPropertyFlags flags);

// A barrier that orders everything before it against everything after it; the layer keeps every image in the
// GENERAL layout, so this is all the synchronisation its command stream needs.
void FullBarrier(VkCommandBuffer commands);

// Takes a new image's `range` from UNDEFINED to the GENERAL layout it keeps, after the work of `sourceStage`
// that wrote it with `sourceAccess` (none for an image nobody wrote).
void EnterGeneralLayout(VkCommandBuffer commands, VkImage image, const VkImageSubresourceRange& range,
                        VkPipelineStageFlags sourceStage, VkAccessFlags sourceAccess);

} // namespace kest::d3d11
