// Sizes of DXGI formats and of the surfaces stored in them, and their sRGB forms.
#pragma once

#include <cstddef>
#include <cstdint>

#include <windows.h>

#include <dxgiformat.h>

namespace Toolkit {

// Bits per pixel of a format; 0 for a format without a known size.
size_t DxgiBitsPerPixel(DXGI_FORMAT format);

// Byte size, row bytes and row count of one surface of width × height pixels. Sizes are exact in 64 bits;
// HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW) when they do not fit. Any output may be null.
HRESULT GetDdsSurfaceInfo(uint64_t width, uint64_t height, DXGI_FORMAT format, uint64_t* numBytes,
                          uint64_t* rowBytes, uint64_t* numRows);

// The sRGB form of a format, or the format itself when it has none.
DXGI_FORMAT MakeSrgbFormat(DXGI_FORMAT format);

} // namespace Toolkit
