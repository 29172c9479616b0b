/*
 * Decides whether a CopySubresourceRegion call fits both subresources and, when it does, turns it
 * into source and destination offsets and extents. A depth format allows only a whole subresource
 * onto an equal-sized whole one. Every other copy is checked axis by axis. The source range must
 * lie inside the source and start on a block edge. The destination span is rescaled whenever the
 * two sides have different block sizes.
 */
#include "region_copy.h"

#include "texture.h"

namespace kest::d3d11 {

bool FitRegionCopy(const Texture& src, uint32_t srcSubresource, const D3D11_BOX* box, const Texture& dst,
                   uint32_t dstSubresource, UINT dstX, UINT dstY, UINT dstZ, RegionCopy& region) {
    const uint32_t srcMip = src.MipOf(srcSubresource);
    const uint32_t dstMip = dst.MipOf(dstSubresource);
    const uint32_t srcSize[3] = {src.MipWidth(srcMip), src.MipHeight(srcMip), src.MipDepth(srcMip)};
    const uint32_t dstSize[3] = {dst.MipWidth(dstMip), dst.MipHeight(dstMip), dst.MipDepth(dstMip)};
    // A depth copy fails if it has a box, any offset, or mips of different sizes.
    if (src.Format().depth &&
        (box != nullptr || dstX != 0 || dstY != 0 || dstZ != 0 || srcSize[0] != dstSize[0] ||
         srcSize[1] != dstSize[1] || srcSize[2] != dstSize[2])) {
        return false;
    }
    const uint32_t begin[3] = {box != nullptr ? box->left : 0, box != nullptr ? box->top : 0,
                               box != nullptr ? box->front : 0};
    const uint32_t end[3] = {box != nullptr ? box->right : srcSize[0],
                             box != nullptr ? box->bottom : srcSize[1],
                             box != nullptr ? box->back : srcSize[2]};
    const uint32_t at[3] = {dstX, dstY, dstZ};
    uint32_t srcSpan[3];
    uint32_t dstSpan[3];
    for (int axis = 0; axis < 3; ++axis) {
        const uint32_t srcBlock = axis < 2 && src.Format().compressed ? 4 : 1;
        const uint32_t dstBlock = axis < 2 && dst.Format().compressed ? 4 : 1;
        // An empty or reversed range fails, as does one past the source. An end off a block edge
        // is allowed only at the subresource's edge.
        if (begin[axis] >= end[axis] || end[axis] > srcSize[axis] || begin[axis] % srcBlock != 0 ||
            (end[axis] % srcBlock != 0 && end[axis] != srcSize[axis])) {
            return false;
        }
        srcSpan[axis] = end[axis] - begin[axis];
        // Example: a compressed source span of 10 texels ending at a width-10 edge becomes
        // (10+3)/4 = 3 uncompressed destination texels. An uncompressed span of 3 becomes 3*4 = 12
        // texels of a compressed destination.
        dstSpan[axis] =
            srcBlock == dstBlock ? srcSpan[axis] : (srcSpan[axis] + srcBlock - 1) / srcBlock * dstBlock;
        // A part block of a compressed destination can only be its last one.
        if (at[axis] % dstBlock != 0 || at[axis] > dstSize[axis] ||
            dstSpan[axis] > dstSize[axis] - at[axis] ||
            (dstSpan[axis] % dstBlock != 0 && at[axis] + dstSpan[axis] != dstSize[axis])) {
            return false;
        }
    }
    region.srcOffset = {int32_t(begin[0]), int32_t(begin[1]), int32_t(begin[2])};
    region.srcExtent = {srcSpan[0], srcSpan[1], srcSpan[2]};
    region.dstOffset = {int32_t(at[0]), int32_t(at[1]), int32_t(at[2])};
    region.dstExtent = {dstSpan[0], dstSpan[1], dstSpan[2]};
    return true;
}

} // namespace kest::d3d11
