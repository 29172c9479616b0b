// Graphics pipelines, made on first use for each combination of shaders, input layout, states, topology and
// target formats, and kept until one of the objects they were made of is destroyed.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "d3d11.h"
#include "gpu.h"
#include "shaders.h"
#include "spirv_patch.h"

namespace kest::d3d11 {

struct PipelineKey {
    uint64_t vertexShader = 0;
    uint64_t pixelShader = 0;
    uint64_t inputLayout = 0;
    uint64_t blend = 0; // state ids; 0 = the default state
    uint64_t depthStencil = 0;
    uint64_t rasterizer = 0;
    uint32_t topology = 0; // VkPrimitiveTopology
    uint32_t colorCount = 0;
    std::array<VkFormat, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> colorFormats{};
    VkFormat depthFormat = VK_FORMAT_UNDEFINED;
    uint32_t hasStencil = 0;

    bool operator==(const PipelineKey& other) const;
};

struct PipelineKeyHash {
    size_t operator()(const PipelineKey& key) const;
};

// What a pipeline is made of, beside its key.
struct PipelineInputs {
    const VertexShader* vertexShader = nullptr;
    const PixelShader* pixelShader = nullptr;
    const InputLayout* inputLayout = nullptr;
    D3D11_BLEND_DESC blend{};
    D3D11_DEPTH_STENCIL_DESC depthStencil{};
    D3D11_RASTERIZER_DESC rasterizer{};
};

struct Pipeline {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    std::vector<ShaderResourceBinding> bindings; // vertex stage below kPixelBindingOffset, pixel stage above
    uint32_t vertexSlotMask = 0;                 // input slots the pipeline reads
    bool usable = false;                         // false: the combination cannot draw (a draw is skipped)
};

class PipelineCache {
public:
    explicit PipelineCache(Gpu& gpu) : gpu_(gpu) {}
    ~PipelineCache();
    const Pipeline& Get(const PipelineKey& key, const PipelineInputs& inputs);
    // Drops the pipelines made with the object of this id (being destroyed). A pipeline the recorded commands
    // use is destroyed once they have run; one the context is drawing with cannot be dropped, as its objects
    // are bound.
    void Evict(uint64_t id);
    size_t Count();

private:
    std::unique_ptr<Pipeline> Build(const PipelineKey& key, const PipelineInputs& inputs);
    static void Destroy(VkDevice device, const Pipeline& pipeline);
    Gpu& gpu_;
    std::mutex mutex_;
    std::unordered_map<PipelineKey, std::unique_ptr<Pipeline>, PipelineKeyHash> pipelines_;
};

} // namespace kest::d3d11
