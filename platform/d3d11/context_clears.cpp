// Clears. A clear of a view covers whole subresources, so it is not recorded at once but held until the next
// command that uses them: a later clear of the same subresources replaces it, and a pass whose render area
// and attachment view cover exactly one subresource loads it as the pass's clear, which the rasteriser's
// threads do tile by tile, where a transfer clear fills the image on the queue's one thread. Every other use
// (a draw sampling the texture, a pass over part of it, a copy, an upload, a read-back, a present) records it
// first as a transfer clear, so each command sees the texture as Direct3D would.
//
// A named shared texture and a texture this device opened by its name are one memory where the device imports
// it: what is held for either is held for both, so every look-up of the clears a command must see asks for
// the memory, not the texture, and only a clear of the attachment's own texture becomes a pass's load.
#include "context.h"

#include <algorithm>
#include <cstring>

#include "device.h"
#include "shared_memory.h"
#include "shared_surface.h"

namespace kest::d3d11 {
namespace {

bool Overlap(const VkImageSubresourceRange& a, const VkImageSubresourceRange& b) {
    return a.baseMipLevel == b.baseMipLevel && (a.aspectMask & b.aspectMask) != 0 &&
           a.baseArrayLayer < b.baseArrayLayer + b.layerCount &&
           b.baseArrayLayer < a.baseArrayLayer + a.layerCount;
}

bool SameSubresources(const VkImageSubresourceRange& a, const VkImageSubresourceRange& b) {
    return a.baseMipLevel == b.baseMipLevel && a.baseArrayLayer == b.baseArrayLayer &&
           a.layerCount == b.layerCount;
}

// One texture, or two over the same shared memory (whether or not this device imports it: where it copies,
// treating them alike only records a clear sooner).
bool SameMemory(const Texture* a, const Texture* b) {
    if (a == b) {
        return true;
    }
    const SharedSurface* x = a->Surface();
    const SharedSurface* y = b->Surface();
    return x != nullptr && y != nullptr && x->Memory() != nullptr && y->Memory() != nullptr &&
           x->Memory()->SameObject(*y->Memory());
}

} // namespace

void Context::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
    auto* rtv = static_cast<RenderTargetView*>(view);
    if (rtv == nullptr || color == nullptr) {
        return;
    }
    NoteWrite(rtv->GetTexture());
    PendingClear clear{PrivateRef<Texture>(rtv->GetTexture()), rtv->Range(), {}};
    std::memcpy(clear.value.color.float32, color, sizeof(clear.value.color.float32));
    AddPendingClear(std::move(clear));
}

