#include "context.h"
#include "context_trace.h"

#include <algorithm>
#include <cstring>

#include "device.h"
#include "failure_injection.h"
#include "pipeline_cache.h"

namespace kest::d3d11 {
namespace {

template <class Interface, class Impl>
Interface* Publish(const PrivateRef<Impl>& ref) {
    Impl* object = ref.get();
    if (object == nullptr) {
        return nullptr;
    }
    object->AddRef();
    return object;
}

// Viewports and scissor rectangles are bound and read back alike. A list longer than the pipeline holds, or a
// missing one, is ignored.
template <class T>
void SetRasterizerList(UINT count, const T* items, T* bound, UINT& boundCount) {
    if (count > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE ||
        (count != 0 && items == nullptr)) {
        return;
    }
    std::copy(items, items + count, bound);
    boundCount = count;
}

// With null `items` this reports how many are bound; otherwise it fills up to *count and zeroes the rest.
template <class T>
void GetRasterizerList(UINT* count, T* items, const T* bound, UINT boundCount) {
    if (count == nullptr) {
        return;
    }
    if (items == nullptr) {
        *count = boundCount;
        return;
    }
    for (UINT i = 0; i < *count; ++i) {
        items[i] = i < boundCount ? bound[i] : T{};
    }
    *count = std::min(*count, boundCount);
}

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

bool SameCopyShape(const Texture& a, const Texture& b) {
    const TextureShape& x = a.Shape();
    const TextureShape& y = b.Shape();
    return x.dimension == y.dimension && x.width == y.width && x.height == y.height && x.depth == y.depth &&
           x.mipLevels == y.mipLevels && x.arraySize == y.arraySize &&
           a.Format().blockBytes == b.Format().blockBytes && a.Format().compressed == b.Format().compressed &&
           a.Format().depth == b.Format().depth;
}

} // namespace

Context::Context(Device* device) : device_(device), gpu_(device->GetGpu()) {}

Context::~Context() {
    ClearState();
    Submit();
    if (fence_ != VK_NULL_HANDLE) {
        vkDestroyFence(gpu_.device, fence_, nullptr);
    }
    if (pool_ != VK_NULL_HANDLE) {
        vkDestroyCommandPool(gpu_.device, pool_, nullptr);
    }
}

bool Context::Initialise() {
    VkCommandPoolCreateInfo poolInfo{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = gpu_.queueFamily;
    if (vkCreateCommandPool(gpu_.device, &poolInfo, nullptr, &pool_) != VK_SUCCESS) {
        return false;
    }
    VkCommandBufferAllocateInfo allocInfo{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    allocInfo.commandPool = pool_;
    allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocInfo.commandBufferCount = 1;
    VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    if (vkAllocateCommandBuffers(gpu_.device, &allocInfo, &commands_) != VK_SUCCESS ||
        vkCreateFence(gpu_.device, &fenceInfo, nullptr, &fence_) != VK_SUCCESS) {
        return false;
    }
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    return vkBeginCommandBuffer(commands_, &begin) == VK_SUCCESS;
}

// ---- IUnknown ----

ULONG Context::AddRef() {
    return device_->AddRef();
}
ULONG Context::Release() {
    return device_->Release();
}

void Context::GetDevice(ID3D11Device** device) {
    if (device != nullptr) {
        device_->AddRef();
        *device = device_;
    }
}

D3D11_DEVICE_CONTEXT_TYPE Context::GetType() {
    return D3D11_DEVICE_CONTEXT_IMMEDIATE;
}

// ---- binding state ----

void Context::SetConstantBuffers(StageBindings& stage, UINT start, UINT count, ID3D11Buffer* const* buffers) {
    for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; ++i) {
        ID3D11Buffer* buffer = buffers != nullptr ? buffers[i] : nullptr;
        stage.constantBuffers[start + i].Reset(static_cast<Buffer*>(buffer));
    }
}

void Context::SetViews(StageBindings& stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT; ++i) {
        ID3D11ShaderResourceView* view = views != nullptr ? views[i] : nullptr;
        stage.views[start + i].Reset(static_cast<ShaderResourceView*>(view));
    }
}

void Context::SetSamplers(StageBindings& stage, UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; ++i) {
        ID3D11SamplerState* sampler = samplers != nullptr ? samplers[i] : nullptr;
        stage.samplers[start + i].Reset(static_cast<SamplerState*>(sampler));
    }
}

