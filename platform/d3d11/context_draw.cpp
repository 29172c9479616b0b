// Drawing: the render pass, begun by a draw and ended by anything that records outside it, loading each
// attachment's pending clear where it covers it whole; the draws with their pipeline, dynamic state and
// descriptors.
#include "context.h"
#include "context_trace.h"

#include <algorithm>
#include <vector>

#include "device.h"
#include "pipeline_cache.h"

namespace kest::d3d11 {
namespace {

// Only the five list and strip topologies map; any other sets ok to false, and PrepareDraw then
// skips the draw whatever value comes back.
VkPrimitiveTopology ToVkTopology(D3D11_PRIMITIVE_TOPOLOGY topology, bool& ok) {
    ok = true;
    switch (topology) {
    case D3D11_PRIMITIVE_TOPOLOGY_POINTLIST:
        return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case D3D11_PRIMITIVE_TOPOLOGY_LINELIST:
        return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP:
        return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    default:
        ok = false;
        return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    }
}

} // namespace

// Calling this with no pass open does nothing, so AddPendingClear and anything that records
// outside a pass can call it without checking.
void Context::EndRendering() {
    if (rendering_) {
        vkCmdEndRendering(commands_);
        rendering_ = false;
    }
}

// With a pass already open, the open pass is kept as it is. The render area is the smallest width
// and height over all bound views: with targets of 1920x1080 and 1280x720 it is 1280x720.
// LoadAttachment then finds the larger target not fully covered, so its pending clear is recorded
// as a transfer clear instead of a load.
bool Context::BeginRendering() {
    if (rendering_) {
        return true;
    }
    VkRenderingAttachmentInfo colors[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT]{};
    uint32_t colorCount = 0;
    uint32_t width = UINT32_MAX;
    uint32_t height = UINT32_MAX;
    for (uint32_t i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
        colors[i] = {VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        if (RenderTargetView* view = renderTargets_[i].get()) {
            colors[i].imageView = view->ImageView();
            colors[i].imageLayout = VK_IMAGE_LAYOUT_GENERAL;
            colors[i].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            colors[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            NoteWrite(view->GetTexture());
            // Counting up to the highest bound slot keeps slot numbers aligned with the shader's
            // outputs. With slots 0 and 2 bound, colorCount is 3, and slot 1 keeps a null
            // imageView, which dynamic rendering ignores.
            colorCount = i + 1;
            width = std::min(width, view->Width());
            height = std::min(height, view->Height());
        }
    }
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    VkRenderingAttachmentInfo stencil{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    DepthStencilView* dsv = depthStencil_.get();
    if (dsv != nullptr) {
        depth.imageView = dsv->ImageView();
        depth.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
        depth.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        depth.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        // Stencil starts as a copy of depth's settings; LoadAttachment later changes its loadOp on
        // its own when a stencil clear is pending.
        stencil = depth;
        NoteWrite(dsv->GetTexture());
        width = std::min(width, dsv->Width());
        height = std::min(height, dsv->Height());
    }
    // With no target bound there is nothing to render into, so the caller drops the draw.
    if (colorCount == 0 && dsv == nullptr) {
        return false;
    }
    // This runs while rendering_ is still false. Any clear that LoadAttachment cannot load is
    // recorded as a transfer command ahead of the barrier and the pass.
    if (!pendingClears_.empty()) {
        const VkExtent2D area{width, height};
        for (uint32_t i = 0; i < colorCount; ++i) {
            if (RenderTargetView* view = renderTargets_[i].get()) {
                LoadAttachment(*view, area, colors[i], nullptr);
            }
        }
        if (dsv != nullptr) {
            LoadAttachment(*dsv, area, depth, &stencil);
        }
    }
    // The barrier orders every transfer clear, copy or upload recorded before it ahead of the
    // pass's attachment loads.
    FullBarrier(commands_);
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, {width, height}};
    info.layerCount = 1;
    info.colorAttachmentCount = colorCount;
    info.pColorAttachments = colors;
    info.pDepthAttachment = dsv != nullptr ? &depth : nullptr;
    // The stencil attachment is given only when the view has stencil; otherwise a depth-only
    // format would be bound as a stencil attachment.
    info.pStencilAttachment = dsv != nullptr && dsv->HasStencil() ? &stencil : nullptr;
    vkCmdBeginRendering(commands_, &info);
    rendering_ = true;
    hasCommands_ = true;
    return true;
}

// This compares texture identity only. Another texture over the same shared memory does not count
// here, unlike IsMemoryBoundAsTarget.
bool Context::IsBoundAsTarget(const Texture* texture) const {
    for (const auto& target : renderTargets_) {
        if (target && target->GetTexture() == texture) {
            return true;
        }
    }
    return depthStencil_ && depthStencil_->GetTexture() == texture;
}

// Bindings at or above kPixelBindingOffset belong to the pixel stage. A binding below the texture
// base makes the unsigned subtraction wrap to a huge slot, which the bounds check turns into
// nullptr.
ShaderResourceView* Context::ViewAt(const ShaderResourceBinding& binding) {
    const bool pixel = binding.binding >= kPixelBindingOffset;
    const uint32_t slot = binding.binding - (pixel ? kPixelBindingOffset : 0) - platform::kTextureBindingBase;
    return slot < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT ? (pixel ? ps_ : vs_).views[slot].get()
                                                               : nullptr;
}

// Before a draw: a shared texture it samples shows what its name last published, taken in outside the pass.
void Context::RefreshSampledByDraw(const Pipeline& pipeline) {
    // Every binding that is neither a uniform buffer nor a sampler is taken to be a texture view.
    for (const ShaderResourceBinding& binding : pipeline.bindings) {
        if (binding.type != VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER && binding.type != VK_DESCRIPTOR_TYPE_SAMPLER) {
            if (ShaderResourceView* view = ViewAt(binding)) {
                view->GetTexture()->RefreshFromShared(*this);
            }
        }
    }
}

void Context::PushDescriptors(const Pipeline& pipeline) {
    if (pipeline.bindings.empty()) {
        return;
    }
    std::vector<VkWriteDescriptorSet> writes;
    std::vector<VkDescriptorBufferInfo> bufferInfos;
    std::vector<VkDescriptorImageInfo> imageInfos;
    // Each write keeps a pointer to the back of these vectors. Reserving one entry per binding
    // means push_back never reallocates, so those pointers stay valid until the push below.
    bufferInfos.reserve(pipeline.bindings.size());
    imageInfos.reserve(pipeline.bindings.size());
    for (const ShaderResourceBinding& binding : pipeline.bindings) {
        const bool pixel = binding.binding >= kPixelBindingOffset;
        StageBindings& stage = pixel ? ps_ : vs_;
        const uint32_t local = binding.binding - (pixel ? kPixelBindingOffset : 0);
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstBinding = binding.binding;
        write.descriptorCount = 1;
        write.descriptorType = binding.type;
        if (binding.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) {
            const uint32_t slot = local - platform::kConstantBufferBindingBase;
            Buffer* buffer = slot < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT
                                 ? stage.constantBuffers[slot].get()
                                 : nullptr;
            // An empty constant-buffer slot writes a null buffer handle rather than skipping the
            // binding, so every binding the pipeline declares gets a write.
            bufferInfos.push_back(
                {buffer != nullptr ? buffer->UseForCommands() : VK_NULL_HANDLE, 0, VK_WHOLE_SIZE});
            write.pBufferInfo = &bufferInfos.back();
        } else if (binding.type == VK_DESCRIPTOR_TYPE_SAMPLER) {
            const uint32_t slot = local - platform::kSamplerBindingBase;
            SamplerState* sampler =
                slot < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT ? stage.samplers[slot].get() : nullptr;
            // An empty sampler slot falls back to the device's default sampler, so sampling still
            // has one.
            imageInfos.push_back({sampler != nullptr ? sampler->Sampler() : device_->DefaultSampler(),
                                  VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
            write.pImageInfo = &imageInfos.back();
        } else {
            ShaderResourceView* view = ViewAt(binding);
            // An empty slot, a view of another dimension than the shader reads, or a view of a texture that
            // is bound as a target (which Direct3D would have unbound) samples as zero.
            const bool usable = view != nullptr && view->ViewType() == binding.viewType &&
                                !IsBoundAsTarget(view->GetTexture());
            imageInfos.push_back(
                {VK_NULL_HANDLE, usable ? view->ImageView() : VK_NULL_HANDLE, VK_IMAGE_LAYOUT_GENERAL});
            write.pImageInfo = &imageInfos.back();
        }
        writes.push_back(write);
    }
    // All bindings of both stages are pushed into set 0 of the pipeline's layout in one call.
    gpu_.cmdPushDescriptorSet(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0,
                              static_cast<uint32_t>(writes.size()), writes.data());
}

// The order matters. Checks come first, then the pipeline lookup. Work that records outside a pass
// (first uses, shared refreshes, sampled clears) follows, and only then is the pass begun. Dynamic
// state and bindings come last, inside the pass.
bool Context::PrepareDraw(bool indexed) {
    VertexShader* vs = vertexShader_.get();
    bool topologyOk = false;
    const VkPrimitiveTopology topology = ToVkTopology(topology_, topologyOk);
    // A draw needs a vertex shader, a known topology and a first viewport of positive size;
    // otherwise it is skipped and no pass begins.
    if (vs == nullptr || !topologyOk || viewportCount_ == 0 || viewports_[0].Width <= 0.0f ||
        viewports_[0].Height <= 0.0f) {
        return false;
    }
    // Indexed draws also need an index buffer of 16-bit or 32-bit indices; these map to Vulkan's
    // two index types below.
    if (indexed && (indexBuffer_.get() == nullptr ||
                    (indexFormat_ != DXGI_FORMAT_R16_UINT && indexFormat_ != DXGI_FORMAT_R32_UINT))) {
        return false;
    }

    // Unbound shaders and states contribute an Id of 0. Target formats are keyed up to the highest
    // bound slot, matching the colorCount BeginRendering uses.
    PipelineKey key;
    key.vertexShader = vs->Id();
    key.pixelShader = pixelShader_ ? pixelShader_->Id() : 0;
    key.inputLayout = inputLayout_ ? inputLayout_->Id() : 0;
    key.blend = blendState_ ? blendState_->Id() : 0;
    key.depthStencil = depthStencilState_ ? depthStencilState_->Id() : 0;
    key.rasterizer = rasterizerState_ ? rasterizerState_->Id() : 0;
    key.topology = topology;
    for (uint32_t i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
        if (renderTargets_[i]) {
            key.colorFormats[i] = renderTargets_[i]->ViewFormat();
            key.colorCount = i + 1;
        }
    }
    if (depthStencil_) {
        key.depthFormat = depthStencil_->ViewFormat();
        key.hasStencil = depthStencil_->HasStencil() ? 1 : 0;
    }
    PipelineInputs inputs;
    inputs.vertexShader = vs;
    inputs.pixelShader = pixelShader_.get();
    inputs.inputLayout = inputLayout_.get();
    // An unbound state uses the matching default description, so the cached pipeline is still
    // fully defined.
    inputs.blend = blendState_ ? blendState_->Desc() : DefaultBlendDesc();
    inputs.depthStencil = depthStencilState_ ? depthStencilState_->Desc() : DefaultDepthStencilDesc();
    inputs.rasterizer = rasterizerState_ ? rasterizerState_->Desc() : DefaultRasterizerDesc();
    const Pipeline& pipeline = device_->Pipelines().Get(key, inputs);
    if (!pipeline.usable) {
        return false;
    }
    // First uses are recorded only while the device reports some still awaited.
    if (gpu_.firstUsesAwaited.load() != 0) {
        RecordFirstUsesOfDraw();
    }
    // Refreshing shared textures and recording sampled clears may record outside a pass, so both
    // come before BeginRendering. The refresh also runs when no clears are pending.
    RefreshSampledByDraw(pipeline);
    if (!pendingClears_.empty()) {
        RecordClearsSampledByDraw();
    }
    if (!BeginRendering()) {
        return false;
    }

    vkCmdBindPipeline(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
    // Direct3D's viewport has its origin at the top left with y down and clip-space y up: a viewport of
    // negative height gives exactly that mapping in Vulkan.
    const D3D11_VIEWPORT& vp = viewports_[0];
    // Worked example: TopLeftY 0 and Height 600 give y 600 and height -600, so clip-space y +1
    // lands at row 0, as in Direct3D.
    VkViewport viewport{vp.TopLeftX, vp.TopLeftY + vp.Height, vp.Width, -vp.Height, vp.MinDepth, vp.MaxDepth};
    vkCmdSetViewport(commands_, 0, 1, &viewport);

    // The scissor is bounded by the smallest bound target, the same extent BeginRendering uses as
    // its render area.
    uint32_t targetWidth = UINT32_MAX;
    uint32_t targetHeight = UINT32_MAX;
    for (const auto& target : renderTargets_) {
        if (target) {
            targetWidth = std::min(targetWidth, target->Width());
            targetHeight = std::min(targetHeight, target->Height());
        }
    }
    if (depthStencil_) {
        targetWidth = std::min(targetWidth, depthStencil_->Width());
        targetHeight = std::min(targetHeight, depthStencil_->Height());
    }
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = static_cast<int32_t>(targetWidth);
    int32_t bottom = static_cast<int32_t>(targetHeight);
    // Each edge is clamped into the target and right and bottom never fall below left and top. For
    // an 800x600 target, the rect {-10, 50, 900, 40} gives left 0, top 50, right 800 and bottom
    // 50: an empty scissor. Enabled scissoring with no rect set also gives an empty one.
    if (inputs.rasterizer.ScissorEnable) {
        const D3D11_RECT rect = scissorCount_ > 0 ? scissors_[0] : D3D11_RECT{};
        left = std::clamp<int32_t>(rect.left, 0, right);
        top = std::clamp<int32_t>(rect.top, 0, bottom);
        right = std::clamp<int32_t>(rect.right, left, right);
        bottom = std::clamp<int32_t>(rect.bottom, top, bottom);
    }
    VkRect2D scissor{{left, top}, {uint32_t(right - left), uint32_t(bottom - top)}};
    vkCmdSetScissor(commands_, 0, 1, &scissor);
    vkCmdSetStencilReference(commands_, VK_STENCIL_FACE_FRONT_AND_BACK, stencilRef_);
    vkCmdSetBlendConstants(commands_, blendFactor_);

    // Only slots the pipeline reads are bound. An empty slot binds a null handle at offset 0, and
    // a null size array binds each buffer's full remaining range.
    for (uint32_t slot = 0; slot < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++slot) {
        if ((pipeline.vertexSlotMask & (1u << slot)) == 0) {
            continue;
        }
        Buffer* buffer = vertexBuffers_[slot].get();
        const VkBuffer handle = buffer != nullptr ? buffer->UseForCommands() : VK_NULL_HANDLE;
        const VkDeviceSize offset = buffer != nullptr ? offsets_[slot] : 0;
        const VkDeviceSize stride = strides_[slot];
        vkCmdBindVertexBuffers2(commands_, slot, 1, &handle, &offset, nullptr, &stride);
    }
    if (indexed) {
        // A 16-bit format maps to 16-bit indices; PrepareDraw already rejected any format other
        // than 16-bit or 32-bit.
        vkCmdBindIndexBuffer(commands_, indexBuffer_->UseForCommands(), indexOffset_,
                             indexFormat_ == DXGI_FORMAT_R16_UINT ? VK_INDEX_TYPE_UINT16
                                                                  : VK_INDEX_TYPE_UINT32);
    }
    PushDescriptors(pipeline);
    return true;
}

// The call is traced before any check, so skipped draws also appear in the trace, along with the
// first pixel-stage view.
void Context::Draw(UINT vertexCount, UINT startVertex) {
    if (IsAnyContextTraced()) {
        RecordContextCall(this, {platform::ContextTraceEntry::Call::Draw,
                                 nullptr,
                                 {},
                                 vertexCount,
                                 startVertex,
                                 0,
                                 ps_.views[0].get()});
    }
    if (vertexCount == 0 || !PrepareDraw(false)) {
        return;
    }
    // A zero count returns before PrepareDraw, so it neither begins a pass nor records pending
    // clears. Each draw is a single instance.
    vkCmdDraw(commands_, vertexCount, 1, startVertex, 0);
}

void Context::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
    if (IsAnyContextTraced()) {
        RecordContextCall(this, {platform::ContextTraceEntry::Call::DrawIndexed,
                                 nullptr,
                                 {},
                                 indexCount,
                                 startIndex,
                                 baseVertex,
                                 ps_.views[0].get()});
    }
    if (indexCount == 0 || !PrepareDraw(true)) {
        return;
    }
    // The base vertex is passed as Vulkan's vertex offset, added to each index read, and a single
    // instance is drawn.
    vkCmdDrawIndexed(commands_, indexCount, 1, startIndex, baseVertex, 0);
}

} // namespace kest::d3d11
