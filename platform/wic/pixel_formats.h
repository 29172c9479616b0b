// Layer-internal: what the layer knows of each pixel format, and the conversions between them.
#pragma once

#include <cstdint>
#include <vector>

#include <wincodec.h>

namespace kest::wic {

enum class SampleType {
    None,   // known by its size only: no conversion or scaling reads it
    Packed, // fewer than 8 bits per pixel, or palette indices: expanded before it is scaled
    U8,
    U16, // little-endian
    F32,
};

struct PixelFormatDesc {
    const GUID* guid;
    UINT bitsPerPixel;
    UINT channelCount;
    SampleType sample;
    // Channel positions within a pixel of U8/U16/F32 formats; -1 where the format has none. Gray formats
    // name their one channel as red, green and blue.
    int r, g, b, a;
    bool premultiplied;
    bool cmyk;
    bool indexed;
    // A decoder of the layer can give this format, so the converter takes it as a source.
    bool decoded;
};

// Nothing for a format the layer does not know.
const PixelFormatDesc* FindPixelFormat(const GUID& format);

// The conversions the converter makes: the pairs whose source a decoder gives (to 32bppRGBA always), and a
// known format to itself.
bool CanConvertFormats(const GUID& from, const GUID& to);

// The palette entries are 0xAARRGGBB.
typedef std::vector<WICColor> PaletteColors;

// One row of `width` pixels of `format` (starting at bit 0 of `row`) as straight-alpha RGBA floats from 0
// to 1.
void UnpackRow(const PixelFormatDesc& format, const uint8_t* row, UINT width, const PaletteColors& palette,
               float* rgba);
// The reverse, for formats of U8, U16 or F32 samples.
void PackRow(const PixelFormatDesc& format, const float* rgba, UINT width, uint8_t* row);

// The bytes of a row of `width` pixels, in 64 bits.
inline uint64_t RowBytes(uint64_t width, UINT bitsPerPixel) {
    return (width * bitsPerPixel + 7) / 8;
}

} // namespace kest::wic