void Context::GetConstantBuffers(StageBindings& stage, UINT start, UINT count, ID3D11Buffer** buffers) {
    for (UINT i = 0; buffers != nullptr && i < count; ++i) {
        buffers[i] = start + i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT
                         ? Publish<ID3D11Buffer>(stage.constantBuffers[start + i])
                         : nullptr;
    }
}

void Context::GetViews(StageBindings& stage, UINT start, UINT count, ID3D11ShaderResourceView** views) {
    for (UINT i = 0; views != nullptr && i < count; ++i) {
        views[i] = start + i < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT
                       ? Publish<ID3D11ShaderResourceView>(stage.views[start + i])
                       : nullptr;
    }
}

void Context::GetSamplers(StageBindings& stage, UINT start, UINT count, ID3D11SamplerState** samplers) {
    for (UINT i = 0; samplers != nullptr && i < count; ++i) {
        samplers[i] = start + i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT
                          ? Publish<ID3D11SamplerState>(stage.samplers[start + i])
                          : nullptr;
    }
}

void Context::VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    SetConstantBuffers(vs_, start, count, buffers);
}
void Context::PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    SetConstantBuffers(ps_, start, count, buffers);
}
void Context::VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    SetViews(vs_, start, count, views);
}
void Context::PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    SetViews(ps_, start, count, views);
}
void Context::VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    SetSamplers(vs_, start, count, samplers);
}
void Context::PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    SetSamplers(ps_, start, count, samplers);
}
void Context::VSGetConstantBuffers(UINT start, UINT count, ID3D11Buffer** buffers) {
    GetConstantBuffers(vs_, start, count, buffers);
}
void Context::PSGetConstantBuffers(UINT start, UINT count, ID3D11Buffer** buffers) {
    GetConstantBuffers(ps_, start, count, buffers);
}
void Context::VSGetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView** views) {
    GetViews(vs_, start, count, views);
}
void Context::PSGetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView** views) {
    GetViews(ps_, start, count, views);
}
void Context::VSGetSamplers(UINT start, UINT count, ID3D11SamplerState** samplers) {
    GetSamplers(vs_, start, count, samplers);
}
void Context::PSGetSamplers(UINT start, UINT count, ID3D11SamplerState** samplers) {
    GetSamplers(ps_, start, count, samplers);
}

void Context::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) {
    vertexShader_.Reset(static_cast<VertexShader*>(shader));
}
void Context::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) {
    pixelShader_.Reset(static_cast<PixelShader*>(shader));
}
void Context::VSGetShader(ID3D11VertexShader** shader, ID3D11ClassInstance**, UINT* numInstances) {
    if (shader != nullptr) {
        *shader = Publish<ID3D11VertexShader>(vertexShader_);
    }
    if (numInstances != nullptr) {
        *numInstances = 0;
    }
}
void Context::PSGetShader(ID3D11PixelShader** shader, ID3D11ClassInstance**, UINT* numInstances) {
    if (shader != nullptr) {
        *shader = Publish<ID3D11PixelShader>(pixelShader_);
    }
    if (numInstances != nullptr) {
        *numInstances = 0;
    }
}

void Context::IASetInputLayout(ID3D11InputLayout* layout) {
    inputLayout_.Reset(static_cast<InputLayout*>(layout));
}
void Context::IAGetInputLayout(ID3D11InputLayout** layout) {
    if (layout != nullptr) {
        *layout = Publish<ID3D11InputLayout>(inputLayout_);
    }
}

void Context::IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                 const UINT* offsets) {
    for (UINT i = 0; i < count && start + i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++i) {
        vertexBuffers_[start + i].Reset(buffers != nullptr ? static_cast<Buffer*>(buffers[i]) : nullptr);
        strides_[start + i] = strides != nullptr ? strides[i] : 0;
        offsets_[start + i] = offsets != nullptr ? offsets[i] : 0;
    }
}

void Context::IAGetVertexBuffers(UINT start, UINT count, ID3D11Buffer** buffers, UINT* strides,
                                 UINT* offsets) {
    for (UINT i = 0; i < count; ++i) {
        const bool valid = start + i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT;
        if (buffers != nullptr) {
            buffers[i] = valid ? Publish<ID3D11Buffer>(vertexBuffers_[start + i]) : nullptr;
        }
        if (strides != nullptr) {
            strides[i] = valid ? strides_[start + i] : 0;
        }
        if (offsets != nullptr) {
            offsets[i] = valid ? offsets_[start + i] : 0;
        }
    }
}

