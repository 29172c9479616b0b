/*
 * Maps the legacy pixel format of a DirectDraw Surface header to a DXGI format, and reads the
 * image's alpha mode. DxgiFormatFromDdsPixelFormat lets the first set flag, in the order RGB,
 * luminance, alpha, bump, FourCC, choose one table. FindMasked compares the bit count and all four
 * masks with each row, while FourCC codes are looked up by value.
 */
#include "DdsPixelFormat.h"

namespace Toolkit {

namespace {

// One row of a mask table: the bit count and channel masks an image must carry exactly, and the
// format they stand for.
struct MaskedFormat {
    uint32_t bitCount;
    uint32_t red, green, blue, alpha;
    DXGI_FORMAT format;
};

constexpr MaskedFormat RGB_FORMATS[] = {
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, DXGI_FORMAT_R8G8B8A8_UNORM},
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, DXGI_FORMAT_B8G8R8A8_UNORM},
    {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000000, DXGI_FORMAT_B8G8R8X8_UNORM},
    {32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000, DXGI_FORMAT_R10G10B10A2_UNORM},
    {32, 0x0000FFFF, 0xFFFF0000, 0x00000000, 0x00000000, DXGI_FORMAT_R16G16_UNORM},
    {32, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000, DXGI_FORMAT_R32_FLOAT},
    {16, 0x7C00, 0x03E0, 0x001F, 0x8000, DXGI_FORMAT_B5G5R5A1_UNORM},
    {16, 0xF800, 0x07E0, 0x001F, 0x0000, DXGI_FORMAT_B5G6R5_UNORM},
    {16, 0x0F00, 0x00F0, 0x000F, 0xF000, DXGI_FORMAT_B4G4R4A4_UNORM},
};

constexpr MaskedFormat LUMINANCE_FORMATS[] = {
    {8, 0x000000FF, 0, 0, 0, DXGI_FORMAT_R8_UNORM},
    {16, 0x0000FFFF, 0, 0, 0, DXGI_FORMAT_R16_UNORM},
    {16, 0x000000FF, 0, 0, 0x0000FF00, DXGI_FORMAT_R8G8_UNORM},
};

constexpr MaskedFormat BUMP_FORMATS[] = {
    {16, 0x00FF, 0xFF00, 0, 0, DXGI_FORMAT_R8G8_SNORM},
    {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000, DXGI_FORMAT_R8G8B8A8_SNORM},
    {32, 0x0000FFFF, 0xFFFF0000, 0, 0, DXGI_FORMAT_R16G16_SNORM},
};

struct FourCCFormat {
    uint32_t fourCC;
    DXGI_FORMAT format;
};

// Codes are compared with the whole 32-bit FourCC field, MakeFourCC packing the first letter into
// the low byte.
constexpr FourCCFormat FOURCC_FORMATS[] = {
    {MakeFourCC('D', 'X', 'T', '1'), DXGI_FORMAT_BC1_UNORM},
    {MakeFourCC('D', 'X', 'T', '2'), DXGI_FORMAT_BC2_UNORM},
    {MakeFourCC('D', 'X', 'T', '3'), DXGI_FORMAT_BC2_UNORM},
    {MakeFourCC('D', 'X', 'T', '4'), DXGI_FORMAT_BC3_UNORM},
    {MakeFourCC('D', 'X', 'T', '5'), DXGI_FORMAT_BC3_UNORM},
    {MakeFourCC('A', 'T', 'I', '1'), DXGI_FORMAT_BC4_UNORM},
    {MakeFourCC('B', 'C', '4', 'U'), DXGI_FORMAT_BC4_UNORM},
    {MakeFourCC('B', 'C', '4', 'S'), DXGI_FORMAT_BC4_SNORM},
    {MakeFourCC('A', 'T', 'I', '2'), DXGI_FORMAT_BC5_UNORM},
    {MakeFourCC('B', 'C', '5', 'U'), DXGI_FORMAT_BC5_UNORM},
    {MakeFourCC('B', 'C', '5', 'S'), DXGI_FORMAT_BC5_SNORM},
    {MakeFourCC('R', 'G', 'B', 'G'), DXGI_FORMAT_R8G8_B8G8_UNORM},
    {MakeFourCC('G', 'R', 'G', 'B'), DXGI_FORMAT_G8R8_G8B8_UNORM},
    {MakeFourCC('Y', 'U', 'Y', '2'), DXGI_FORMAT_YUY2},
    // Older writers store these formats as their numbers in the FourCC field.
    {36, DXGI_FORMAT_R16G16B16A16_UNORM},
    {110, DXGI_FORMAT_R16G16B16A16_SNORM},
    {111, DXGI_FORMAT_R16_FLOAT},
    {112, DXGI_FORMAT_R16G16_FLOAT},
    {113, DXGI_FORMAT_R16G16B16A16_FLOAT},
    {114, DXGI_FORMAT_R32_FLOAT},
    {115, DXGI_FORMAT_R32G32_FLOAT},
    {116, DXGI_FORMAT_R32G32B32A32_FLOAT},
};

