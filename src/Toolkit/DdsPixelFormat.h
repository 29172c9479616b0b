// DXGI formats of legacy DDS images (those without the DX10 extension) and the alpha mode of an image.
#pragma once

#include "DDSTextureLoader.h"
#include "DdsHeader.h"

namespace Toolkit {

// DXGI_FORMAT_UNKNOWN when the pixel format matches no known layout.
DXGI_FORMAT DxgiFormatFromDdsPixelFormat(const DDS_PIXELFORMAT& pixelFormat);

DDS_ALPHA_MODE GetDdsAlphaMode(const DdsHeaders& headers);

} // namespace Toolkit