void Context::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
    indexBuffer_.Reset(static_cast<Buffer*>(buffer));
    indexFormat_ = format;
    indexOffset_ = offset;
}

void Context::IAGetIndexBuffer(ID3D11Buffer** buffer, DXGI_FORMAT* format, UINT* offset) {
    if (buffer != nullptr) {
        *buffer = Publish<ID3D11Buffer>(indexBuffer_);
    }
    if (format != nullptr) {
        *format = indexFormat_;
    }
    if (offset != nullptr) {
        *offset = indexOffset_;
    }
}

void Context::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
    topology_ = topology;
}
void Context::IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) {
    if (topology != nullptr) {
        *topology = topology_;
    }
}

void Context::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                 ID3D11DepthStencilView* depthStencilView) {
    EndRendering();
    for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
        ID3D11RenderTargetView* view = views != nullptr && i < count ? views[i] : nullptr;
        renderTargets_[i].Reset(static_cast<RenderTargetView*>(view));
    }
    depthStencil_.Reset(static_cast<DepthStencilView*>(depthStencilView));
}

void Context::OMGetRenderTargets(UINT count, ID3D11RenderTargetView** views,
                                 ID3D11DepthStencilView** depthStencilView) {
    for (UINT i = 0; views != nullptr && i < count; ++i) {
        views[i] = i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT
                       ? Publish<ID3D11RenderTargetView>(renderTargets_[i])
                       : nullptr;
    }
    if (depthStencilView != nullptr) {
        *depthStencilView = Publish<ID3D11DepthStencilView>(depthStencil_);
    }
}

void Context::OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4], UINT sampleMask) {
    blendState_.Reset(static_cast<BlendState*>(state));
    for (int i = 0; i < 4; ++i) {
        blendFactor_[i] = blendFactor != nullptr ? blendFactor[i] : 1.0f;
    }
    sampleMask_ = sampleMask;
}

void Context::OMGetBlendState(ID3D11BlendState** state, FLOAT blendFactor[4], UINT* sampleMask) {
    if (state != nullptr) {
        *state = Publish<ID3D11BlendState>(blendState_);
    }
    if (blendFactor != nullptr) {
        std::copy(blendFactor_, blendFactor_ + 4, blendFactor);
    }
    if (sampleMask != nullptr) {
        *sampleMask = sampleMask_;
    }
}

void Context::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) {
    depthStencilState_.Reset(static_cast<DepthStencilState*>(state));
    stencilRef_ = stencilRef;
}

void Context::OMGetDepthStencilState(ID3D11DepthStencilState** state, UINT* stencilRef) {
    if (state != nullptr) {
        *state = Publish<ID3D11DepthStencilState>(depthStencilState_);
    }
    if (stencilRef != nullptr) {
        *stencilRef = stencilRef_;
    }
}

void Context::RSSetState(ID3D11RasterizerState* state) {
    rasterizerState_.Reset(static_cast<RasterizerState*>(state));
}

void Context::RSGetState(ID3D11RasterizerState** state) {
    if (state != nullptr) {
        *state = Publish<ID3D11RasterizerState>(rasterizerState_);
    }
}

void Context::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
    SetRasterizerList(count, viewports, viewports_, viewportCount_);
}

void Context::RSGetViewports(UINT* count, D3D11_VIEWPORT* viewports) {
    GetRasterizerList(count, viewports, viewports_, viewportCount_);
}

void Context::RSSetScissorRects(UINT count, const D3D11_RECT* rects) {
    SetRasterizerList(count, rects, scissors_, scissorCount_);
}

void Context::RSGetScissorRects(UINT* count, D3D11_RECT* rects) {
    GetRasterizerList(count, rects, scissors_, scissorCount_);
}

void Context::ClearState() {
    EndRendering();
    vs_ = StageBindings{};
    ps_ = StageBindings{};
    vertexShader_.Reset(nullptr);
    pixelShader_.Reset(nullptr);
    inputLayout_.Reset(nullptr);
    for (UINT i = 0; i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++i) {
        vertexBuffers_[i].Reset(nullptr);
        strides_[i] = 0;
        offsets_[i] = 0;
    }
    indexBuffer_.Reset(nullptr);
    indexFormat_ = DXGI_FORMAT_UNKNOWN;
    indexOffset_ = 0;
    topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    for (auto& target : renderTargets_) {
        target.Reset(nullptr);
    }
    depthStencil_.Reset(nullptr);
    blendState_.Reset(nullptr);
    std::fill(blendFactor_, blendFactor_ + 4, 1.0f);
    sampleMask_ = 0xffffffff;
    depthStencilState_.Reset(nullptr);
    stencilRef_ = 0;
    rasterizerState_.Reset(nullptr);
    viewportCount_ = 0;
    scissorCount_ = 0;
}

