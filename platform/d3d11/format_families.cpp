#include "format_families.h"

#include <utility>

namespace kest::d3d11 {
namespace {

// The enumeration lists most families as one run, from the typeless format to the last of its members; the
// B8G8R8A8 and B8G8R8X8 families are split by later additions and come first.
DXGI_FORMAT FamilyOf(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_UNORM_SRGB:
        return DXGI_FORMAT_B8G8R8A8_TYPELESS;
    case DXGI_FORMAT_B8G8R8X8_UNORM:
    case DXGI_FORMAT_B8G8R8X8_UNORM_SRGB:
        return DXGI_FORMAT_B8G8R8X8_TYPELESS;
    default:
        break;
    }
    static constexpr std::pair<DXGI_FORMAT, DXGI_FORMAT> kRuns[] = {
        {DXGI_FORMAT_R32G32B32A32_TYPELESS, DXGI_FORMAT_R32G32B32A32_SINT},
        {DXGI_FORMAT_R32G32B32_TYPELESS, DXGI_FORMAT_R32G32B32_SINT},
        {DXGI_FORMAT_R16G16B16A16_TYPELESS, DXGI_FORMAT_R16G16B16A16_SINT},
        {DXGI_FORMAT_R32G32_TYPELESS, DXGI_FORMAT_R32G32_SINT},
        {DXGI_FORMAT_R32G8X24_TYPELESS, DXGI_FORMAT_X32_TYPELESS_G8X24_UINT},
        {DXGI_FORMAT_R10G10B10A2_TYPELESS, DXGI_FORMAT_R10G10B10A2_UINT},
        {DXGI_FORMAT_R8G8B8A8_TYPELESS, DXGI_FORMAT_R8G8B8A8_SINT},
        {DXGI_FORMAT_R16G16_TYPELESS, DXGI_FORMAT_R16G16_SINT},
        {DXGI_FORMAT_R32_TYPELESS, DXGI_FORMAT_R32_SINT},
        {DXGI_FORMAT_R24G8_TYPELESS, DXGI_FORMAT_X24_TYPELESS_G8_UINT},
        {DXGI_FORMAT_R8G8_TYPELESS, DXGI_FORMAT_R8G8_SINT},
        {DXGI_FORMAT_R16_TYPELESS, DXGI_FORMAT_R16_SINT},
        {DXGI_FORMAT_R8_TYPELESS, DXGI_FORMAT_R8_SINT},
        {DXGI_FORMAT_BC1_TYPELESS, DXGI_FORMAT_BC1_UNORM_SRGB},
        {DXGI_FORMAT_BC2_TYPELESS, DXGI_FORMAT_BC2_UNORM_SRGB},
        {DXGI_FORMAT_BC3_TYPELESS, DXGI_FORMAT_BC3_UNORM_SRGB},
        {DXGI_FORMAT_BC4_TYPELESS, DXGI_FORMAT_BC4_SNORM},
        {DXGI_FORMAT_BC5_TYPELESS, DXGI_FORMAT_BC5_SNORM},
        {DXGI_FORMAT_B8G8R8A8_TYPELESS, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB},
        {DXGI_FORMAT_B8G8R8X8_TYPELESS, DXGI_FORMAT_B8G8R8X8_UNORM_SRGB},
        {DXGI_FORMAT_BC6H_TYPELESS, DXGI_FORMAT_BC6H_SF16},
        {DXGI_FORMAT_BC7_TYPELESS, DXGI_FORMAT_BC7_UNORM_SRGB},
    };
    for (const auto& [typeless, last] : kRuns) {
        if (format >= typeless && format <= last) {
            return typeless;
        }
    }
    return format; // a family of its own: R11G11B10_FLOAT, A8_UNORM, the packed 16-bit formats
}

// Block-compressed data may be copied into an integer format of its block's size to be written by shaders,
// and back (the shared-exponent format counts as a block of one texel).
bool SameBitsAsBlock(DXGI_FORMAT blockFamily, DXGI_FORMAT texel) {
    switch (blockFamily) {
    case DXGI_FORMAT_R9G9B9E5_SHAREDEXP:
        return texel == DXGI_FORMAT_R32_UINT || texel == DXGI_FORMAT_R32_SINT;
    case DXGI_FORMAT_BC1_TYPELESS:
    case DXGI_FORMAT_BC4_TYPELESS:
        return texel == DXGI_FORMAT_R16G16B16A16_UINT || texel == DXGI_FORMAT_R16G16B16A16_SINT ||
               texel == DXGI_FORMAT_R32G32_UINT || texel == DXGI_FORMAT_R32G32_SINT;
    case DXGI_FORMAT_BC2_TYPELESS:
    case DXGI_FORMAT_BC3_TYPELESS:
    case DXGI_FORMAT_BC5_TYPELESS:
    case DXGI_FORMAT_BC6H_TYPELESS:
    case DXGI_FORMAT_BC7_TYPELESS:
        return texel == DXGI_FORMAT_R32G32B32A32_FLOAT || texel == DXGI_FORMAT_R32G32B32A32_UINT ||
               texel == DXGI_FORMAT_R32G32B32A32_SINT;
    default:
        return false;
    }
}

} // namespace

bool CopyableFormats(DXGI_FORMAT a, DXGI_FORMAT b) {
    const DXGI_FORMAT familyA = FamilyOf(a);
    const DXGI_FORMAT familyB = FamilyOf(b);
    return familyA == familyB || SameBitsAsBlock(familyA, b) || SameBitsAsBlock(familyB, a);
}

} // namespace kest::d3d11
