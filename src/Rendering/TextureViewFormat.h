// The format of the shader-resource view made for an existing texture: a view cannot be typeless, so the
// typeless formats the system meets get a typed one; every other format is used unchanged.
#pragma once

#include <dxgiformat.h>

namespace Kest {

DXGI_FORMAT ShaderViewFormatFor(DXGI_FORMAT textureFormat);

} // namespace Kest