// ---- command recording ----

VkCommandBuffer Context::CommandsOutsideRendering() {
    EndRendering();
    FullBarrier(commands_);
    hasCommands_ = true;
    return commands_;
}

void Context::EndRendering() {
    if (rendering_) {
        vkCmdEndRendering(commands_);
        rendering_ = false;
    }
}

bool Context::Submit() {
    EndRendering();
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
    auto deferred = gpu_.TakeDeferred();
    if (hasCommands_) {
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commands_;
        ok = gpu_.Submit(submit, fence_) == VK_SUCCESS;
        if (ok) {
            ok = vkWaitForFences(gpu_.device, 1, &fence_, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
            vkResetFences(gpu_.device, 1, &fence_);
        }
    }
    gpu_.batchSerial.fetch_add(1);
    for (auto& destroy : deferred) {
        destroy();
    }
    for (auto& upload : uploads_) {
        gpu_.DestroyHostBuffer(upload);
    }
    uploads_.clear();
    vkResetCommandBuffer(commands_, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands_, &begin);
    hasCommands_ = false;
    return ok;
}

void Context::Flush() {
    Submit();
    device_->PublishSharedAtFlush();
}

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
            view->GetTexture()->MarkWritten();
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
        stencil = depth;
        width = std::min(width, dsv->Width());
        height = std::min(height, dsv->Height());
    }
    if (colorCount == 0 && dsv == nullptr) {
        return false;
    }
    FullBarrier(commands_);
    VkRenderingInfo info{VK_STRUCTURE_TYPE_RENDERING_INFO};
    info.renderArea = {{0, 0}, {width, height}};
    info.layerCount = 1;
    info.colorAttachmentCount = colorCount;
    info.pColorAttachments = colors;
    info.pDepthAttachment = dsv != nullptr ? &depth : nullptr;
    info.pStencilAttachment = dsv != nullptr && dsv->HasStencil() ? &stencil : nullptr;
    vkCmdBeginRendering(commands_, &info);
    rendering_ = true;
    hasCommands_ = true;
    return true;
}

bool Context::IsBoundAsTarget(const Texture* texture) const {
    for (const auto& target : renderTargets_) {
        if (target && target->GetTexture() == texture) {
            return true;
        }
    }
    return depthStencil_ && depthStencil_->GetTexture() == texture;
}

void Context::PushDescriptors(const Pipeline& pipeline) {
    if (pipeline.bindings.empty()) {
        return;
    }
    std::vector<VkWriteDescriptorSet> writes;
    std::vector<VkDescriptorBufferInfo> bufferInfos;
    std::vector<VkDescriptorImageInfo> imageInfos;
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
            bufferInfos.push_back(
                {buffer != nullptr ? buffer->UseForCommands() : VK_NULL_HANDLE, 0, VK_WHOLE_SIZE});
            write.pBufferInfo = &bufferInfos.back();
        } else if (binding.type == VK_DESCRIPTOR_TYPE_SAMPLER) {
            const uint32_t slot = local - platform::kSamplerBindingBase;
            SamplerState* sampler =
                slot < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT ? stage.samplers[slot].get() : nullptr;
            imageInfos.push_back({sampler != nullptr ? sampler->Sampler() : device_->DefaultSampler(),
                                  VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED});
            write.pImageInfo = &imageInfos.back();
        } else {
            const uint32_t slot = local - platform::kTextureBindingBase;
            ShaderResourceView* view =
                slot < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT ? stage.views[slot].get() : nullptr;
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
    gpu_.cmdPushDescriptorSet(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0,
                              static_cast<uint32_t>(writes.size()), writes.data());
}

