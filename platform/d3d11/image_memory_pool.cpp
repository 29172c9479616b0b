#include "image_memory_pool.h"

#include <algorithm>
#include <iterator>

#include "gpu.h"

namespace kest::d3d11 {
namespace {

// Above the C library's largest threshold for serving an allocation from a mapping of its own (32 MiB on
// 64-bit glibc), so a driver that allocates from it maps and unmaps each block whole; a few client-sized eye
// textures (640x720 RGBA: 1.8 MB; 2160x1200: 10 MB) share one. Pages of it no image has written cost no
// resident memory there.
constexpr VkDeviceSize kStandardBlockBytes = VkDeviceSize(64) << 20;
constexpr VkDeviceSize kSmallestBlockBytes = VkDeviceSize(1) << 20;

VkDeviceSize AlignUp(VkDeviceSize value, VkDeviceSize alignment) {
    return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

} // namespace

struct ImageMemoryBlock {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint32_t type = 0;
    VkDeviceSize size = 0;
    bool standard = true; // false: made for one image (larger than a standard block, or on a full heap)
    // Free ranges by offset, neighbours always merged; ranges given out by offset, with their sizes.
    std::map<VkDeviceSize, VkDeviceSize> free;
    std::map<VkDeviceSize, VkDeviceSize> used;
    ImageMemoryPool::Clock::time_point emptySince{};

    // The offset of a range of `size` at `alignment` taken from the lowest free range that holds it (so the
    // pages written before are the ones written again); false when none does.
    bool Take(VkDeviceSize size, VkDeviceSize alignment, VkDeviceSize& offset) {
        for (auto range = free.begin(); range != free.end(); ++range) {
            const VkDeviceSize start = range->first;
            const VkDeviceSize end = start + range->second;
            const VkDeviceSize aligned = AlignUp(start, alignment);
            if (aligned > end || end - aligned < size) {
                continue;
            }
            free.erase(range);
            if (aligned > start) {
                free[start] = aligned - start;
            }
            if (aligned + size < end) {
                free[aligned + size] = end - aligned - size;
            }
            used[aligned] = size;
            offset = aligned;
            return true;
        }
        return false;
    }

    void Give(VkDeviceSize offset) {
        const auto taken = used.find(offset);
        if (taken == used.end()) {
            return;
        }
        VkDeviceSize start = offset;
        VkDeviceSize end = offset + taken->second;
        used.erase(taken);
        auto next = free.lower_bound(offset);
        if (next != free.end() && next->first == end) {
            end += next->second;
            next = free.erase(next);
        }
        if (next != free.begin()) {
            const auto previous = std::prev(next);
            if (previous->first + previous->second == start) {
                start = previous->first;
                free.erase(previous);
            }
        }
        free[start] = end - start;
    }

    bool Empty() const { return used.empty(); }
};

ImageMemoryPool::ImageMemoryPool(VkDevice device, const VkPhysicalDeviceMemoryProperties& properties)
    : device_(device), properties_(properties) {}

ImageMemoryPool::~ImageMemoryPool() {
    FreeBlocks(std::move(blocks_));
}

ImageMemoryRange ImageMemoryPool::Allocate(const VkMemoryRequirements& requirements) {
    // The device's first choice, then any type the image allows when that one could not serve it.
    for (const VkMemoryPropertyFlags flags :
         {VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT), VkMemoryPropertyFlags(0)}) {
        const int type = FirstMemoryType(properties_, requirements.memoryTypeBits, flags);
        if (type < 0) {
            continue;
        }
        const ImageMemoryRange range = AllocateOfType(static_cast<uint32_t>(type), requirements);
        if (range.memory != VK_NULL_HANDLE) {
            return range;
        }
    }
    return {};
}

ImageMemoryRange ImageMemoryPool::AllocateOfType(uint32_t type, const VkMemoryRequirements& requirements) {
    std::lock_guard lock(mutex_);
    VkDeviceSize offset = 0;
    for (const auto& block : blocks_) {
        if (block->type == type && block->Take(requirements.size, requirements.alignment, offset)) {
            return {block->memory, offset, block.get()};
        }
    }
    // A heap smaller than a few standard blocks gets blocks of an eighth of it.
    const VkDeviceSize heap = properties_.memoryHeaps[properties_.memoryTypes[type].heapIndex].size;
    const VkDeviceSize standard = std::max(kSmallestBlockBytes, std::min(kStandardBlockBytes, heap / 8));
    auto block = std::make_unique<ImageMemoryBlock>();
    block->type = type;
    block->standard = requirements.size <= standard;
    block->size = block->standard ? standard : requirements.size;
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = block->size;
    info.memoryTypeIndex = type;
    if (vkAllocateMemory(device_, &info, nullptr, &block->memory) != VK_SUCCESS) {
        // A nearly full heap may still hold the image alone.
        block->standard = false;
        block->size = info.allocationSize = requirements.size;
        if (vkAllocateMemory(device_, &info, nullptr, &block->memory) != VK_SUCCESS) {
            return {};
        }
    }
    block->free[0] = block->size;
    block->Take(requirements.size, requirements.alignment, offset); // offset 0 always fits
    heldBytes_ += block->size;
    blocks_.push_back(std::move(block));
    return {blocks_.back()->memory, offset, blocks_.back().get()};
}

void ImageMemoryPool::Release(const ImageMemoryRange& range) {
    if (range.block == nullptr) {
        return;
    }
    std::vector<std::unique_ptr<ImageMemoryBlock>> going;
    {
        std::lock_guard lock(mutex_);
        ImageMemoryBlock& block = *range.block;
        block.Give(range.offset);
        if (!block.Empty()) {
            return;
        }
        const bool spareKept = std::any_of(blocks_.begin(), blocks_.end(), [&](const auto& other) {
            return other.get() != &block && other->type == block.type && other->standard && other->Empty();
        });
        if (block.standard && !spareKept) {
            block.emptySince = Clock::now();
            return;
        }
        const auto it = std::find_if(blocks_.begin(), blocks_.end(),
                                     [&](const auto& held) { return held.get() == &block; });
        heldBytes_ -= block.size;
        going.push_back(std::move(*it));
        blocks_.erase(it);
    }
    FreeBlocks(std::move(going));
}

ImageMemoryPool::Clock::time_point ImageMemoryPool::Tidy(Clock::time_point now) {
    std::vector<std::unique_ptr<ImageMemoryBlock>> going;
    Clock::time_point next = Clock::time_point::max();
    {
        std::lock_guard lock(mutex_);
        for (auto it = blocks_.begin(); it != blocks_.end();) {
            if (!(*it)->Empty()) {
                ++it;
            } else if ((*it)->emptySince + kSpareLife <= now) {
                heldBytes_ -= (*it)->size;
                going.push_back(std::move(*it));
                it = blocks_.erase(it);
            } else {
                next = std::min(next, (*it)->emptySince + kSpareLife);
                ++it;
            }
        }
    }
    FreeBlocks(std::move(going));
    return next;
}

VkDeviceSize ImageMemoryPool::HeldBytes() {
    std::lock_guard lock(mutex_);
    return heldBytes_;
}

void ImageMemoryPool::FreeBlocks(std::vector<std::unique_ptr<ImageMemoryBlock>> blocks) {
    for (const auto& block : blocks) {
        vkFreeMemory(device_, block->memory, nullptr);
    }
}

} // namespace kest::d3d11
