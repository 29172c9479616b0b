/*
 * Converts combined depth-stencil texels between Direct3D's packed layout and the two planes
 * Vulkan's buffer copies use. The constructor decides once whether the format splits and whether
 * the depth plane holds floats. Each of BufferSize, AddRegions, ToBuffer and FromBuffer passes
 * bytes or regions through unchanged when it does not split. In the split layout the depth plane
 * comes first with one 4-byte word per texel, then the stencil plane with one byte per texel, so
 * the stencil plane starts at texels × 4.
 */
#include "depth_stencil_copy.h"

#include <cmath>
#include <cstring>

namespace kest::d3d11 {
namespace {

constexpr uint32_t kUnorm24Max = 0xffffff;
constexpr VkDeviceSize kDepthWordBytes = 4;

uint32_t Load32(const uint8_t* from) {
    uint32_t value;
    std::memcpy(&value, from, 4);
    return value;
}

void Store32(uint8_t* to, uint32_t value) {
    std::memcpy(to, &value, 4);
}

// A float depth as the 24-bit unorm Direct3D keeps: clamped to [0, 1], rounded to the nearest (NaN as 0). A
// depth that came from a unorm comes back as it: a float holds 24 significant bits.
uint32_t Unorm24Of(uint32_t floatBits) {
    float depth;
    std::memcpy(&depth, &floatBits, 4);
    // Written as a negated comparison so that NaN, negatives and -0 all take this branch and
    // become 0.
    if (!(depth > 0.0f)) {
        return 0;
    }
    if (depth >= 1.0f) {
        return kUnorm24Max;
    }
    // Worked in double so the product is exact. For example, 0.5 gives 8388607.5, which lround
    // rounds away from zero to 8388608.
    return static_cast<uint32_t>(std::lround(double(depth) * kUnorm24Max));
}

uint32_t FloatBitsOf(uint32_t unorm24) {
    // For example, 8388608 becomes about 0.50000003, stored as the nearest float. Unorm24Of of
    // that float gives 8388608 again.
    const auto depth = static_cast<float>(double(unorm24) / kUnorm24Max);
    uint32_t bits;
    std::memcpy(&bits, &depth, 4);
    return bits;
}

} // namespace

DepthStencilCopy::DepthStencilCopy(const FormatInfo& format, VkFormat deviceFormat) {
    // Only formats with both aspects split; for any other format texelBytes_ stays 0, so Splits()
    // is false.
    if (format.depth && format.stencil) {
        texelBytes_ = format.blockBytes;
        // A 4-byte D24S8 texel whose image the device keeps as D32_SFLOAT_S8_UINT needs its depth
        // converted between unorm and float on each pass.
        floatDepth_ = deviceFormat == VK_FORMAT_D32_SFLOAT_S8_UINT;
    }
}

VkDeviceSize DepthStencilCopy::BufferSize(VkDeviceSize packedBytes) const {
    if (!Splits()) {
        return packedBytes;
    }
    const VkDeviceSize texels = packedBytes / texelBytes_;
    // For example, 64 bytes of 4-byte texels is 16 texels, taking 64 + 16 = 80 bytes. 64 bytes of
    // 8-byte texels is 8 texels, taking 32 + 8 = 40 bytes.
    return texels * kDepthWordBytes + texels;
}

void DepthStencilCopy::AddRegions(const VkBufferImageCopy& region,
                                  std::vector<VkBufferImageCopy>& regions) const {
    if (!Splits()) {
        regions.push_back(region);
        return;
    }
    const VkDeviceSize texels =
        VkDeviceSize(region.imageExtent.width) * region.imageExtent.height * region.imageExtent.depth;
    VkBufferImageCopy depth = region;
    depth.imageSubresource.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
    VkBufferImageCopy stencil = region;
    stencil.imageSubresource.aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
    // The stencil copy starts right after the region's depth plane of width × height × depth
    // words; the depth copy keeps the region's own offset.
    stencil.bufferOffset += texels * kDepthWordBytes;
    regions.push_back(depth);
    regions.push_back(stencil);
}

void DepthStencilCopy::ToBuffer(const uint8_t* packed, VkDeviceSize packedBytes, uint8_t* buffer) const {
    if (!Splits()) {
        std::memcpy(buffer, packed, packedBytes);
        return;
    }
    const VkDeviceSize texels = packedBytes / texelBytes_;
    uint8_t* stencil = buffer + texels * kDepthWordBytes;
    for (VkDeviceSize i = 0; i < texels; ++i) {
        const uint8_t* texel = packed + i * texelBytes_;
        uint32_t depth = Load32(texel);
        // An 8-byte texel already holds the float depth in its first word, copied as is; the
        // stencil is byte 4.
        if (texelBytes_ == 8) {
            stencil[i] = texel[4];
        } else {
            // A 4-byte texel keeps its stencil in the high 8 bits and its unorm depth in the low
            // 24.
            stencil[i] = static_cast<uint8_t>(depth >> 24);
            depth &= kUnorm24Max;
            if (floatDepth_) {
                depth = FloatBitsOf(depth);
            }
        }
        Store32(buffer + i * kDepthWordBytes, depth);
    }
}

void DepthStencilCopy::FromBuffer(const uint8_t* buffer, VkDeviceSize packedBytes, uint8_t* packed) const {
    if (!Splits()) {
        std::memcpy(packed, buffer, packedBytes);
        return;
    }
    const VkDeviceSize texels = packedBytes / texelBytes_;
    const uint8_t* stencil = buffer + texels * kDepthWordBytes;
    for (VkDeviceSize i = 0; i < texels; ++i) {
        uint8_t* texel = packed + i * texelBytes_;
        const uint32_t depth = Load32(buffer + i * kDepthWordBytes);
        if (texelBytes_ == 8) {
            Store32(texel, depth);
            texel[4] = stencil[i];
            // Bytes 5 to 7 are the unused bits of the 64-bit texel and are written as 0.
            std::memset(texel + 5, 0, 3);
        } else {
            // Float words go back through rounding and clamping. Unorm words have their top 8 bits
            // masked off, as those bits are undefined in Vulkan's depth plane.
            const uint32_t unorm = floatDepth_ ? Unorm24Of(depth) : depth & kUnorm24Max;
            Store32(texel, unorm | uint32_t(stencil[i]) << 24);
        }
    }
}

} // namespace kest::d3d11