bool Context::PrepareDraw(bool indexed) {
    VertexShader* vs = vertexShader_.get();
    bool topologyOk = false;
    const VkPrimitiveTopology topology = ToVkTopology(topology_, topologyOk);
    if (vs == nullptr || !topologyOk || viewportCount_ == 0 || viewports_[0].Width <= 0.0f ||
        viewports_[0].Height <= 0.0f) {
        return false;
    }
    if (indexed && (indexBuffer_.get() == nullptr ||
                    (indexFormat_ != DXGI_FORMAT_R16_UINT && indexFormat_ != DXGI_FORMAT_R32_UINT))) {
        return false;
    }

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
    inputs.blend = blendState_ ? blendState_->Desc() : DefaultBlendDesc();
    inputs.depthStencil = depthStencilState_ ? depthStencilState_->Desc() : DefaultDepthStencilDesc();
    inputs.rasterizer = rasterizerState_ ? rasterizerState_->Desc() : DefaultRasterizerDesc();
    const Pipeline& pipeline = device_->Pipelines().Get(key, inputs);
    if (!pipeline.usable || !BeginRendering()) {
        return false;
    }

    vkCmdBindPipeline(commands_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
    // Direct3D's viewport has its origin at the top left with y down and clip-space y up: a viewport of
    // negative height gives exactly that mapping in Vulkan.
    const D3D11_VIEWPORT& vp = viewports_[0];
    VkViewport viewport{vp.TopLeftX, vp.TopLeftY + vp.Height, vp.Width, -vp.Height, vp.MinDepth, vp.MaxDepth};
    vkCmdSetViewport(commands_, 0, 1, &viewport);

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
        vkCmdBindIndexBuffer(commands_, indexBuffer_->UseForCommands(), indexOffset_,
                             indexFormat_ == DXGI_FORMAT_R16_UINT ? VK_INDEX_TYPE_UINT16
                                                                  : VK_INDEX_TYPE_UINT32);
    }
    PushDescriptors(pipeline);
    return true;
}

void Context::Draw(UINT vertexCount, UINT startVertex) {
    if (IsAnyContextTraced()) {
        RecordContextCall(this, {platform::ContextTraceEntry::Call::Draw, nullptr, {}, vertexCount, startVertex,
                                 0, ps_.views[0].get()});
    }
    if (vertexCount == 0 || !PrepareDraw(false)) {
        return;
    }
    vkCmdDraw(commands_, vertexCount, 1, startVertex, 0);
}

void Context::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
    if (IsAnyContextTraced()) {
        RecordContextCall(this, {platform::ContextTraceEntry::Call::DrawIndexed, nullptr, {}, indexCount,
                                 startIndex, baseVertex, ps_.views[0].get()});
    }
    if (indexCount == 0 || !PrepareDraw(true)) {
        return;
    }
    vkCmdDrawIndexed(commands_, indexCount, 1, startIndex, baseVertex, 0);
}

// ---- clears ----

void Context::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) {
    auto* rtv = static_cast<RenderTargetView*>(view);
    if (rtv == nullptr || color == nullptr) {
        return;
    }
    rtv->GetTexture()->MarkWritten();
    VkCommandBuffer commands = CommandsOutsideRendering();
    VkClearColorValue clear;
    std::memcpy(clear.float32, color, sizeof(clear.float32));
    VkImageSubresourceRange range = rtv->Range();
    vkCmdClearColorImage(commands, rtv->GetTexture()->Image(), VK_IMAGE_LAYOUT_GENERAL, &clear, 1, &range);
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
    dsv->GetTexture()->MarkWritten();
    VkCommandBuffer commands = CommandsOutsideRendering();
    VkClearDepthStencilValue clear{std::clamp(depth, 0.0f, 1.0f), stencil};
    vkCmdClearDepthStencilImage(commands, dsv->GetTexture()->Image(), VK_IMAGE_LAYOUT_GENERAL, &clear, 1,
                                &range);
}

// ---- resource access ----

