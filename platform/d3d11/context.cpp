// The context's life: its command pool, its two batches' buffers and fences, and the identity it borrows from
// its device.
#include "context.h"

#include "device.h"

namespace kest::d3d11 {

// gpu_ is declared before hasCommands_, so it is set first and hasCommands_ can bind to the Gpu's
// flag.
Context::Context(Device* device)
    : device_(device), gpu_(device->GetGpu()), hasCommands_(gpu_.contextHasCommands) {}

// Bound references are dropped, pending clears recorded, then Submit waits for everything, so the
// fences and pool are destroyed only after no batch still runs.
Context::~Context() {
    ClearState();
    SettlePendingClears(false);
    Submit();
    for (Batch& batch : batches_) {
        // Initialise may have stopped partway, leaving some handles null.
        if (batch.fence != VK_NULL_HANDLE) {
            vkDestroyFence(gpu_.device, batch.fence, nullptr);
        }
    }
    if (pool_ != VK_NULL_HANDLE) {
        vkDestroyCommandPool(gpu_.device, pool_, nullptr);
    }
}

bool Context::Initialise() {
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets each batch's command buffer be reset on its own when reused.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = gpu_.queueFamily;
    if (vkCreateCommandPool(gpu_.device, &poolInfo, nullptr, &pool_) != VK_SUCCESS) {
        return false;
    }
    VkCommandBufferAllocateInfo allocInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocInfo.commandPool = pool_;
    allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocInfo.commandBufferCount = 1;
    // Fences start unsignalled.
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    for (Batch& batch : batches_) {
        if (vkAllocateCommandBuffers(gpu_.device, &allocInfo, &batch.commands) != VK_SUCCESS ||
            vkCreateFence(gpu_.device, &fenceInfo, nullptr, &batch.fence) != VK_SUCCESS) {
            return false;
        }
    }
    // Leaves batch recording_ (0 at start) open for recording.
    commands_ = batches_[recording_].commands;
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    return vkBeginCommandBuffer(commands_, &begin) == VK_SUCCESS;
}

// ---- IUnknown ----

ULONG Context::AddRef() {
    // The context has no count of its own; references go to the device.
    return device_->AddRef();
}
ULONG Context::Release() {
    return device_->Release();
}

void Context::GetDevice(ID3D11Device** device) {
    if (device != nullptr) {
        // The caller receives its own reference.
        device_->AddRef();
        *device = device_;
    }
}

D3D11_DEVICE_CONTEXT_TYPE Context::GetType() {
    return D3D11_DEVICE_CONTEXT_IMMEDIATE;
}

} // namespace kest::d3d11
