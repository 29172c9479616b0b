// Layer-internal: the checks every CopyPixels makes, and copying a rectangle of rows of any pixel size.
#pragma once

#include <cstdint>

#include <wincodec.h>

namespace kest::wic {

// Checks a CopyPixels request on an image of width x height at bitsPerPixel and gives the rectangle to copy
// (the whole image for a null rect): E_INVALIDARG for a null buffer, a rectangle outside the image or a
// stride shorter than a row of it, WINCODEC_ERR_INSUFFICIENTBUFFER when the rows do not fit the buffer.
HRESULT CheckCopyRequest(UINT width, UINT height, UINT bitsPerPixel, const WICRect* rect, UINT stride,
                         UINT bufferSize, const BYTE* buffer, WICRect* resolved);

// Copies `rect` of an image whose rows lie `sourceStride` bytes apart into rows `stride` apart, each starting
// at bit 0 of its first byte.
void CopyRect(const uint8_t* source, uint64_t sourceStride, UINT bitsPerPixel, const WICRect& rect,
              UINT stride, BYTE* buffer);

} // namespace kest::wic