HRESULT Context::Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType, UINT,
                     D3D11_MAPPED_SUBRESOURCE* mapped) {
    if (mapped != nullptr) {
        *mapped = {};
    }
    if (IsAnyContextTraced()) {
        RecordContextCall(this, {platform::ContextTraceEntry::Call::Map, resource, mapType});
    }
    if (ShouldFail("Map")) {
        return E_FAIL;
    }
    if (Buffer* buffer = AsBuffer(resource)) {
        const D3D11_BUFFER_DESC& desc = buffer->Desc();
        if (subresource != 0 || mapped == nullptr) {
            return E_INVALIDARG;
        }
        uint8_t* data = nullptr;
        if (desc.Usage == D3D11_USAGE_DYNAMIC) {
            if (mapType == D3D11_MAP_WRITE_DISCARD) {
                data = buffer->BeginWrite(false);
            } else if (mapType == D3D11_MAP_WRITE_NO_OVERWRITE) {
                data = buffer->CurrentData();
            } else {
                return E_INVALIDARG;
            }
        } else if (desc.Usage == D3D11_USAGE_STAGING) {
            const bool reads = mapType == D3D11_MAP_READ || mapType == D3D11_MAP_READ_WRITE;
            const bool writes = mapType != D3D11_MAP_READ;
            if ((reads && (desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ) == 0) ||
                (writes && (desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE) == 0) ||
                mapType > D3D11_MAP_READ_WRITE) {
                return E_INVALIDARG;
            }
            data = writes ? buffer->BeginWrite(true) : buffer->CurrentData();
        } else {
            return E_INVALIDARG;
        }
        mapped->pData = data;
        mapped->RowPitch = desc.ByteWidth;
        mapped->DepthPitch = desc.ByteWidth;
        return S_OK;
    }
    Texture* texture = AsTexture(resource);
    if (texture == nullptr || !texture->IsStaging() || mapped == nullptr ||
        subresource >= texture->SubresourceCount() || mapType > D3D11_MAP_READ_WRITE) {
        return E_INVALIDARG;
    }
    // Copies into the staging texture must have finished before the CPU sees it.
    Submit();
    const uint32_t mip = texture->MipOf(subresource);
    mapped->pData = texture->Staging().data + texture->SubresourceOffset(subresource);
    mapped->RowPitch = texture->RowPitch(mip);
    mapped->DepthPitch = texture->SlicePitch(mip);
    return S_OK;
}

void Context::Unmap(ID3D11Resource*, UINT) {}

void Context::UpdateSubresource(ID3D11Resource* dst, UINT dstSubresource, const D3D11_BOX* box,
                                const void* data, UINT rowPitch, UINT depthPitch) {
    if (data == nullptr) {
        return;
    }
    if (Buffer* buffer = AsBuffer(dst)) {
        const UINT size = buffer->Desc().ByteWidth;
        if (dstSubresource != 0 || buffer->Desc().Usage != D3D11_USAGE_DEFAULT) {
            return;
        }
        UINT begin = 0;
        UINT end = size;
        if (box != nullptr) {
            begin = std::min(box->left, size);
            end = std::min(box->right, size);
            if (end <= begin) {
                return;
            }
        }
        uint8_t* target = buffer->BeginWrite(begin != 0 || end != size);
        std::memcpy(target + begin, data, end - begin);
        return;
    }
    Texture* texture = AsTexture(dst);
    if (texture == nullptr || dstSubresource >= texture->SubresourceCount() ||
        texture->Shape().usage != D3D11_USAGE_DEFAULT) {
        return;
    }
    const FormatInfo& format = texture->Format();
    const uint32_t mip = texture->MipOf(dstSubresource);
    D3D11_BOX region{0, 0, 0, texture->MipWidth(mip), texture->MipHeight(mip), texture->MipDepth(mip)};
    if (box != nullptr) {
        if (box->right <= box->left || box->bottom <= box->top || box->back <= box->front ||
            box->right > region.right || box->bottom > region.bottom || box->back > region.back) {
            return;
        }
        region = *box;
        if (format.compressed && (region.left % 4 != 0 || region.top % 4 != 0)) {
            return;
        }
    }
    const uint32_t width = region.right - region.left;
    const uint32_t height = region.bottom - region.top;
    const uint32_t slices = region.back - region.front;
    const uint32_t packedPitch = RowPitchOf(format, width);
    const uint32_t rows = RowCountOf(format, height);
    if ((rowPitch < packedPitch && rows > 1) || (slices > 1 && depthPitch < size_t(rowPitch) * rows)) {
        return;
    }
    HostBuffer upload;
    if (!gpu_.CreateHostBuffer(VkDeviceSize(packedPitch) * rows * slices, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                               upload)) {
        return;
    }
    for (uint32_t slice = 0; slice < slices; ++slice) {
        for (uint32_t row = 0; row < rows; ++row) {
            std::memcpy(upload.data + (size_t(slice) * rows + row) * packedPitch,
                        static_cast<const uint8_t*>(data) + size_t(slice) * depthPitch +
                            size_t(row) * rowPitch,
                        packedPitch);
        }
    }
    uploads_.push_back(upload);
    texture->MarkWritten();
    VkBufferImageCopy copy = texture->CopyRegion(dstSubresource, 0);
    copy.imageOffset = {int32_t(region.left), int32_t(region.top), int32_t(region.front)};
    copy.imageExtent = {width, height, slices};
    vkCmdCopyBufferToImage(CommandsOutsideRendering(), upload.buffer, texture->Image(),
                           VK_IMAGE_LAYOUT_GENERAL, 1, &copy);
}

