// Submission. The context records into one of two batches: Flush submits it and goes on in the other without
// waiting (waiting first only for a batch still running there), Submit also waits until all has run. What was
// released while a batch might use it waits on the device's reaper for that batch's number of work.
#include "context.h"

#include <algorithm>
#include <utility>

#include "device.h"

namespace kest::d3d11 {

VkCommandBuffer Context::CommandsOutsideRendering(std::initializer_list<Texture*> touched) {
    EndRendering();
    for (Texture* texture : touched) {
        RecordFirstUse(texture);
        RecordPendingClears(texture);
    }
    FullBarrier(commands_);
    hasCommands_ = true;
    return commands_;
}

bool Context::Submit() {
    return SubmitBatch(true);
}

void Context::Flush() {
    // Another process sees what this device writes into memory they share only through a device of its own,
    // which no queue orders after this one: a batch that writes a texture living in host memory is waited
    // for (its fence covers the work the queue took before it). Nothing else is: no one-off work writes
    // memory another process reads (an image over shared memory takes its first layout in this stream), so
    // what other threads queue while this one publishes is not waited for here.
    SubmitBatch(writesHostMemory_);
    device_->PublishSharedAtFlush();
}

void Context::FlushAndWait() {
    SubmitBatch(true);
    device_->PublishSharedAtFlush();
}

bool Context::SubmitBatch(bool wait) {
    if (commands_ == VK_NULL_HANDLE) {
        return false; // never initialised
    }
    EndRendering();
    SettlePendingClears(true);
    Batch& batch = batches_[recording_];
    Batch& other = batches_[1 - recording_];
    const bool submits = hasCommands_.load();
    if (submits) {
        // Make the batch's writes visible to the host, for readback and staging maps.
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        vkCmdPipelineBarrier(commands_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
                             &barrier, 0, nullptr, 0, nullptr);
    }
    vkEndCommandBuffer(commands_);
    batch.work = submits ? gpu_.SubmitNumbered(commands_, batch.fence) : 0;
    bool ok = !submits || batch.work != 0;
    batch.serial = gpu_.batchSerial.fetch_add(1);
    batch.uploads = std::exchange(uploads_, {});
    writesHostMemory_ = false;
    gpu_.ContextBatchSubmitted(batch.work); // clears hasCommands_

    if (wait) {
        if (batch.work == 0) {
            // The batch's fence would have covered the one-off work queued before it (first contents), which
            // a readback or a shared texture's hand-over after this must see.
            gpu_.FinishWork();
        }
        ok = Finish(other) && ok;
        ok = Finish(batch) && ok;
        gpu_.batchesFinished.store(batch.serial);
        BeginRecording(batch);
        return ok;
    }
    if (batch.work == 0) {
        Finish(batch); // nothing of it runs
        BeginRecording(batch);
        return ok;
    }
    // Two Flushes with no wait between: the one before must have run before its buffer records again.
    ok = Finish(other) && ok;
    gpu_.batchesFinished.store(std::max(gpu_.batchesFinished.load(), other.serial));
    recording_ = 1 - recording_;
    BeginRecording(other);
    return ok;
}

bool Context::Finish(Batch& batch) {
    bool ok = true;
    if (batch.work != 0) {
        ok = vkWaitForFences(gpu_.device, 1, &batch.fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
        if (ok) {
            gpu_.WorkFinished(batch.work);
        }
        vkResetFences(gpu_.device, 1, &batch.fence);
        batch.work = 0;
    }
    for (auto& upload : batch.uploads) {
        gpu_.DestroyHostBuffer(upload);
    }
    batch.uploads.clear();
    return ok;
}

void Context::NoteWrite(Texture* texture) {
    // Made first (a shared texture's image may not be yet), so that where it lives is known and a naming
    // on another thread counts this write as one made after it.
    texture->Image();
    // A write lands on the newest contents the texture's name published, not on an older image.
    texture->RefreshFromShared(*this);
    texture->MarkWritten();
    writesHostMemory_ = writesHostMemory_ || texture->InHostMemory();
}

void Context::RecordFirstUse(Texture* texture) {
    if (texture->IsStaging()) {
        return;
    }
    const VkImage image = texture->Image();
    const Texture::FirstUse use = texture->TakeFirstUse();
    if (use == Texture::FirstUse::Nothing) {
        return;
    }
    EndRendering();
    const VkImageSubresourceRange range{AspectsOf(texture->Format()), 0, VK_REMAINING_MIP_LEVELS, 0,
                                        VK_REMAINING_ARRAY_LAYERS};
    if (use == Texture::FirstUse::Layout) {
        // Over host memory, which another process may have written (an opened texture's, or a named one's
        // after its opener wrote it).
        EnterGeneralLayout(commands_, image, range, VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_WRITE_BIT);
    } else {
        // Device memory, which may be a range another image wrote: new contents are zero, as Direct3D's are
        // in practice.
        EnterGeneralLayout(commands_, image, range, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, 0);
        if (texture->Format().depth) {
            const VkClearDepthStencilValue zero{0.0f, 0};
            vkCmdClearDepthStencilImage(commands_, image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
        } else {
            const VkClearColorValue zero{};
            vkCmdClearColorImage(commands_, image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
        }
    }
    FullBarrier(commands_);
    hasCommands_ = true;
}

void Context::RecordFirstUsesOfDraw() {
    bool any = false;
    const auto awaits = [&any](const ViewBase* view) {
        any = any || (view != nullptr && view->GetTexture()->AwaitsFirstUse());
    };
    for (const auto& target : renderTargets_) {
        awaits(target.get());
    }
    awaits(depthStencil_.get());
    for (const StageBindings* stage : {&vs_, &ps_}) {
        for (const auto& view : stage->views) {
            awaits(view.get());
        }
    }
    if (!any) {
        return;
    }
    // Recorded outside any pass: the one open ends, and the draw begins another.
    for (const auto& target : renderTargets_) {
        if (target) {
            RecordFirstUse(target->GetTexture());
        }
    }
    if (depthStencil_) {
        RecordFirstUse(depthStencil_->GetTexture());
    }
    for (const StageBindings* stage : {&vs_, &ps_}) {
        for (const auto& view : stage->views) {
            if (view) {
                RecordFirstUse(view->GetTexture());
            }
        }
    }
}

void Context::BeginRecording(Batch& batch) {
    commands_ = batch.commands;
    vkResetCommandBuffer(commands_, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands_, &begin);
}

} // namespace kest::d3d11
