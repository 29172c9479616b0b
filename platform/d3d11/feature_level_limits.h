// The texture sizes each feature level allows: a device made for a lower level refuses larger textures as
// Direct3D does, so that callers' size checks for those levels meet the same answers here.
#pragma once

#include "d3d11.h"

namespace kest::d3d11 {

// False for any level the layer does not grant.
bool IsGrantedFeatureLevel(D3D_FEATURE_LEVEL level);

bool FitsFeatureLevel(D3D_FEATURE_LEVEL level, const D3D11_TEXTURE1D_DESC& desc);
bool FitsFeatureLevel(D3D_FEATURE_LEVEL level, const D3D11_TEXTURE2D_DESC& desc);
bool FitsFeatureLevel(D3D_FEATURE_LEVEL level, const D3D11_TEXTURE3D_DESC& desc);

} // namespace kest::d3d11