void Context::CopyTextures(Texture* dst, Texture* src) {
    const uint32_t count = src->SubresourceCount();
    src->RefreshFromShared(*this);
    dst->MarkWritten();
    if (src->IsStaging() && dst->IsStaging()) {
        Submit();
        std::memcpy(dst->Staging().data, src->Staging().data, src->SubresourceOffset(count));
        return;
    }
    VkCommandBuffer commands = CommandsOutsideRendering();
    if (src->IsStaging()) {
        std::vector<VkBufferImageCopy> regions;
        for (uint32_t sub = 0; sub < count; ++sub) {
            regions.push_back(dst->CopyRegion(sub, src->SubresourceOffset(sub)));
        }
        vkCmdCopyBufferToImage(commands, src->Staging().buffer, dst->Image(), VK_IMAGE_LAYOUT_GENERAL,
                               static_cast<uint32_t>(regions.size()), regions.data());
        return;
    }
    if (dst->IsStaging()) {
        std::vector<VkBufferImageCopy> regions;
        for (uint32_t sub = 0; sub < count; ++sub) {
            regions.push_back(src->CopyRegion(sub, dst->SubresourceOffset(sub)));
        }
        vkCmdCopyImageToBuffer(commands, src->Image(), VK_IMAGE_LAYOUT_GENERAL, dst->Staging().buffer,
                               static_cast<uint32_t>(regions.size()), regions.data());
        return;
    }
    std::vector<VkImageCopy> regions;
    const VkImageAspectFlags aspects = AspectsOf(src->Format());
    for (uint32_t mip = 0; mip < src->MipLevels(); ++mip) {
        VkImageCopy region{};
        region.srcSubresource = {aspects, mip, 0, src->ArraySize()};
        region.dstSubresource = region.srcSubresource;
        region.extent = {src->MipWidth(mip), src->MipHeight(mip), src->MipDepth(mip)};
        regions.push_back(region);
    }
    vkCmdCopyImage(commands, src->Image(), VK_IMAGE_LAYOUT_GENERAL, dst->Image(), VK_IMAGE_LAYOUT_GENERAL,
                   static_cast<uint32_t>(regions.size()), regions.data());
}

// Copies only between resources of the same kind, size and format family; anything else is ignored, as
// Direct3D does.
void Context::CopyResource(ID3D11Resource* dst, ID3D11Resource* src) {
    if (dst == nullptr || src == nullptr || dst == src) {
        return;
    }
    Buffer* dstBuffer = AsBuffer(dst);
    Buffer* srcBuffer = AsBuffer(src);
    if (dstBuffer != nullptr && srcBuffer != nullptr) {
        if (dstBuffer->Desc().ByteWidth == srcBuffer->Desc().ByteWidth &&
            dstBuffer->Desc().Usage != D3D11_USAGE_IMMUTABLE) {
            std::memcpy(dstBuffer->BeginWrite(false), srcBuffer->CurrentData(), srcBuffer->Desc().ByteWidth);
        }
        return;
    }
    Texture* dstTexture = AsTexture(dst);
    Texture* srcTexture = AsTexture(src);
    if (dstTexture == nullptr || srcTexture == nullptr || !SameCopyShape(*dstTexture, *srcTexture) ||
        dstTexture->Shape().usage == D3D11_USAGE_IMMUTABLE) {
        return;
    }
    CopyTextures(dstTexture, srcTexture);
}

