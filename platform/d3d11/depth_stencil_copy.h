// The bytes of copies between a depth-stencil image and a buffer. Direct3D lays out a texel of a combined
// depth-stencil format whole: D24_UNORM_S8_UINT in 32 bits (depth in the low 24, stencil in the high 8),
// D32_FLOAT_S8X24_UINT in 64 (the float depth, the stencil byte, 24 unused bits). Vulkan copies the two
// aspects of such an image separately, each as a plane of its own: the depth as 32-bit words (a 24-bit unorm
// whose top 8 bits are undefined, or a float where the device stores the format as D32_SFLOAT_S8_UINT), the
// stencil as bytes. So the buffers the device copies such an image to or from hold the planes, and the host
// converts where it touches the bytes anyway: packing an upload, Map and Unmap of a staging texture, a
// finished read-back. Colour and depth-only formats are laid out alike on both sides and pass unchanged.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

#include "format_table.h"

namespace kest::d3d11 {

class DepthStencilCopy {
public:
    // For a texture of `format` whose image the device stores as `deviceFormat`.
    DepthStencilCopy(const FormatInfo& format, VkFormat deviceFormat);

    // Whether the device's buffers hold planes rather than Direct3D's texels.
    bool Splits() const { return texelBytes_ != 0; }
    // The bytes that `packedBytes` of Direct3D's texels take in a buffer the device copies: the depth plane,
    // then the stencil plane. (A depth or stencil copy's buffer offset must be a multiple of 4: the depth
    // plane keeps it, the caller rounds up what follows the stencil plane.)
    VkDeviceSize BufferSize(VkDeviceSize packedBytes) const;
    // Appends the copies that `region` (its buffer offset where its bytes start, rows tightly packed) takes:
    // itself, or its depth copy and its stencil copy.
    void AddRegions(const VkBufferImageCopy& region, std::vector<VkBufferImageCopy>& regions) const;
    // Direct3D's texels to the device's buffer layout, and back; the unused bits of a 64-bit texel read 0.
    void ToBuffer(const uint8_t* packed, VkDeviceSize packedBytes, uint8_t* buffer) const;
    void FromBuffer(const uint8_t* buffer, VkDeviceSize packedBytes, uint8_t* packed) const;

private:
    uint32_t texelBytes_ = 0; // Direct3D's texel of a combined format; 0 for formats that do not split
    bool floatDepth_ = false; // the depth plane holds floats
};

} // namespace kest::d3d11
