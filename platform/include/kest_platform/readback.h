// Layer-internal: reads a texture's pixels back to the CPU, for tests and tools.
#pragma once

#include <cstdint>
#include <vector>

#include "../d3d11.h"

namespace kest::platform {

// Copies one subresource of a 2-D texture (a render target, a swap chain's back buffer, any colour texture of
// 4 bytes per pixel) into `pixels`, rows of `rowPitch` bytes (width * 4, tightly packed), in the texture's
// own channel order. Waits for the work recorded on the context before it. E_INVALIDARG for anything else.
HRESULT ReadTexture2D(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Resource* resource,
                      UINT subresource, std::vector<uint8_t>& pixels, UINT& width, UINT& height,
                      UINT& rowPitch);

} // namespace kest::platform
