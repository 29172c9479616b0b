// Which formats Direct3D copies between. A copy between formats of two families is dropped whole, the
// destination left as it was, even where the texels have the same size: the bytes would mean something else.
#pragma once

#include "dxgiformat.h"

namespace kest::d3d11 {

// Whether CopyResource and CopySubresourceRegion copy between textures of these formats: the two are of one
// typeless family (R8G8B8A8_UNORM and R8G8B8A8_UNORM_SRGB, D24_UNORM_S8_UINT and R24G8_TYPELESS), or one is
// block-compressed (or shares an exponent) and the other an uncompressed integer format whose texel is as
// large as its block.
bool CopyableFormats(DXGI_FORMAT a, DXGI_FORMAT b);

} // namespace kest::d3d11
