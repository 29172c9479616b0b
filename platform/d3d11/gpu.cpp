/*
 * Picks a Vulkan device able to stand behind Direct3D 11 and owns what the layer's work shares on
 * it: one graphics queue, a timeline semaphore numbering every submission, a pool for one-off
 * command buffers and a reaper that runs destructions once their work has finished. SubmitNumbered
 * gives each submission the next number under the queue lock, and WaitForWork raises
 * workFinished_, which FinishUpTo, ReserveOneOff and OneOffsInFlight read. DeferDestroy tags each
 * destruction with the last submitted number; while the context has unsubmitted commands,
 * destructions wait in afterContext_ until ContextBatchSubmitted gives them that batch's number.
 */
#include "gpu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kest_platform/setting_overrides.h"
#include "vulkan_instance.h"

namespace kest::d3d11 {
namespace {

// Asks twice, once for the count and once for the list, as Vulkan enumeration calls require.
bool HasDeviceExtension(VkPhysicalDevice physical, const char* name) {
    uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, extensions.data());
    for (const auto& extension : extensions) {
        if (std::strcmp(extension.extensionName, name) == 0) {
            return true;
        }
    }
    return false;
}

// KEST_D3D11_HOST_IMPORT=0 keeps a device from importing host memory, so the copying way of shared textures
// can be run on a device that could.
bool HostImportWanted() {
    // An unset setting has no value, which differs from "0", so importing stays on unless turned
    // off.
    return kest::platform::ReadSetting("KEST_D3D11_HOST_IMPORT") != "0";
}

// Host pointers and sizes given to ImportHostMemory must be multiples of the alignment read here.
VkDeviceSize HostImportAlignment(VkPhysicalDevice physical) {
    VkPhysicalDeviceExternalMemoryHostPropertiesEXT host{
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_EXTERNAL_MEMORY_HOST_PROPERTIES_EXT};
    VkPhysicalDeviceProperties2 properties{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    properties.pNext = &host;
    vkGetPhysicalDeviceProperties2(physical, &properties);
    return host.minImportedHostPointerAlignment;
}

// Raises `value` to `to` unless it is already higher: numbers of work only ever grow.
void RaiseTo(std::atomic<uint64_t>& value, uint64_t to) {
    uint64_t known = value.load();
    // A failed exchange reloads known; the loop ends once this or another thread has stored a
    // value at least as high, so the number never goes down.
    while (known < to && !value.compare_exchange_weak(known, to)) {
    }
}

} // namespace

// Tries each physical device in enumeration order and returns the first that meets every
// requirement and on which the device, pool and semaphore are made; nullptr when the instance is
// missing or no device qualifies.
std::unique_ptr<Gpu> Gpu::Create() {
    const VulkanInstance& vk = GetVulkanInstance();
    if (vk.instance == VK_NULL_HANDLE) {
        return nullptr;
    }
    uint32_t count = 0;
    vkEnumeratePhysicalDevices(vk.instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physicals(count);
    vkEnumeratePhysicalDevices(vk.instance, &count, physicals.data());

    for (VkPhysicalDevice physical : physicals) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(physical, &properties);
        // Vulkan 1.3, push descriptors and robustness2 are required; a device lacking any is
        // skipped.
        if (properties.apiVersion < VK_API_VERSION_1_3 ||
            !HasDeviceExtension(physical, VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME) ||
            !HasDeviceExtension(physical, VK_EXT_ROBUSTNESS_2_EXTENSION_NAME)) {
            continue;
        }
        VkPhysicalDeviceRobustness2FeaturesEXT robustness2{
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
        VkPhysicalDeviceVulkan13Features features13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
        features13.pNext = &robustness2;
        VkPhysicalDeviceFeatures2 features{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
        features.pNext = &features13;
        vkGetPhysicalDeviceFeatures2(physical, &features);
        VkPhysicalDeviceVulkan12Features supported12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
        VkPhysicalDeviceFeatures2 query12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
        query12.pNext = &supported12;
        vkGetPhysicalDeviceFeatures2(physical, &query12);
        // Dynamic rendering, null descriptors, both levels of robust buffer access and timeline
        // semaphores are all needed, the last because every submission is numbered on one.
        if (!features13.dynamicRendering || !robustness2.nullDescriptor || !robustness2.robustBufferAccess2 ||
            !features.features.robustBufferAccess || !supported12.timelineSemaphore) {
            continue;
        }

        uint32_t familyCount = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, nullptr);
        std::vector<VkQueueFamilyProperties> families(familyCount);
        vkGetPhysicalDeviceQueueFamilyProperties(physical, &familyCount, families.data());
        // The first family with graphics is used; UINT32_MAX marks none found.
        uint32_t family = UINT32_MAX;
        for (uint32_t i = 0; i < familyCount; ++i) {
            if ((families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
                family = i;
                break;
            }
        }
        if (family == UINT32_MAX) {
            continue;
        }

        // Only what Direct3D's behaviour needs: out-of-range and unbound reads give zero, depth clamping
        // for depth clip off, and the samplers' features.
        VkPhysicalDeviceFeatures enabled{};
        enabled.robustBufferAccess = VK_TRUE;
        // Optional features are enabled just where the device reports them, so creation does not
        // fail for their lack.
        enabled.depthClamp = features.features.depthClamp;
        enabled.samplerAnisotropy = features.features.samplerAnisotropy;
        enabled.textureCompressionBC = features.features.textureCompressionBC;
        enabled.fillModeNonSolid = features.features.fillModeNonSolid;
        enabled.independentBlend = features.features.independentBlend;
        enabled.imageCubeArray = features.features.imageCubeArray;
        enabled.dualSrcBlend = features.features.dualSrcBlend;
        VkPhysicalDeviceRobustness2FeaturesEXT enabledRobustness2{
            VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ROBUSTNESS_2_FEATURES_EXT};
        enabledRobustness2.robustBufferAccess2 = VK_TRUE;
        enabledRobustness2.nullDescriptor = VK_TRUE;
        VkPhysicalDeviceVulkan13Features enabled13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
        enabled13.dynamicRendering = VK_TRUE;
        enabled13.pNext = &enabledRobustness2;
        VkPhysicalDeviceVulkan12Features enabled12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
        // The chain runs 1.2 features, then 1.3, then robustness2, and hangs from the create
        // info's pNext.
        enabled12.samplerMirrorClampToEdge = supported12.samplerMirrorClampToEdge;
        enabled12.timelineSemaphore = VK_TRUE;
        enabled12.pNext = &enabled13;

        std::vector<const char*> extensions{VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME,
                                            VK_EXT_ROBUSTNESS_2_EXTENSION_NAME};
        // The swapchain extension is asked for only when the instance can make Xlib surfaces and
        // the device offers it.
        if (vk.xlibSurface && HasDeviceExtension(physical, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) {
            extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
        }
        const bool importHost =
            HostImportWanted() && HasDeviceExtension(physical, VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
        if (importHost) {
            extensions.push_back(VK_EXT_EXTERNAL_MEMORY_HOST_EXTENSION_NAME);
        }

        const float priority = 1.0f;
        VkDeviceQueueCreateInfo queueInfo{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
        queueInfo.queueFamilyIndex = family;
        queueInfo.queueCount = 1;
        queueInfo.pQueuePriorities = &priority;
        VkDeviceCreateInfo info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
        info.pNext = &enabled12;
        info.queueCreateInfoCount = 1;
        info.pQueueCreateInfos = &queueInfo;
        info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
        info.ppEnabledExtensionNames = extensions.data();
        info.pEnabledFeatures = &enabled;

        // A Gpu dropped here by continue or return goes through ~Gpu, which does nothing while
        // device is VK_NULL_HANDLE.
        std::unique_ptr<Gpu> gpu(new Gpu());
        gpu->instance = vk.instance;
        gpu->physical = physical;
        gpu->queueFamily = family;
        gpu->properties = properties;
        if (vkCreateDevice(physical, &info, nullptr, &gpu->device) != VK_SUCCESS) {
            continue;
        }
        vkGetDeviceQueue(gpu->device, family, 0, &gpu->queue);
        vkGetPhysicalDeviceMemoryProperties(physical, &gpu->memoryProperties);
        VkFormatProperties d24;
        vkGetPhysicalDeviceFormatProperties(physical, VK_FORMAT_D24_UNORM_S8_UINT, &d24);
        // Records whether D24_UNORM_S8_UINT can be a depth-stencil attachment with optimal tiling.
        gpu->hasD24S8 = (d24.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0;
        gpu->cmdPushDescriptorSet = reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(
            vkGetDeviceProcAddr(gpu->device, "vkCmdPushDescriptorSetKHR"));
        if (importHost) {
            gpu->getMemoryHostPointerProperties = reinterpret_cast<PFN_vkGetMemoryHostPointerPropertiesEXT>(
                vkGetDeviceProcAddr(gpu->device, "vkGetMemoryHostPointerPropertiesEXT"));
            // A zero here makes ImportHostMemory refuse every pointer.
            gpu->hostImportAlignment =
                gpu->getMemoryHostPointerProperties != nullptr ? HostImportAlignment(physical) : 0;
        }

        VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
        // RESET lets each buffer be freed on its own; TRANSIENT marks them short-lived, as
        // one-offs are.
        poolInfo.flags =
            VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT | VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
        poolInfo.queueFamilyIndex = family;
        if (vkCreateCommandPool(gpu->device, &poolInfo, nullptr, &gpu->oneOffPool_) != VK_SUCCESS) {
            return nullptr;
        }
        VkSemaphoreTypeCreateInfo timeline{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
        // Timeline semaphore: its counter is the number of the last submission that finished.
        timeline.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
        VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        semaphoreInfo.pNext = &timeline;
        if (vkCreateSemaphore(gpu->device, &semaphoreInfo, nullptr, &gpu->workDone_) != VK_SUCCESS) {
            return nullptr;
        }
        // The reaper's callbacks hold a raw pointer; ~Gpu destroys the reaper before the image
        // pool and semaphore they use.
        Gpu* made = gpu.get();
        gpu->imageMemory_ = std::make_unique<ImageMemoryPool>(gpu->device, gpu->memoryProperties);
        gpu->reaper_ = std::make_unique<Reaper>(
            [made](uint64_t value) { return made->WaitForWork(value); },
            [made] { return made->imageMemory_->Tidy(std::chrono::steady_clock::now()); });
        return gpu;
    }
    return nullptr;
}

Gpu::~Gpu() {
    // A Gpu whose device was never made owns nothing else.
    if (device == VK_NULL_HANDLE) {
        return;
    }
    // Waiting for idle first means every submission has finished, so every deferred destruction
    // below may run.
    vkDeviceWaitIdle(device);
    reaper_.reset(); // runs what it was given
    // The device is idle, so these run without waiting for a batch number.
    for (auto& destruction : afterContext_) {
        destruction.destroy();
    }
    afterContext_.clear();
    imageMemory_.reset(); // every image is gone by now
    if (hold_ != VK_NULL_HANDLE) {
        vkDestroyEvent(device, hold_, nullptr);
    }
    if (workDone_ != VK_NULL_HANDLE) {
        vkDestroySemaphore(device, workDone_, nullptr);
    }
    if (oneOffPool_ != VK_NULL_HANDLE) {
        vkDestroyCommandPool(device, oneOffPool_, nullptr);
    }
    vkDestroyDevice(device, nullptr);
}

// Finds the lowest memory type that typeBits allows and that has all of flags: typeBits 0b0110
// with types 1 and 2 both matching gives 1. Returns -1 when no type matches.
int FirstMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits,
                    VkMemoryPropertyFlags flags) {
    for (uint32_t i = 0; i < properties.memoryTypeCount; ++i) {
        if ((typeBits & (1u << i)) != 0 && (properties.memoryTypes[i].propertyFlags & flags) == flags) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

VkDeviceMemory Gpu::Allocate(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags flags) {
    // Only the first fitting type is tried; if its allocation fails, VK_NULL_HANDLE is returned
    // without trying others.
    const int type = FirstMemoryType(memoryProperties, requirements.memoryTypeBits, flags);
    if (type < 0) {
        return VK_NULL_HANDLE;
    }
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = static_cast<uint32_t>(type);
    VkDeviceMemory memory = VK_NULL_HANDLE;
    return vkAllocateMemory(device, &info, nullptr, &memory) == VK_SUCCESS ? memory : VK_NULL_HANDLE;
}

VkDeviceMemory Gpu::ImportHostMemory(void* pointer, VkDeviceSize size, uint32_t typeBits) {
    // Both the pointer and the size must be nonzero multiples of the alignment: with 4096, a size
    // of 8192 at a 4096-aligned address passes and a size of 6000 does not.
    if (hostImportAlignment == 0 || reinterpret_cast<uintptr_t>(pointer) % hostImportAlignment != 0 ||
        size == 0 || size % hostImportAlignment != 0) {
        return VK_NULL_HANDLE;
    }
    VkMemoryHostPointerPropertiesEXT pointerProperties{VK_STRUCTURE_TYPE_MEMORY_HOST_POINTER_PROPERTIES_EXT};
    if (getMemoryHostPointerProperties(device, VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT,
                                       pointer, &pointerProperties) != VK_SUCCESS) {
        return VK_NULL_HANDLE;
    }
    // Keeps only types that both the resource and the host pointer allow.
    const uint32_t types = typeBits & pointerProperties.memoryTypeBits;
    // The loop returns at the first allowed type, whatever vkAllocateMemory answers.
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount; ++i) {
        if ((types & (1u << i)) == 0) {
            continue;
        }
        VkImportMemoryHostPointerInfoEXT import{VK_STRUCTURE_TYPE_IMPORT_MEMORY_HOST_POINTER_INFO_EXT};
        import.handleType = VK_EXTERNAL_MEMORY_HANDLE_TYPE_HOST_ALLOCATION_BIT_EXT;
        import.pHostPointer = pointer;
        VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        info.pNext = &import;
        info.allocationSize = size;
        info.memoryTypeIndex = i;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        return vkAllocateMemory(device, &info, nullptr, &memory) == VK_SUCCESS ? memory : VK_NULL_HANDLE;
    }
    return VK_NULL_HANDLE;
}

bool Gpu::CreateHostBuffer(VkDeviceSize size, VkBufferUsageFlags usage, HostBuffer& out) {
    out = HostBuffer{};
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    // Vulkan buffers need a nonzero size, so a 0-byte request gets a 4-byte buffer while out.size
    // stays 0.
    info.size = size == 0 ? 4 : size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(device, &info, nullptr, &out.buffer) != VK_SUCCESS) {
        out.buffer = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device, out.buffer, &requirements);
    out.memory =
        Allocate(requirements, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    void* mapped = nullptr;
    // Any failure after the buffer exists frees what was made and leaves out empty.
    if (out.memory == VK_NULL_HANDLE || vkBindBufferMemory(device, out.buffer, out.memory, 0) != VK_SUCCESS ||
        vkMapMemory(device, out.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
        DestroyHostBuffer(out);
        return false;
    }
    out.data = static_cast<uint8_t*>(mapped);
    out.size = size;
    return true;
}

void Gpu::DestroyHostBuffer(HostBuffer& buffer) {
    if (buffer.buffer != VK_NULL_HANDLE) {
        vkDestroyBuffer(device, buffer.buffer, nullptr);
    }
    if (buffer.memory != VK_NULL_HANDLE) {
        vkFreeMemory(device, buffer.memory, nullptr);
    }
    // Reset so that calling this again on the same buffer does nothing.
    buffer = HostBuffer{};
}

// Blocks until a place among kOneOffsInFlight is free. Places are taken by one-offs submitted and
// not yet finished, plus those reserved and not yet submitted.
void Gpu::ReserveOneOff() {
    std::unique_lock lock(oneOffMutex_);
    for (;;) {
        const uint64_t finished = workFinished_.load();
        // Numbers are kept in ascending order, so the finished ones are all at the front.
        while (!oneOffsInFlight_.empty() && oneOffsInFlight_.front() <= finished) {
            oneOffsInFlight_.pop_front();
        }
        if (oneOffsInFlight_.size() + oneOffsReserved_ < kOneOffsInFlight) {
            ++oneOffsReserved_;
            return;
        }
        if (oneOffsInFlight_.empty()) {
            oneOffDone_.wait(lock); // every place is a submission under way on another thread
            continue;
        }
        // The lock is dropped while waiting so that other threads can reserve, submit or trim
        // meanwhile.
        const uint64_t oldest = oneOffsInFlight_.front();
        lock.unlock();
        WaitForWork(oldest); // a moment at most, then looks again
        lock.lock();
    }
}

// Returns a reservation. A nonzero number moves it into the in-flight list; zero (a failed or
// skipped submission) just frees the place.
void Gpu::OneOffSubmitted(uint64_t number) {
    {
        std::lock_guard lock(oneOffMutex_);
        --oneOffsReserved_;
        if (number != 0) {
            // Numbered under the queue lock, possibly after another thread's later reservation: kept in
            // order.
            oneOffsInFlight_.insert(
                std::upper_bound(oneOffsInFlight_.begin(), oneOffsInFlight_.end(), number), number);
        }
    }
    // Wakes ReserveOneOff callers that found no submission to wait for.
    oneOffDone_.notify_all();
}

size_t Gpu::OneOffsInFlight() {
    std::lock_guard lock(oneOffMutex_);
    const uint64_t finished = workFinished_.load();
    while (!oneOffsInFlight_.empty() && oneOffsInFlight_.front() <= finished) {
        oneOffsInFlight_.pop_front();
    }
    return oneOffsInFlight_.size();
}

// Records one command buffer with record and submits it numbered. Freeing it and running
// afterwards go to the reaper for when that number finishes. If allocation or submission fails,
// afterwards runs at once and false is returned.
bool Gpu::SubmitOneOff(std::function<void()> afterwards, const std::function<void(VkCommandBuffer)>& record) {
    ReserveOneOff();
    VkCommandBuffer commands = VK_NULL_HANDLE;
    {
        // The pool is shared by all threads, and Vulkan requires access to a pool and its buffers
        // to be externally synchronised, so allocating and recording happen under poolMutex_.
        std::lock_guard lock(poolMutex_);
        VkCommandBufferAllocateInfo allocInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        allocInfo.commandPool = oneOffPool_;
        allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        allocInfo.commandBufferCount = 1;
        if (vkAllocateCommandBuffers(device, &allocInfo, &commands) != VK_SUCCESS) {
            OneOffSubmitted(0);
            if (afterwards) {
                afterwards();
            }
            return false;
        }
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(commands, &begin);
        record(commands);
        vkEndCommandBuffer(commands);
    }
    auto free = [this, commands, afterwards = std::move(afterwards)] {
        {
            std::lock_guard lock(poolMutex_);
            vkFreeCommandBuffers(device, oneOffPool_, 1, &commands);
        }
        if (afterwards) {
            afterwards();
        }
    };
    // Submitted with no fence; completion is known from the returned number.
    const uint64_t number = SubmitNumbered(commands, VK_NULL_HANDLE);
    OneOffSubmitted(number);
    if (number == 0) {
        // Not submitted, so nothing on the queue uses the buffer and it is freed now.
        free();
        return false;
    }
    reaper_->Destroy({number, std::move(free)});
    return true;
}

uint64_t Gpu::SubmitNumbered(VkCommandBuffer commands, VkFence fence) {
    VkTimelineSemaphoreSubmitInfo timeline{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
    timeline.signalSemaphoreValueCount = 1;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.pNext = &timeline;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &workDone_;
    // Numbered in the order the queue receives them, so that a number finished means all before it are.
    std::lock_guard lock(queueMutex_);
    // The number is taken and the submit made under one lock, so numbers reach the queue in
    // increasing order, as timeline signal values must.
    const uint64_t number = workNumbered_ + 1;
    timeline.pSignalSemaphoreValues = &number;
    if (vkQueueSubmit(queue, 1, &submit, fence) != VK_SUCCESS) {
        return 0;
    }
    // Advanced only on success, so a failed submit leaves no number the semaphore would never
    // reach.
    workNumbered_ = number;
    workSubmitted_.store(number);
    return number;
}

void Gpu::FinishWork() {
    // Waits for everything submitted up to now; later submissions are not waited for.
    FinishUpTo(workSubmitted_.load());
}

void Gpu::FinishUpTo(uint64_t number) {
    // Most calls find it finished already (a render loop's hand-overs): they ask the device nothing.
    while (workFinished_.load() < number) {
        // WaitForWork waits at most a moment, so this loops until the number is reached.
        WaitForWork(number);
    }
}

void Gpu::WorkFinished(uint64_t number) {
    RaiseTo(workFinished_, number);
}

// Waits up to 100 ms for the semaphore to reach value, then reads its actual counter and records
// it as finished. On a timeout the counter may be lower than value, and at other times higher.
uint64_t Gpu::WaitForWork(uint64_t value) {
    VkSemaphoreWaitInfo wait{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
    wait.semaphoreCount = 1;
    wait.pSemaphores = &workDone_;
    wait.pValues = &value;
    constexpr uint64_t kMoment = 100'000'000; // nanoseconds
    const VkResult waited = vkWaitSemaphores(device, &wait, kMoment);
    uint64_t finished = 0;
    if ((waited != VK_SUCCESS && waited != VK_TIMEOUT) ||
        vkGetSemaphoreCounterValue(device, workDone_, &finished) != VK_SUCCESS) {
        finished = UINT64_MAX; // a lost device runs nothing any more
    }
    WorkFinished(finished);
    return finished;
}

// destroy runs on the reaper once the number chosen here, or a later batch number, has finished.
void Gpu::DeferDestroy(std::function<void()> destroy) {
    std::lock_guard lock(deferredMutex_);
    // Work that may use what goes was submitted before its last reference went: its number is at most this
    // one. Read under the lock: the context's batch is numbered before its flag is cleared under it, so what
    // finds the flag cleared waits for that batch too. A batch that held no commands when this object went
    // holds none that use it: its uses were all recorded before its last reference was released.
    Destruction destruction{workSubmitted_.load(), std::move(destroy)};
    // While the context holds unsubmitted commands, the destruction waits for that batch's number
    // instead of the current one.
    if (contextHasCommands.load()) {
        afterContext_.push_back(std::move(destruction));
    } else {
        reaper_->Destroy(std::move(destruction));
    }
}

// Takes the number of the context's batch: a waiting destruction tagged 7 gets 9 when batch 9 is
// submitted, and all of them move to the reaper.
void Gpu::ContextBatchSubmitted(uint64_t number) {
    std::lock_guard lock(deferredMutex_);
    contextHasCommands.store(false);
    for (auto& destruction : afterContext_) {
        destruction.after = std::max(destruction.after, number);
    }
    reaper_->Destroy(std::exchange(afterContext_, {}));
}

// Both waiting lists together: what is still to be destroyed.
size_t Gpu::DeferredCount() {
    std::lock_guard lock(deferredMutex_);
    return afterContext_.size() + reaper_->Waiting();
}

// Submits a one-off whose commands wait on a host event until ReleaseQueue sets it. Returns false
// if the event cannot be made, a hold is already in place, or the submission fails.
bool Gpu::HoldQueue() {
    std::lock_guard lock(holdMutex_);
    if (hold_ == VK_NULL_HANDLE) {
        VkEventCreateInfo info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
        if (vkCreateEvent(device, &info, nullptr, &hold_) != VK_SUCCESS) {
            hold_ = VK_NULL_HANDLE;
            return false;
        }
    } else if (vkGetEventStatus(device, hold_) != VK_EVENT_SET) {
        return false; // held already
    }
    // Unset again so that the submitted wait blocks until ReleaseQueue.
    vkResetEvent(device, hold_);
    const VkEvent event = hold_;
    return SubmitOneOff([event](VkCommandBuffer commands) {
        vkCmdWaitEvents(commands, 1, &event, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                        0, nullptr, 0, nullptr, 0, nullptr);
    });
}

void Gpu::ReleaseQueue() {
    std::lock_guard lock(holdMutex_);
    // Does nothing if no hold was ever taken.
    if (hold_ != VK_NULL_HANDLE) {
        vkSetEvent(device, hold_);
    }
}

// Orders all writes of earlier commands before all reads and writes of later ones, across every
// stage.
void FullBarrier(VkCommandBuffer commands) {
    VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                         1, &barrier, 0, nullptr, 0, nullptr);
}

// Moves the range to GENERAL from UNDEFINED, a transition that does not keep the contents;
// sourceStage and sourceAccess name the earlier work that must finish first.
void EnterGeneralLayout(VkCommandBuffer commands, VkImage image, const VkImageSubresourceRange& range,
                        VkPipelineStageFlags sourceStage, VkAccessFlags sourceAccess) {
    VkImageMemoryBarrier barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    barrier.srcAccessMask = sourceAccess;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = range;
    vkCmdPipelineBarrier(commands, sourceStage, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr,
                         1, &barrier);
}

} // namespace kest::d3d11
