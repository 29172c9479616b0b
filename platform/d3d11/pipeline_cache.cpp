/*
 * Builds and caches Vulkan graphics pipelines from Direct3D 11 state. Get looks a PipelineKey up
 * under the mutex and, on a miss, calls Build. Build matches the vertex shader's inputs to the
 * input layout, puts both stages' resources into one push-descriptor set layout, maps the
 * rasterizer, depth-stencil and blend descriptions, and creates a pipeline for dynamic rendering.
 * The key's raw bytes serve as both its equality and its hash. Evict hands the pipelines of a
 * destroyed object to the Gpu's deferred destruction, and the destructor frees the rest at once.
 */
#include "pipeline_cache.h"

#include <cstring>

#include "format_table.h"
#include "shaders.h"

namespace kest::d3d11 {
namespace {

// Each listed factor maps to its Vulkan counterpart, and any other value yields
// VK_BLEND_FACTOR_ONE.
VkBlendFactor ToVkBlend(D3D11_BLEND blend) {
    switch (blend) {
    case D3D11_BLEND_ZERO:
        return VK_BLEND_FACTOR_ZERO;
    case D3D11_BLEND_ONE:
        return VK_BLEND_FACTOR_ONE;
    case D3D11_BLEND_SRC_COLOR:
        return VK_BLEND_FACTOR_SRC_COLOR;
    case D3D11_BLEND_INV_SRC_COLOR:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case D3D11_BLEND_SRC_ALPHA:
        return VK_BLEND_FACTOR_SRC_ALPHA;
    case D3D11_BLEND_INV_SRC_ALPHA:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case D3D11_BLEND_DEST_ALPHA:
        return VK_BLEND_FACTOR_DST_ALPHA;
    case D3D11_BLEND_INV_DEST_ALPHA:
        return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
    case D3D11_BLEND_DEST_COLOR:
        return VK_BLEND_FACTOR_DST_COLOR;
    case D3D11_BLEND_INV_DEST_COLOR:
        return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case D3D11_BLEND_SRC_ALPHA_SAT:
        return VK_BLEND_FACTOR_SRC_ALPHA_SATURATE;
    case D3D11_BLEND_BLEND_FACTOR:
        return VK_BLEND_FACTOR_CONSTANT_COLOR;
    case D3D11_BLEND_INV_BLEND_FACTOR:
        return VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_COLOR;
    case D3D11_BLEND_SRC1_COLOR:
        return VK_BLEND_FACTOR_SRC1_COLOR;
    case D3D11_BLEND_INV_SRC1_COLOR:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR;
    case D3D11_BLEND_SRC1_ALPHA:
        return VK_BLEND_FACTOR_SRC1_ALPHA;
    case D3D11_BLEND_INV_SRC1_ALPHA:
        return VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
    }
    return VK_BLEND_FACTOR_ONE;
}

VkBlendOp ToVkBlendOp(D3D11_BLEND_OP op) {
    switch (op) {
    case D3D11_BLEND_OP_SUBTRACT:
        return VK_BLEND_OP_SUBTRACT;
    case D3D11_BLEND_OP_REV_SUBTRACT:
        return VK_BLEND_OP_REVERSE_SUBTRACT;
    case D3D11_BLEND_OP_MIN:
        return VK_BLEND_OP_MIN;
    case D3D11_BLEND_OP_MAX:
        return VK_BLEND_OP_MAX;
    default:
        return VK_BLEND_OP_ADD;
    }
}

// Both enumerations list the same operations in the same order, Direct3D's starting at 1.
VkCompareOp ToVkCompare(D3D11_COMPARISON_FUNC func) {
    // For example D3D11_COMPARISON_NEVER, 1, becomes VK_COMPARE_OP_NEVER, 0, and
    // D3D11_COMPARISON_ALWAYS, 8, becomes VK_COMPARE_OP_ALWAYS, 7.
    return static_cast<VkCompareOp>(func - 1);
}
VkStencilOp ToVkStencil(D3D11_STENCIL_OP op) {
    return static_cast<VkStencilOp>(op - 1);
}

// Direct3D has one read mask and one write mask for both faces, so each face takes them from the
// whole description. The reference value comes from the dynamic stencil-reference state.
VkStencilOpState ToVkStencilFace(const D3D11_DEPTH_STENCILOP_DESC& face,
                                 const D3D11_DEPTH_STENCIL_DESC& desc) {
    VkStencilOpState state{};
    state.failOp = ToVkStencil(face.StencilFailOp);
    state.depthFailOp = ToVkStencil(face.StencilDepthFailOp);
    state.passOp = ToVkStencil(face.StencilPassOp);
    state.compareOp = ToVkCompare(face.StencilFunc);
    state.compareMask = desc.StencilReadMask;
    state.writeMask = desc.StencilWriteMask;
    return state;
}

} // namespace

// Byte comparison agrees with the hash below, so format slots past colorCount count too.
bool PipelineKey::operator==(const PipelineKey& other) const {
    return std::memcmp(this, &other, sizeof(*this)) == 0;
}

size_t PipelineKeyHash::operator()(const PipelineKey& key) const {
    // FNV-1a over the key's bytes (the key has no padding: all members are 4 or 8 bytes, in that order).
    const auto* bytes = reinterpret_cast<const uint8_t*>(&key);
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof(key); ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return static_cast<size_t>(hash);
}

// Every cached pipeline is destroyed here at once, usable or not, with no deferral.
PipelineCache::~PipelineCache() {
    for (auto& [key, pipeline] : pipelines_) {
        Destroy(gpu_.device, *pipeline);
    }
}

// Any handle may be null because Build can stop after any step. They are freed in reverse order of
// creation.
void PipelineCache::Destroy(VkDevice device, const Pipeline& pipeline) {
    if (pipeline.pipeline != VK_NULL_HANDLE) {
        vkDestroyPipeline(device, pipeline.pipeline, nullptr);
    }
    if (pipeline.layout != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(device, pipeline.layout, nullptr);
    }
    if (pipeline.setLayout != VK_NULL_HANDLE) {
        vkDestroyDescriptorSetLayout(device, pipeline.setLayout, nullptr);
    }
}

// An id is compared against all six object fields of every key, whatever kind of object it names.
// So one call drops, for example, every pipeline made with a given blend state across all shaders.
void PipelineCache::Evict(uint64_t id) {
    std::lock_guard lock(mutex_);
    for (auto it = pipelines_.begin(); it != pipelines_.end();) {
        const PipelineKey& key = it->first;
        if (key.vertexShader != id && key.pixelShader != id && key.inputLayout != id && key.blend != id &&
            key.depthStencil != id && key.rasterizer != id) {
            ++it;
            continue;
        }
        // The map's unique_ptr becomes a shared_ptr captured by the lambda, so the Pipeline
        // outlives its erased entry. The lambda captures the device rather than this.
        std::shared_ptr<Pipeline> evicted = std::move(it->second);
        it = pipelines_.erase(it);
        const VkDevice device = gpu_.device;
        gpu_.DeferDestroy([device, evicted] { Destroy(device, *evicted); });
    }
}

size_t PipelineCache::Count() {
    std::lock_guard lock(mutex_);
    return pipelines_.size();
}

// The returned reference outlives the lock because the map owns each Pipeline through a unique_ptr
// that rehashing does not move. It stays valid until Evict drops the key or the cache is
// destroyed.
const Pipeline& PipelineCache::Get(const PipelineKey& key, const PipelineInputs& inputs) {
    std::lock_guard lock(mutex_);
    auto found = pipelines_.find(key);
    if (found != pipelines_.end()) {
        return *found->second;
    }
    // The build runs under the lock, so concurrent callers never build one combination twice. An
    // unusable result is cached too, so a failing combination is not rebuilt on every draw.
    auto pipeline = Build(key, inputs);
    const Pipeline& result = *pipeline;
    pipelines_.emplace(key, std::move(pipeline));
    return result;
}

std::unique_ptr<Pipeline> PipelineCache::Build(const PipelineKey& key, const PipelineInputs& inputs) {
    // Every early return below hands back this Pipeline with usable false and whatever handles
    // exist so far, which Destroy later frees.
    auto result = std::make_unique<Pipeline>();
    const VertexShader& vs = *inputs.vertexShader;

    // Vertex inputs, matched to the layout by semantic.
    std::vector<VkVertexInputAttributeDescription> attributes;
    std::vector<VkVertexInputBindingDescription> bindings;
    for (const auto& input : vs.Inputs()) {
        const InputElement* element = inputs.inputLayout != nullptr
                                          ? inputs.inputLayout->Find(input.semanticName, input.semanticIndex)
                                          : nullptr;
        // A missing layout or a missing element for any shader input ends the build unusable.
        if (element == nullptr) {
            return result; // unusable: an input with no data
        }
        attributes.push_back(
            {input.location, element->slot, VertexFormatOf(element->format), element->offset});
        // vertexSlotMask yields one binding description per slot. Two inputs from slot 0 and one
        // from slot 2 give mask 0b101 and two bindings, the rate coming from the first element
        // seen on each slot.
        if ((result->vertexSlotMask & (1u << element->slot)) == 0) {
            result->vertexSlotMask |= 1u << element->slot;
            // The stride is 0 because VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE supplies it
            // when the buffers are bound.
            bindings.push_back(
                {element->slot, 0,
                 element->perInstance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
        }
    }

    // One push-descriptor set with both stages' resources.
    std::vector<VkDescriptorSetLayoutBinding> layoutBindings;
    auto addResources = [&](const ShaderBase* shader, VkShaderStageFlags stage) {
        if (shader == nullptr) {
            return;
        }
        for (const auto& resource : shader->Resources()) {
            // Each layout binding holds one descriptor, visible only to the stage that declared
            // it.
            result->bindings.push_back(resource);
            layoutBindings.push_back({resource.binding, resource.type, 1, stage, nullptr});
        }
    };
    addResources(&vs, VK_SHADER_STAGE_VERTEX_BIT);
    addResources(inputs.pixelShader, VK_SHADER_STAGE_FRAGMENT_BIT);
    VkDescriptorSetLayoutCreateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    // With push descriptors no pool or allocated sets are needed: draws write the descriptors into
    // the command buffer.
    setInfo.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
    setInfo.bindingCount = static_cast<uint32_t>(layoutBindings.size());
    setInfo.pBindings = layoutBindings.data();
    if (vkCreateDescriptorSetLayout(gpu_.device, &setInfo, nullptr, &result->setLayout) != VK_SUCCESS) {
        return result;
    }
    VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &result->setLayout;
    if (vkCreatePipelineLayout(gpu_.device, &layoutInfo, nullptr, &result->layout) != VK_SUCCESS) {
        return result;
    }

    VkPipelineShaderStageCreateInfo stages[2]{};
    uint32_t stageCount = 1;
    stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vs.Module();
    stages[0].pName = vs.EntryPoint().c_str();
    // The pixel shader is optional. Without one only the vertex stage is given, and the colour
    // write masks are zeroed below.
    if (inputs.pixelShader != nullptr) {
        stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
        stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[1].module = inputs.pixelShader->Module();
        stages[1].pName = inputs.pixelShader->EntryPoint().c_str();
        stageCount = 2;
    }

    VkPipelineVertexInputStateCreateInfo vertexInput{
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo assembly{
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = static_cast<VkPrimitiveTopology>(key.topology);

    // Counts of one with no data are enough, because the viewport and scissor are dynamic states.
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    const D3D11_RASTERIZER_DESC& rs = inputs.rasterizer;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    // DepthClipEnable false means depth is clamped instead of clipped, hence the inversion.
    raster.depthClampEnable = rs.DepthClipEnable ? VK_FALSE : VK_TRUE;
    raster.polygonMode = rs.FillMode == D3D11_FILL_WIREFRAME ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    raster.cullMode = rs.CullMode == D3D11_CULL_BACK    ? VK_CULL_MODE_BACK_BIT
                      : rs.CullMode == D3D11_CULL_FRONT ? VK_CULL_MODE_FRONT_BIT
                                                        : VK_CULL_MODE_NONE;
    // The viewport keeps Direct3D's y-down framebuffer, so the winding reads the same in both.
    raster.frontFace = rs.FrontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    // Bias is on when either the constant term or the slope term is non-zero.
    raster.depthBiasEnable = rs.DepthBias != 0 || rs.SlopeScaledDepthBias != 0.0f ? VK_TRUE : VK_FALSE;
    raster.depthBiasConstantFactor = static_cast<float>(rs.DepthBias);
    raster.depthBiasClamp = rs.DepthBiasClamp;
    raster.depthBiasSlopeFactor = rs.SlopeScaledDepthBias;
    raster.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample{
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    multisample.alphaToCoverageEnable = inputs.blend.AlphaToCoverageEnable ? VK_TRUE : VK_FALSE;

    const D3D11_DEPTH_STENCIL_DESC& ds = inputs.depthStencil;
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // Without a depth format the struct stays zeroed, so depth and stencil tests are off whatever
    // the state asks.
    if (key.depthFormat != VK_FORMAT_UNDEFINED) {
        depth.depthTestEnable = ds.DepthEnable ? VK_TRUE : VK_FALSE;
        depth.depthWriteEnable =
            ds.DepthEnable && ds.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL ? VK_TRUE : VK_FALSE;
        depth.depthCompareOp = ds.DepthEnable ? ToVkCompare(ds.DepthFunc) : VK_COMPARE_OP_ALWAYS;
        // Stencil testing also needs the target format to have stencil, which hasStencil records.
        depth.stencilTestEnable = ds.StencilEnable && key.hasStencil ? VK_TRUE : VK_FALSE;
        if (depth.stencilTestEnable) {
            depth.front = ToVkStencilFace(ds.FrontFace, ds);
            depth.back = ToVkStencilFace(ds.BackFace, ds);
        }
    }
    depth.minDepthBounds = 0.0f;
    depth.maxDepthBounds = 1.0f;

    std::array<VkPipelineColorBlendAttachmentState, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> blends{};
    for (uint32_t i = 0; i < key.colorCount; ++i) {
        // Without IndependentBlendEnable every target reads RenderTarget[0]: with colorCount 3,
        // all three attachments share its factors and mask.
        const auto& target = inputs.blend.RenderTarget[inputs.blend.IndependentBlendEnable ? i : 0];
        VkPipelineColorBlendAttachmentState& state = blends[i];
        state.blendEnable = target.BlendEnable ? VK_TRUE : VK_FALSE;
        if (target.BlendEnable) {
            state.srcColorBlendFactor = ToVkBlend(target.SrcBlend);
            state.dstColorBlendFactor = ToVkBlend(target.DestBlend);
            state.colorBlendOp = ToVkBlendOp(target.BlendOp);
            state.srcAlphaBlendFactor = ToVkBlend(target.SrcBlendAlpha);
            state.dstAlphaBlendFactor = ToVkBlend(target.DestBlendAlpha);
            state.alphaBlendOp = ToVkBlendOp(target.BlendOpAlpha);
        }
        // Without a pixel shader nothing is written to colour targets.
        state.colorWriteMask = inputs.pixelShader != nullptr ? target.RenderTargetWriteMask & 0xf : 0;
    }
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = key.colorCount;
    blend.pAttachments = blends.data();

    // These states are set at draw time, so they stay out of the key and one pipeline serves any
    // viewport, stencil reference, blend constants or stride.
    const VkDynamicState dynamicStates[] = {
        VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_STENCIL_REFERENCE,
        VK_DYNAMIC_STATE_BLEND_CONSTANTS, VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = static_cast<uint32_t>(std::size(dynamicStates));
    dynamic.pDynamicStates = dynamicStates;

    // Dynamic rendering names attachment formats instead of a render pass, which is why the key
    // carries them.
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = key.colorCount;
    rendering.pColorAttachmentFormats = key.colorFormats.data();
    rendering.depthAttachmentFormat = key.depthFormat;
    rendering.stencilAttachmentFormat = key.hasStencil ? key.depthFormat : VK_FORMAT_UNDEFINED;

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.pNext = &rendering;
    info.stageCount = stageCount;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = result->layout;
    // Only this step sets usable. On failure the handle is nulled so that Destroy skips it, while
    // both layouts remain for Destroy to free.
    if (vkCreateGraphicsPipelines(gpu_.device, VK_NULL_HANDLE, 1, &info, nullptr, &result->pipeline) ==
        VK_SUCCESS) {
        result->usable = true;
    } else {
        result->pipeline = VK_NULL_HANDLE;
    }
    return result;
}

} // namespace kest::d3d11