template <size_t N>
DXGI_FORMAT FindMasked(const MaskedFormat (&table)[N], const DDS_PIXELFORMAT& pf) {
    for (const MaskedFormat& row : table) {
        // All five fields must match exactly: 16 bits with masks 0xF800, 0x07E0, 0x001F and 0
        // gives B5G6R5, while any differing mask leaves the format unknown.
        if (row.bitCount == pf.RGBBitCount && row.red == pf.RBitMask && row.green == pf.GBitMask &&
            row.blue == pf.BBitMask && row.alpha == pf.ABitMask) {
            return row.format;
        }
    }
    return DXGI_FORMAT_UNKNOWN;
}

} // namespace

DXGI_FORMAT DxgiFormatFromDdsPixelFormat(const DDS_PIXELFORMAT& pixelFormat) {
    // Only the first flag found decides: a header with both RGB and FourCC set is looked up only
    // in the RGB table, and an unmatched mask returns unknown without trying the FourCC codes.
    if (pixelFormat.flags & DDS_RGB) {
        return FindMasked(RGB_FORMATS, pixelFormat);
    }
    if (pixelFormat.flags & DDS_LUMINANCE) {
        return FindMasked(LUMINANCE_FORMATS, pixelFormat);
    }
    if (pixelFormat.flags & DDS_ALPHA) {
        // Alpha-only images are recognized only at 8 bits per pixel.
        return pixelFormat.RGBBitCount == 8 ? DXGI_FORMAT_A8_UNORM : DXGI_FORMAT_UNKNOWN;
    }
    if (pixelFormat.flags & DDS_BUMPDUDV) {
        return FindMasked(BUMP_FORMATS, pixelFormat);
    }
    if (pixelFormat.flags & DDS_FOURCC) {
        for (const FourCCFormat& row : FOURCC_FORMATS) {
            if (row.fourCC == pixelFormat.fourCC) {
                return row.format;
            }
        }
    }
    return DXGI_FORMAT_UNKNOWN;
}

DDS_ALPHA_MODE GetDdsAlphaMode(const DdsHeaders& headers) {
    if (headers.hasDx10) {
        // The low three bits of miscFlags2 hold the mode, and 0, 5, 6 and 7 report unknown; a DX10
        // header decides even then, so the FourCC rule below is not tried.
        const uint32_t mode = headers.dx10.miscFlags2 & DDS_MISC_FLAGS2_ALPHA_MODE_MASK;
        switch (mode) {
        case DDS_ALPHA_MODE_STRAIGHT:
        case DDS_ALPHA_MODE_PREMULTIPLIED:
        case DDS_ALPHA_MODE_OPAQUE:
        case DDS_ALPHA_MODE_CUSTOM:
            return static_cast<DDS_ALPHA_MODE>(mode);
        default:
            return DDS_ALPHA_MODE_UNKNOWN;
        }
    }
    const uint32_t fourCC = headers.header.ddspf.fourCC;
    if ((headers.header.ddspf.flags & DDS_FOURCC) &&
        (fourCC == MakeFourCC('D', 'X', 'T', '2') || fourCC == MakeFourCC('D', 'X', 'T', '4'))) {
        return DDS_ALPHA_MODE_PREMULTIPLIED;
    }
    return DDS_ALPHA_MODE_UNKNOWN;
}

} // namespace Toolkit
