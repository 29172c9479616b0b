// The memory of a device's images, carved out of large blocks and reused. A driver that serves each
// allocation from the C library (lavapipe asks it for one page-aligned block per allocation) leaves a hole
// the size of an image behind each released one that a later aligned allocation cannot fill, so a process
// that makes and releases textures for ever would grow for ever; blocks larger than the library's largest
// threshold for serving from its own mapping are mapped and unmapped whole, and leave none.
//
// Threads: Allocate runs on any thread that creates a texture; Release and Tidy run on the device's reaper
// thread only, once the work that may use the range has finished. Every member is under one lock; memory is
// allocated under it (rarely: a new block) and freed outside it.
#pragma once

#include <vulkan/vulkan.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace kest::d3d11 {

struct ImageMemoryBlock;

// The part of a block an image is bound to; empty (no memory) when nothing could be given.
struct ImageMemoryRange {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    ImageMemoryBlock* block = nullptr;
};

class ImageMemoryPool {
public:
    using Clock = std::chrono::steady_clock;
    // An empty block is kept this long for the next images (a client that reconnects, the next client's
    // textures) before it goes back to the system.
    static constexpr Clock::duration kSpareLife = std::chrono::seconds(5);

    ImageMemoryPool(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties);
    // Frees every block: the device is idle and no image is bound to them any more.
    ~ImageMemoryPool();
    ImageMemoryPool(const ImageMemoryPool&) = delete;
    ImageMemoryPool& operator=(const ImageMemoryPool&) = delete;

    // A range for an image with `requirements`, of the first memory type it allows that is device-local, else
    // of the first it allows; from a block with room, or from a new one. Empty when the device has no memory
    // left.
    ImageMemoryRange Allocate(const VkMemoryRequirements& requirements);
    // The range is free for the next image. The second empty block of a memory type, and a block made for one
    // image alone, go back to the system at once; the first is kept kSpareLife.
    void Release(const ImageMemoryRange& range);
    // Gives back the empty blocks kept longer than kSpareLife; the time the next one is due, or Clock's
    // largest time when none is kept.
    Clock::time_point Tidy(Clock::time_point now);
    // Bytes of device memory the blocks hold, in use or not.
    VkDeviceSize HeldBytes();

private:
    ImageMemoryRange AllocateOfType(uint32_t type, const VkMemoryRequirements& requirements);
    void FreeBlocks(std::vector<std::unique_ptr<ImageMemoryBlock>> blocks);

    const VkDevice device_;
    const VkPhysicalDeviceMemoryProperties properties_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<ImageMemoryBlock>> blocks_; // under mutex_
    VkDeviceSize heldBytes_ = 0;                            // under mutex_
};

} // namespace kest::d3d11
