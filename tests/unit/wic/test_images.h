// Small images in each container the imaging component decodes, written by the tests with the same
// libraries (and a BMP and test container written by hand), so that each test shows the bytes it decodes.
#pragma once

#include <guiddef.h>

#include <cstdint>
#include <optional>
#include <vector>

typedef std::vector<uint8_t> Bytes;

struct PngImage {
    uint32_t width = 1;
    uint32_t height = 1;
    int colorType = 2; // PNG colour type: 0 gray, 2 RGB, 3 palette, 4 gray+alpha, 6 RGBA
    int bitDepth = 8;
    Bytes rows;    // the samples as PNG stores them (16-bit big-endian, low depths packed), no filter bytes
    Bytes palette; // R, G, B per entry
    Bytes alphas;  // tRNS: alpha of the first palette entries
    std::optional<int> srgbIntent;
    bool interlaced = false;
};
Bytes EncodePng(const PngImage& image);

// components 1 (gray), 3 (RGB) or 4 (CMYK, stored inverted as Adobe's files do); exifColorSpace adds an EXIF
// block with that ColorSpace.
Bytes EncodeJpeg(uint32_t width, uint32_t height, int components, const Bytes& samples,
                 std::optional<uint16_t> exifColorSpace = std::nullopt);

// One 8-bit indexed frame; palette is R, G, B per entry (2, 4, ..., 256 entries).
Bytes EncodeGif(uint32_t width, uint32_t height, const Bytes& palette, const Bytes& indices,
                int transparentIndex = -1, bool interlaced = false);

// RGB (3 samples) or RGBA with unassociated alpha (4 samples) per pixel.
Bytes EncodeTiff(uint32_t width, uint32_t height, int samplesPerPixel, const Bytes& samples);

// A bottom-up BMP with a 40-byte header (24 bits) or a 108-byte header with bit fields and an alpha mask
// (32 bits); pixels are B, G, R (, A) from the top row down.
Bytes EncodeBmp(uint32_t width, uint32_t height, int bitCount, const Bytes& pixels);
// The header of a BMP in a form the decoder refuses: `bitCount` bits per pixel and `compression`.
Bytes BmpHeaderOnly(int bitCount, uint32_t compression);

// The raw test container (KEST_SIM_WIC_TEST_CODEC=1).
Bytes EncodeTestContainer(const GUID& pixelFormat, uint32_t width, uint32_t height, uint32_t stride,
                          const Bytes& pixels);

// The first `size` bytes.
Bytes Truncated(const Bytes& bytes, size_t size);
