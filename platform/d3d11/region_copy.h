// Where a CopySubresourceRegion reads and writes. Direct3D drops a call whose box leaves the source
// subresource or whose destination cannot take the box whole; a block-compressed side is met at the edges of
// its 4x4 blocks (the device copies whole blocks); a depth-stencil texture is copied only whole subresource
// onto whole subresource, without a box or an offset.
#pragma once

#include <vulkan/vulkan.h>

#include "d3d11.h"

namespace kest::d3d11 {

class Texture;

// In each side's own texels: an uncompressed texel of one side is a whole block of a compressed other side.
struct RegionCopy {
    VkOffset3D srcOffset;
    VkExtent3D srcExtent;
    VkOffset3D dstOffset;
    VkExtent3D dstExtent;
};

// The region of the call, `box` null being the whole source subresource; false when the call is dropped.
bool FitRegionCopy(const Texture& src, uint32_t srcSubresource, const D3D11_BOX* box, const Texture& dst,
                   uint32_t dstSubresource, UINT dstX, UINT dstY, UINT dstZ, RegionCopy& region);

} // namespace kest::d3d11
