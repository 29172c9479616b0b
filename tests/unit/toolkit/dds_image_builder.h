// Builds DDS images byte for byte for the loader's tests.
#pragma once

#include <cstdint>
#include <vector>

#include "DdsHeader.h"

struct DdsImageBuilder {
    Toolkit::DDS_HEADER header{};
    bool dx10 = false;
    Toolkit::DDS_HEADER_DXT10 dx10Header{};
    size_t pixelBytes = 0;

    DdsImageBuilder();

    // A legacy image with the given FourCC.
    static DdsImageBuilder FourCC(char a, char b, char c, char d, uint32_t width, uint32_t height);
    // A legacy image with RGB masks.
    static DdsImageBuilder Rgb(uint32_t bitCount, uint32_t r, uint32_t g, uint32_t b, uint32_t a,
                               uint32_t width, uint32_t height);
    // An image with the DX10 extension.
    static DdsImageBuilder Dx10(uint32_t format, uint32_t dimension, uint32_t width, uint32_t height,
                                uint32_t arraySize);

    DdsImageBuilder& Mips(uint32_t count);
    DdsImageBuilder& Pixels(size_t bytes);
    DdsImageBuilder& Cube(uint32_t caps2);

    // The image; bytes beyond the pixel data are never added, so reading past them is caught by ASan.
    std::vector<uint8_t> Build() const;
};
