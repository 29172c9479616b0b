// Reading and adjusting the SPIR-V inside the layer's shader bytecode.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

namespace kest::d3d11 {

// Pixel-stage bindings are moved up by this much, so that the vertex and pixel stages, which both number
// their registers from zero, share one descriptor set without colliding.
inline constexpr uint32_t kPixelBindingOffset = 256;

struct ShaderResourceBinding {
    uint32_t binding = 0; // after the stage offset
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    VkImageViewType viewType = VK_IMAGE_VIEW_TYPE_2D; // for images
};

// Removes what only a compiler's reflection reads (the SPV_GOOGLE_* strings), moves every resource to
// descriptor set 0 with its binding raised by `bindingOffset`, and lists the resources. False for SPIR-V the
// layer cannot use (malformed, or resource arrays).
bool PatchSpirv(std::vector<uint32_t>& words, uint32_t bindingOffset,
                std::vector<ShaderResourceBinding>& resources);

} // namespace kest::d3d11
