// The DXGI formats of WIC pixel formats, the conversions for pixel formats without one, and pixel sizes.
#pragma once

#include <cstddef>

#include <dxgiformat.h>
#include <wincodec.h>

namespace Toolkit {

// The DXGI format that holds the pixel format as it is, or DXGI_FORMAT_UNKNOWN. 96bppRGBFloat has one only
// with the version-2 factory.
DXGI_FORMAT WicToDxgiFormat(const GUID& pixelFormat, bool isWic2);

// The pixel format to convert to, or null when the format has no conversion.
const GUID* WicConversionTarget(const GUID& pixelFormat);

// Bits per pixel, as the factory's component information gives them; 0 on any failure.
size_t GetWicBitsPerPixel(IWICImagingFactory* factory, const GUID& pixelFormat);

} // namespace Toolkit
