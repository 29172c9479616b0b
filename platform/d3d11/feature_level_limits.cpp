/*
 * Maps each feature level to a fixed set of texture size limits and checks 1D, 2D (including cube)
 * and 3D descriptions against them; a level outside the table fits nothing.
 */
#include "feature_level_limits.h"

namespace kest::d3d11 {
namespace {

struct TextureLimits {
    UINT dimension1D;
    UINT dimension2D;
    UINT dimensionCube;
    UINT dimension3D;
    UINT arraySize; // 1: no texture arrays (a cube map's six faces still count as one cube)
    bool cubeArrays;
};

// Levels 9_1 and 9_2 share limits, as do 11_0 and 11_1; any other value gives nullptr.
const TextureLimits* LimitsOf(D3D_FEATURE_LEVEL level) {
    static constexpr TextureLimits level9_1{2048, 2048, 512, 256, 1, false};
    static constexpr TextureLimits level9_3{4096, 4096, 4096, 256, 1, false};
    static constexpr TextureLimits level10_0{8192, 8192, 8192, 2048, 512, false};
    static constexpr TextureLimits level10_1{8192, 8192, 8192, 2048, 512, true};
    static constexpr TextureLimits level11{16384, 16384, 16384, 2048, 2048, true};
    switch (level) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
        return &level9_1;
    case D3D_FEATURE_LEVEL_9_3:
        return &level9_3;
    case D3D_FEATURE_LEVEL_10_0:
        return &level10_0;
    case D3D_FEATURE_LEVEL_10_1:
        return &level10_1;
    case D3D_FEATURE_LEVEL_11_0:
    case D3D_FEATURE_LEVEL_11_1:
        return &level11;
    }
    return nullptr;
}

} // namespace

bool IsGrantedFeatureLevel(D3D_FEATURE_LEVEL level) {
    return LimitsOf(level) != nullptr;
}

bool FitsFeatureLevel(D3D_FEATURE_LEVEL level, const D3D11_TEXTURE1D_DESC& desc) {
    const TextureLimits* limits = LimitsOf(level);
    return limits != nullptr && desc.Width <= limits->dimension1D && desc.ArraySize <= limits->arraySize;
}

bool FitsFeatureLevel(D3D_FEATURE_LEVEL level, const D3D11_TEXTURE2D_DESC& desc) {
    const TextureLimits* limits = LimitsOf(level);
    if (limits == nullptr) {
        return false;
    }
    if ((desc.MiscFlags & D3D11_RESOURCE_MISC_TEXTURECUBE) != 0) {
        // Each cube takes six slices. ArraySize 6 is one cube, which fits even at 9_1 where
        // arraySize is 1. ArraySize 12 is two cubes and needs cubeArrays, so 10_0 refuses it and
        // 10_1 allows it.
        const UINT cubes = desc.ArraySize / 6;
        return desc.Width <= limits->dimensionCube && desc.Height <= limits->dimensionCube &&
               (cubes <= 1 || (limits->cubeArrays && desc.ArraySize <= limits->arraySize));
    }
    // At 9_3, 4096x4096 fits and 8192x4096 does not.
    return desc.Width <= limits->dimension2D && desc.Height <= limits->dimension2D &&
           desc.ArraySize <= limits->arraySize;
}

// 3D textures have no array size; all three dimensions share one limit, 256 at the 9_x levels.
bool FitsFeatureLevel(D3D_FEATURE_LEVEL level, const D3D11_TEXTURE3D_DESC& desc) {
    const TextureLimits* limits = LimitsOf(level);
    return limits != nullptr && desc.Width <= limits->dimension3D && desc.Height <= limits->dimension3D &&
           desc.Depth <= limits->dimension3D;
}

} // namespace kest::d3d11
