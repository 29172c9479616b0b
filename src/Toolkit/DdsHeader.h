// The headers at the start of a DirectDraw Surface image, their flags, and their checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include <d3d11.h>

namespace Toolkit {

constexpr uint32_t DDS_MAGIC = 0x20534444; // "DDS "
constexpr size_t DDS_HEADERS_OFFSET = 4;

// Pixel format flags.
constexpr uint32_t DDS_ALPHA = 0x00000002;
constexpr uint32_t DDS_FOURCC = 0x00000004;
constexpr uint32_t DDS_RGB = 0x00000040;
constexpr uint32_t DDS_LUMINANCE = 0x00020000;
constexpr uint32_t DDS_BUMPDUDV = 0x00080000;

// Header flags.
constexpr uint32_t DDS_HEADER_FLAGS_HEIGHT = 0x00000002;
constexpr uint32_t DDS_HEADER_FLAGS_VOLUME = 0x00800000;

// caps2.
constexpr uint32_t DDS_CUBEMAP = 0x00000200;
constexpr uint32_t DDS_CUBEMAP_ALLFACES = 0x0000FE00;

// DX10 extension: misc flag and the alpha-mode bits of misc flags 2.
constexpr uint32_t DDS_RESOURCE_MISC_TEXTURECUBE = 0x4;
constexpr uint32_t DDS_MISC_FLAGS2_ALPHA_MODE_MASK = 0x7;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

struct DDS_PIXELFORMAT {
    uint32_t size;
    uint32_t flags;
    uint32_t fourCC;
    uint32_t RGBBitCount;
    uint32_t RBitMask;
    uint32_t GBitMask;
    uint32_t BBitMask;
    uint32_t ABitMask;
};

struct DDS_HEADER {
    uint32_t size;
    uint32_t flags;
    uint32_t height;
    uint32_t width;
    uint32_t pitchOrLinearSize;
    uint32_t depth;
    uint32_t mipMapCount;
    uint32_t reserved1[11];
    DDS_PIXELFORMAT ddspf;
    uint32_t caps;
    uint32_t caps2;
    uint32_t caps3;
    uint32_t caps4;
    uint32_t reserved2;
};

// Fields are kept as the file's integers: a resource dimension or format read from a file may be any value.
struct DDS_HEADER_DXT10 {
    uint32_t dxgiFormat;
    uint32_t resourceDimension;
    uint32_t miscFlag;
    uint32_t arraySize;
    uint32_t miscFlags2;
};

static_assert(sizeof(DDS_PIXELFORMAT) == 32, "DDS pixel format is 32 bytes");
static_assert(sizeof(DDS_HEADER) == 124, "DDS header is 124 bytes");
static_assert(sizeof(DDS_HEADER_DXT10) == 20, "DDS DX10 header is 20 bytes");

constexpr size_t DDS_MIN_IMAGE_SIZE = DDS_HEADERS_OFFSET + sizeof(DDS_HEADER);
constexpr size_t DDS_MIN_DX10_IMAGE_SIZE = DDS_MIN_IMAGE_SIZE + sizeof(DDS_HEADER_DXT10);

// The headers of an image, copied out of its bytes (which need not be aligned).
struct DdsHeaders {
    DDS_HEADER header;
    bool hasDx10;
    DDS_HEADER_DXT10 dx10; // zero without the extension
};

// Checks the magic and the header sizes of the image held in data and finds its pixel data. E_FAIL for an
// image too short for its headers or with wrong magic or sizes.
HRESULT GetDdsHeaders(const uint8_t* data, size_t size, DdsHeaders* headers, const uint8_t** bitData,
                      size_t* bitSize);

} // namespace Toolkit