void Context::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth, UINT8 stencil) {
    auto* dsv = static_cast<DepthStencilView*>(view);
    if (dsv == nullptr) {
        return;
    }
    VkImageSubresourceRange range = dsv->Range();
    range.aspectMask = 0;
    if ((flags & D3D11_CLEAR_DEPTH) != 0) {
        range.aspectMask |= VK_IMAGE_ASPECT_DEPTH_BIT;
    }
    if ((flags & D3D11_CLEAR_STENCIL) != 0 && dsv->HasStencil()) {
        range.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    if (range.aspectMask == 0) {
        return;
    }
    NoteWrite(dsv->GetTexture());
    PendingClear clear{PrivateRef<Texture>(dsv->GetTexture()), range, {}};
    clear.value.depthStencil = {std::clamp(depth, 0.0f, 1.0f), stencil};
    AddPendingClear(std::move(clear));
}

void Context::AddPendingClear(PendingClear clear) {
    Texture* texture = clear.texture.get();
    // Draws after this one into a target of the open pass must see the clear: they begin a pass of their own.
    if (rendering_ && IsMemoryBoundAsTarget(texture)) {
        EndRendering();
    }
    for (size_t i = 0; i < pendingClears_.size(); ++i) {
        PendingClear& pending = pendingClears_[i];
        if (pending.texture.get() != texture) {
            if (SameMemory(pending.texture.get(), texture)) {
                // The other texture's clear came first: it lands first.
                RecordClear(pending);
                pendingClears_.erase(pendingClears_.begin() + std::ptrdiff_t(i));
                --i;
            }
            continue;
        }
        if (SameSubresources(pending.range, clear.range)) {
            // The later clear wins where both write; a depth and a stencil clear make one clear of both.
            if ((clear.range.aspectMask & VK_IMAGE_ASPECT_COLOR_BIT) != 0) {
                pending.value = clear.value;
            } else {
                if ((clear.range.aspectMask & VK_IMAGE_ASPECT_DEPTH_BIT) != 0) {
                    pending.value.depthStencil.depth = clear.value.depthStencil.depth;
                }
                if ((clear.range.aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT) != 0) {
                    pending.value.depthStencil.stencil = clear.value.depthStencil.stencil;
                }
                pending.range.aspectMask |= clear.range.aspectMask;
            }
            return;
        }
        if (!Overlap(pending.range, clear.range)) {
            continue;
        }
        // Other layers of the same mip, partly the same: the earlier clear lands first.
        RecordClear(pending);
        pendingClears_.erase(pendingClears_.begin() + std::ptrdiff_t(i));
        --i;
    }
    pendingClears_.push_back(std::move(clear));
}

void Context::RecordClear(const PendingClear& clear) {
    VkCommandBuffer commands = CommandsOutsideRendering({});
    RecordFirstUse(clear.texture.get());
    VkImage image = clear.texture->Image();
    if ((clear.range.aspectMask & VK_IMAGE_ASPECT_COLOR_BIT) != 0) {
        vkCmdClearColorImage(commands, image, VK_IMAGE_LAYOUT_GENERAL, &clear.value.color, 1, &clear.range);
    } else {
        vkCmdClearDepthStencilImage(commands, image, VK_IMAGE_LAYOUT_GENERAL, &clear.value.depthStencil, 1,
                                    &clear.range);
    }
}

void Context::RecordPendingClears(const Texture* texture) {
    for (size_t i = 0; i < pendingClears_.size(); ++i) {
        if (SameMemory(pendingClears_[i].texture.get(), texture)) {
            RecordClear(pendingClears_[i]);
            pendingClears_.erase(pendingClears_.begin() + std::ptrdiff_t(i));
            --i;
        }
    }
}

// Before a draw: the pending clears of the memory it may sample are recorded (a view of a texture bound as a
// target samples as zero and needs none).
void Context::RecordClearsSampledByDraw() {
    for (size_t i = 0; i < pendingClears_.size();) {
        const Texture* texture = pendingClears_[i].texture.get();
        bool sampled = false;
        for (const StageBindings* stage : {&vs_, &ps_}) {
            for (const auto& view : stage->views) {
                sampled = sampled || (view && SameMemory(view->GetTexture(), texture) &&
                                      !IsBoundAsTarget(view->GetTexture()));
            }
        }
        if (sampled) {
            RecordPendingClears(texture);
            i = 0; // the list changed: look again from the start
        } else {
            ++i;
        }
    }
}

void Context::LoadAttachment(const ViewBase& view, VkExtent2D area, VkRenderingAttachmentInfo& attachment,
                             VkRenderingAttachmentInfo* stencil) {
    const Texture* texture = view.GetTexture();
    const VkImageSubresourceRange& drawn = view.Range();
    // The pass clears its render area of the view's first layer, in the view's format.
    const bool wholeSubresource = drawn.layerCount == 1 && area.width == view.Width() &&
                                  area.height == view.Height() &&
                                  view.ViewFormat() == gpu_.DeviceFormat(texture->Format().vkFormat);
    for (size_t i = 0; i < pendingClears_.size(); ++i) {
        const PendingClear& pending = pendingClears_[i];
        const bool own = pending.texture.get() == texture;
        if (own ? !Overlap(pending.range, drawn) : !SameMemory(pending.texture.get(), texture)) {
            continue;
        }
        // Another texture's clear of the same memory is recorded before the pass, never loaded as its own.
        if (own && wholeSubresource && SameSubresources(pending.range, drawn)) {
            if ((pending.range.aspectMask & (VK_IMAGE_ASPECT_COLOR_BIT | VK_IMAGE_ASPECT_DEPTH_BIT)) != 0) {
                attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
                attachment.clearValue = pending.value;
            }
            if (stencil != nullptr && (pending.range.aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT) != 0) {
                stencil->loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
                stencil->clearValue = pending.value;
            }
        } else {
            RecordClear(pending);
        }
        pendingClears_.erase(pendingClears_.begin() + std::ptrdiff_t(i));
        --i;
    }
}

bool Context::IsMemoryBoundAsTarget(const Texture* texture) const {
    for (const auto& target : renderTargets_) {
        if (target && SameMemory(target->GetTexture(), texture)) {
            return true;
        }
    }
    return depthStencil_ && SameMemory(depthStencil_->GetTexture(), texture);
}

// Before a submission. Another device may read a shared texture once the batch has run: its clears are
// recorded. A clear of a texture that no one else holds any more can never be seen: it is dropped. The rest
// stay pending, since nothing outside this context can see them before the next command that uses them here.
void Context::SettlePendingClears(bool keepPrivate) {
    for (size_t i = 0; i < pendingClears_.size(); ++i) {
        const Texture* texture = pendingClears_[i].texture.get();
        if (texture->Surface() != nullptr) {
            RecordClear(pendingClears_[i]);
        } else if (keepPrivate && texture->TotalRefs() > 1) {
            continue;
        }
        pendingClears_.erase(pendingClears_.begin() + std::ptrdiff_t(i));
        --i;
    }
}

} // namespace kest::d3d11
