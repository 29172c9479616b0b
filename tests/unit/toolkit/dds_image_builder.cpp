/*
 * Assembles DDS files in memory for the loader's tests. The constructor fills a minimal header,
 * the static factories set the size and pixel-format fields, and the chainable setters (Mips,
 * Pixels, Cube) adjust one field each and return the builder. Build then lays the magic, the
 * header, the DX10 header when dx10 is set, and a patterned pixel block into one vector sized
 * exactly to them. Tests may also edit the public fields between a factory and Build to make
 * malformed headers.
 */
#include "dds_image_builder.h"

#include <cstring>

using namespace Toolkit;

DdsImageBuilder::DdsImageBuilder() {
    header.size = sizeof(DDS_HEADER);
    // The four flag bits are combined here; Mips adds one more when it sets a count.
    header.flags = 0x1 | 0x2 | 0x4 | 0x1000; // caps, height, width, pixel format
    header.ddspf.size = sizeof(DDS_PIXELFORMAT);
    header.caps = 0x1000; // texture
}

DdsImageBuilder DdsImageBuilder::FourCC(char a, char b, char c, char d, uint32_t width, uint32_t height) {
    DdsImageBuilder image;
    image.header.width = width;
    image.header.height = height;
    image.header.ddspf.flags = DDS_FOURCC;
    image.header.ddspf.fourCC = MakeFourCC(a, b, c, d);
    return image;
}

DdsImageBuilder DdsImageBuilder::Rgb(uint32_t bitCount, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                                     uint32_t width, uint32_t height) {
    DdsImageBuilder image;
    image.header.width = width;
    image.header.height = height;
    // 0x1 is added to the pixel-format flags only when an alpha mask is given, so a zero alpha
    // mask yields DDS_RGB alone.
    image.header.ddspf.flags = DDS_RGB | (a != 0 ? 0x1u : 0u);
    image.header.ddspf.RGBBitCount = bitCount;
    image.header.ddspf.RBitMask = r;
    image.header.ddspf.GBitMask = g;
    image.header.ddspf.BBitMask = b;
    image.header.ddspf.ABitMask = a;
    return image;
}

DdsImageBuilder DdsImageBuilder::Dx10(uint32_t format, uint32_t dimension, uint32_t width, uint32_t height,
                                      uint32_t arraySize) {
    // A DX10 image is a FourCC image whose code is 'DX10'. Setting dx10 makes Build append
    // dx10Header straight after the main header.
    DdsImageBuilder image = FourCC('D', 'X', '1', '0', width, height);
    image.dx10 = true;
    image.dx10Header.dxgiFormat = format;
    image.dx10Header.resourceDimension = dimension;
    image.dx10Header.arraySize = arraySize;
    return image;
}

DdsImageBuilder& DdsImageBuilder::Mips(uint32_t count) {
    header.mipMapCount = count;
    // The flag bit is set together with the count. Calling Mips(0) still sets the bit, which lets
    // tests check how a zero count is read.
    header.flags |= 0x20000;
    return *this;
}

DdsImageBuilder& DdsImageBuilder::Pixels(size_t bytes) {
    pixelBytes = bytes;
    return *this;
}

DdsImageBuilder& DdsImageBuilder::Cube(uint32_t caps2) {
    header.caps2 = caps2;
    return *this;
}

std::vector<uint8_t> DdsImageBuilder::Build() const {
    // The vector starts zero-filled, so header fields the builder never sets are zero.
    // DDS_MIN_IMAGE_SIZE is where the DX10 header goes, so it spans the magic and the main header.
    // Example: a DX10 image with Pixels(8) gets DDS_MIN_IMAGE_SIZE + sizeof(DDS_HEADER_DXT10) + 8
    // bytes.
    std::vector<uint8_t> bytes(DDS_MIN_IMAGE_SIZE + (dx10 ? sizeof(DDS_HEADER_DXT10) : 0) + pixelBytes);
    const uint32_t magic = DDS_MAGIC;
    std::memcpy(bytes.data(), &magic, sizeof magic);
    std::memcpy(bytes.data() + DDS_HEADERS_OFFSET, &header, sizeof header);
    if (dx10) {
        std::memcpy(bytes.data() + DDS_MIN_IMAGE_SIZE, &dx10Header, sizeof dx10Header);
    }
    // A recognisable pattern, so that tests can tell which bytes a subresource points at.
    for (size_t i = 0; i < pixelBytes; ++i) {
        // The pixel block always ends the vector. Its byte i holds i * 7 + 1 truncated to 8 bits,
        // giving 1, 8, 15, and so on.
        bytes[bytes.size() - pixelBytes + i] = static_cast<uint8_t>(i * 7 + 1);
    }
    return bytes;
}
