/*
 * Maps a texture format to a view format with one switch. Each listed typeless format gets one
 * typed member of its family; for example, R8G8B8A8_TYPELESS is viewed as R8G8B8A8_UNORM.
 */
#include "TextureViewFormat.h"

namespace Kest {

DXGI_FORMAT ShaderViewFormatFor(DXGI_FORMAT textureFormat) {
    switch (textureFormat) {
    case DXGI_FORMAT_R32G32B32A32_TYPELESS:
        return DXGI_FORMAT_R32G32B32A32_UINT;
    case DXGI_FORMAT_R32G32B32_TYPELESS:
        return DXGI_FORMAT_R32G32B32_UINT;
    case DXGI_FORMAT_R16G16B16A16_TYPELESS:
        return DXGI_FORMAT_R16G16B16A16_UNORM;
    case DXGI_FORMAT_R32G32_TYPELESS:
        return DXGI_FORMAT_R32G32_UINT;
    case DXGI_FORMAT_R32G8X24_TYPELESS:
        // This depth-stencil layout is viewed through its 32-bit float part, and the remaining
        // bits are not read.
        return DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS;
    case DXGI_FORMAT_R10G10B10A2_TYPELESS:
        return DXGI_FORMAT_R10G10B10A2_UINT;
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
        return DXGI_FORMAT_R8G8B8A8_UNORM;
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
        return DXGI_FORMAT_B8G8R8A8_UNORM;
    default:
        return textureFormat;
    }
}

} // namespace Kest
