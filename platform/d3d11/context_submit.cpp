// Submission: the one command buffer is submitted and waited for, then begun again; what was released while
// the batch might use it goes to the device's reaper.
#include "context.h"

#include "device.h"

namespace kest::d3d11 {

VkCommandBuffer Context::CommandsOutsideRendering(std::initializer_list<Texture*> touched) {
    EndRendering();
    for (Texture* texture : touched) {
        RecordPendingClears(texture);
    }
    FullBarrier(commands_);
    hasCommands_ = true;
    return commands_;
}

bool Context::Submit() {
    EndRendering();
    SettlePendingClears(true);
    bool ok = true;
    if (hasCommands_) {
        // Make the batch's writes visible to the host, for readback and staging maps.
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
                             &barrier, 0, nullptr, 0, nullptr);
    }
    vkEndCommandBuffer(commands_);
    if (hasCommands_) {
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands_;
        ok = gpu_.Submit(submit, fence_) == VK_SUCCESS;
        if (ok) {
            ok = vkWaitForFences(gpu_.device, 1, &fence_, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
            vkResetFences(gpu_.device, 1, &fence_);
        }
    } else {
        // The batch's fence would have covered the one-off work queued before it (first contents), which a
        // readback or a shared texture's hand-over after this must see.
        gpu_.FinishOneOffs();
    }
    gpu_.batchSerial.fetch_add(1);
    gpu_.ContextBatchDone(); // clears hasCommands_
    for (auto& upload : uploads_) {
        gpu_.DestroyHostBuffer(upload);
    }
    uploads_.clear();
    vkResetCommandBuffer(commands_, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands_, &begin);
    return ok;
}

void Context::Flush() {
    Submit();
    device_->PublishSharedAtFlush();
}

} // namespace kest::d3d11
