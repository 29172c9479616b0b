// How each DXGI format is stored in Vulkan: the Vulkan format, the size of a texel block, the aspects and the
// channel swizzle a view needs.
#pragma once

#include <vulkan/vulkan.h>

#include "dxgiformat.h"

namespace kest::d3d11 {

struct FormatInfo {
    VkFormat vkFormat = VK_FORMAT_UNDEFINED; // UNDEFINED: the layer does not support the format
    uint32_t blockBytes = 0;                 // bytes per texel, or per 4x4 block when compressed
    bool compressed = false;                 // 4x4 blocks
    bool typeless = false;                   // views may reinterpret it
    bool depth = false;
    bool stencil = false;
    VkComponentMapping swizzle{VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                               VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
};

const FormatInfo& GetFormatInfo(DXGI_FORMAT format);

inline bool IsSupportedFormat(DXGI_FORMAT format) {
    return GetFormatInfo(format).vkFormat != VK_FORMAT_UNDEFINED;
}

// Bytes in one row of blocks (or texels) of a mip level `width` texels wide, and the number of such rows.
uint32_t RowPitchOf(const FormatInfo& info, uint32_t width);
uint32_t RowCountOf(const FormatInfo& info, uint32_t height);

// The aspects of the whole image (depth and stencil together for combined formats).
VkImageAspectFlags AspectsOf(const FormatInfo& info);

// The DXGI vertex or index format as a Vulkan vertex attribute or index type.
VkFormat VertexFormatOf(DXGI_FORMAT format);
uint32_t VertexFormatSize(DXGI_FORMAT format);

} // namespace kest::d3d11