void Context::CopySubresourceRegion(ID3D11Resource* dst, UINT dstSubresource, UINT dstX, UINT dstY, UINT dstZ,
                                    ID3D11Resource* src, UINT srcSubresource, const D3D11_BOX* srcBox) {
    Texture* dstTexture = AsTexture(dst);
    Texture* srcTexture = AsTexture(src);
    if (dstTexture == nullptr || srcTexture == nullptr || dstTexture->IsStaging() ||
        srcTexture->IsStaging() || dstTexture->Dimension() != srcTexture->Dimension() ||
        dstSubresource >= dstTexture->SubresourceCount() ||
        srcSubresource >= srcTexture->SubresourceCount() ||
        dstTexture->Format().blockBytes != srcTexture->Format().blockBytes) {
        return;
    }
    const uint32_t srcMip = srcTexture->MipOf(srcSubresource);
    const uint32_t dstMip = dstTexture->MipOf(dstSubresource);
    D3D11_BOX box{
        0, 0, 0, srcTexture->MipWidth(srcMip), srcTexture->MipHeight(srcMip), srcTexture->MipDepth(srcMip)};
    if (srcBox != nullptr) {
        box = *srcBox;
    }
    if (box.right <= box.left || box.bottom <= box.top || box.back <= box.front ||
        box.right > srcTexture->MipWidth(srcMip) || box.bottom > srcTexture->MipHeight(srcMip) ||
        box.back > srcTexture->MipDepth(srcMip) ||
        dstX + (box.right - box.left) > dstTexture->MipWidth(dstMip) ||
        dstY + (box.bottom - box.top) > dstTexture->MipHeight(dstMip) ||
        dstZ + (box.back - box.front) > dstTexture->MipDepth(dstMip)) {
        return;
    }
    srcTexture->RefreshFromShared(*this);
    dstTexture->MarkWritten();
    VkImageCopy region{};
    const VkImageAspectFlags aspects = AspectsOf(srcTexture->Format());
    region.srcSubresource = {aspects, srcMip, srcTexture->LayerOf(srcSubresource), 1};
    region.srcOffset = {int32_t(box.left), int32_t(box.top), int32_t(box.front)};
    region.dstSubresource = {aspects, dstMip, dstTexture->LayerOf(dstSubresource), 1};
    region.dstOffset = {int32_t(dstX), int32_t(dstY), int32_t(dstZ)};
    region.extent = {box.right - box.left, box.bottom - box.top, box.back - box.front};
    vkCmdCopyImage(CommandsOutsideRendering(), srcTexture->Image(), VK_IMAGE_LAYOUT_GENERAL,
                   dstTexture->Image(), VK_IMAGE_LAYOUT_GENERAL, 1, &region);
}

void Context::GenerateMips(ID3D11ShaderResourceView* view) {
    auto* srv = static_cast<ShaderResourceView*>(view);
    if (srv == nullptr) {
        return;
    }
    Texture* texture = srv->GetTexture();
    if ((texture->Shape().miscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS) == 0 ||
        texture->Format().compressed) {
        return;
    }
    const VkImageSubresourceRange& range = srv->Range();
    texture->MarkWritten();
    VkCommandBuffer commands = CommandsOutsideRendering();
    for (uint32_t mip = range.baseMipLevel + 1; mip < range.baseMipLevel + range.levelCount; ++mip) {
        VkImageBlit blit{};
        blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip - 1, range.baseArrayLayer, range.layerCount};
        blit.srcOffsets[1] = {int32_t(texture->MipWidth(mip - 1)), int32_t(texture->MipHeight(mip - 1)),
                              int32_t(texture->MipDepth(mip - 1))};
        blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, mip, range.baseArrayLayer, range.layerCount};
        blit.dstOffsets[1] = {int32_t(texture->MipWidth(mip)), int32_t(texture->MipHeight(mip)),
                              int32_t(texture->MipDepth(mip))};
        vkCmdBlitImage(commands, texture->Image(), VK_IMAGE_LAYOUT_GENERAL, texture->Image(),
                       VK_IMAGE_LAYOUT_GENERAL, 1, &blit, VK_FILTER_LINEAR);
        FullBarrier(commands);
    }
}

bool Context::ReadSubresource(Texture* texture, UINT subresource, std::vector<uint8_t>& out) {
    if (texture == nullptr || subresource >= texture->SubresourceCount()) {
        return false;
    }
    const uint32_t size = texture->SubresourceSize(texture->MipOf(subresource));
    if (texture->IsStaging()) {
        Submit();
        const uint8_t* data = texture->Staging().data + texture->SubresourceOffset(subresource);
        out.assign(data, data + size);
        return true;
    }
    HostBuffer readback;
    if (!gpu_.CreateHostBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, readback)) {
        return false;
    }
    const VkBufferImageCopy region = texture->CopyRegion(subresource, 0);
    vkCmdCopyImageToBuffer(CommandsOutsideRendering(), texture->Image(), VK_IMAGE_LAYOUT_GENERAL,
                           readback.buffer, 1, &region);
    const bool ok = Submit();
    if (ok) {
        out.assign(readback.data, readback.data + size);
    }
    gpu_.DestroyHostBuffer(readback);
    return ok;
}

} // namespace kest::d3d11
