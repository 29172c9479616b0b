// PNG through libpng. Samples come out as the platform's decoder gives them: colour in BGR order for 8-bit
// samples, 16-bit samples little-endian, gray below 8 bits and palette indices packed as stored.
#include <png.h>

#include <cstring>
#include <vector>

#include "container.h"

namespace kest::wic {

namespace {

// libpng's read callback over the ByteCursor. Comparing against the remaining bytes, rather than
// adding to the position, cannot overflow while position stays within size. png_error does not
// return: it ends in OnError's jump.
void ReadBytes(png_structp png, png_bytep out, size_t length) {
    auto* reader = static_cast<ByteCursor*>(png_get_io_ptr(png));
    if (length > reader->size - reader->position) {
        png_error(png, "truncated");
    }
    std::memcpy(out, reader->data + reader->position, length);
    reader->position += length;
}

// Ends every libpng error by jumping back to the setjmp of the function in use; the message is
// dropped.
void OnError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

// Warnings are ignored, so libpng prints nothing.
void OnWarning(png_structp, png_const_charp) {}

// One libpng read of the image, released on every path. libpng reports errors by jumping back to the
// setjmp of the function using it, so those functions keep no objects with destructors after their setjmp.
struct PngRead {
    // If creation fails, png stays null and no info struct is made, and Ok() reports it. libpng
    // then reads only through ReadBytes over `reader`.
    explicit PngRead(const ImageBytes& bytes) : reader{bytes.data, bytes.size, 0} {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
        if (png != nullptr) {
            info = png_create_info_struct(png);
            png_set_read_fn(png, &reader, ReadBytes);
        }
    }
    // Runs on every path, including failed creation; libpng skips structures that are null.
    ~PngRead() { png_destroy_read_struct(&png, &info, nullptr); }
    // A copy would destroy the same structures twice, and libpng holds the address of `reader`,
    // which must not move.
    PngRead(const PngRead&) = delete;
    PngRead& operator=(const PngRead&) = delete;

    bool Ok() const { return png != nullptr && info != nullptr; }

    ByteCursor reader;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// The pixel format the platform's decoder reports for a colour type and bit depth; null when none.
const GUID* FormatOf(int colorType, int bitDepth) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        switch (bitDepth) {
        case 1:
            return &GUID_WICPixelFormatBlackWhite;
        case 2:
            return &GUID_WICPixelFormat2bppGray;
        case 4:
            return &GUID_WICPixelFormat4bppGray;
        case 8:
            return &GUID_WICPixelFormat8bppGray;
        case 16:
            return &GUID_WICPixelFormat16bppGray;
        }
        return nullptr;
    case PNG_COLOR_TYPE_PALETTE:
        switch (bitDepth) {
        case 1:
            return &GUID_WICPixelFormat1bppIndexed;
        case 2:
            return &GUID_WICPixelFormat2bppIndexed;
        case 4:
            return &GUID_WICPixelFormat4bppIndexed;
        case 8:
            return &GUID_WICPixelFormat8bppIndexed;
        }
        return nullptr;
    case PNG_COLOR_TYPE_RGB:
        // 8-bit RGB is reported as BGR because Decode swaps it; 16-bit keeps RGB order.
        return bitDepth == 8    ? &GUID_WICPixelFormat24bppBGR
               : bitDepth == 16 ? &GUID_WICPixelFormat48bppRGB
                                : nullptr;
    case PNG_COLOR_TYPE_RGB_ALPHA:
    // Gray with alpha is reported as colour because Decode expands it to RGB.
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return bitDepth == 8    ? &GUID_WICPixelFormat32bppBGRA
               : bitDepth == 16 ? &GUID_WICPixelFormat64bppRGBA
                                : nullptr;
    }
    return nullptr;
}

class PngContainer : public Container {
public:
    explicit PngContainer(const ImageBytes& bytes) : bytes_(bytes) {}

    // Reads only the chunks before the image data. It fills header_, and keeps the colour type and
    // bit depth that Decode needs to choose its transforms.
    HRESULT ReadHeader() {
        PngRead read(bytes_);
        if (!read.Ok()) {
            return E_OUTOFMEMORY;
        }
        png_uint_32 width = 0;
        png_uint_32 height = 0;
        int bitDepth = 0;
        int colorType = 0;
        int intent = 0;
        png_colorp colours = nullptr;
        int colourCount = 0;
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        // Any libpng error after this point, including truncation in ReadBytes, returns here with
        // a nonzero value, and the function then returns BADHEADER; PngRead's destructor still
        // runs.
        if (setjmp(png_jmpbuf(read.png))) {
            return WINCODEC_ERR_BADHEADER;
        }
        // Raises libpng's own width and height limits to 0x7FFFFFFF, the largest PNG allows.
        png_set_user_limits(read.png, 0x7FFFFFFF, 0x7FFFFFFF);
        png_read_info(read.png, read.info);
        png_get_IHDR(read.png, read.info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
        const bool srgb = png_get_sRGB(read.png, read.info, &intent) != 0;
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            png_get_PLTE(read.png, read.info, &colours, &colourCount);
            png_get_tRNS(read.png, read.info, &alphas, &alphaCount, nullptr);
        }
        const GUID* format = FormatOf(colorType, bitDepth);
        // A palette image with no PLTE chunk is refused.
        if (format == nullptr || (colorType == PNG_COLOR_TYPE_PALETTE && colours == nullptr)) {
            return WINCODEC_ERR_BADHEADER;
        }
        header_.container = GUID_ContainerFormatPng;
        header_.width = width;
        header_.height = height;
        header_.pixelFormat = *format;
        header_.hasMetadata = true;
        if (srgb) {
            header_.srgbRenderingIntent = static_cast<uint8_t>(intent);
        }
        // Entries beyond the tRNS count are opaque. A red entry with tRNS alpha 0x80 becomes
        // 0x80FF0000. With no tRNS, alphaCount stays 0, so alphas is never read.
        for (int i = 0; i < colourCount; ++i) {
            const WICColor alpha = i < alphaCount ? alphas[i] : 0xFF;
            header_.palette.push_back(alpha << 24 | WICColor{colours[i].red} << 16 |
                                      WICColor{colours[i].green} << 8 | colours[i].blue);
        }
        colorType_ = colorType;
        bitDepth_ = bitDepth;
        return S_OK;
    }

protected:
    // A second pass over the bytes from their start, with transforms chosen from what ReadHeader
    // kept. The rows point into the caller's buffer, which must hold height rows of `stride` bytes
    // each.
    HRESULT Decode(uint8_t* pixels, size_t stride) override {
        PngRead read(bytes_);
        if (!read.Ok()) {
            return E_OUTOFMEMORY;
        }
        std::vector<png_bytep> rows(header_.height);
        for (UINT y = 0; y < header_.height; ++y) {
            rows[y] = pixels + y * stride;
        }
        if (setjmp(png_jmpbuf(read.png))) {
            return WINCODEC_ERR_BADIMAGE;
        }
        png_set_user_limits(read.png, 0x7FFFFFFF, 0x7FFFFFFF);
        png_read_info(read.png, read.info);
        // Swapping makes 16-bit samples little-endian, matching U16.
        if (bitDepth_ == 16) {
            png_set_swap(read.png);
        }
        if (colorType_ == PNG_COLOR_TYPE_GRAY_ALPHA) {
            png_set_gray_to_rgb(read.png);
        }
        // Only 8-bit RGB and RGBA are swapped to BGR. Gray with alpha lacks the colour bit, but
        // after expansion R = G = B, so order does not matter. Palette images keep their indices
        // packed.
        if (bitDepth_ == 8 && (colorType_ & PNG_COLOR_MASK_COLOR) != 0 &&
            colorType_ != PNG_COLOR_TYPE_PALETTE) {
            png_set_bgr(read.png);
        }
        // Interlaced images are fully assembled by png_read_image.
        png_set_interlace_handling(read.png);
        png_read_update_info(read.png, read.info);
        // The transformed row size must equal the caller's stride; a mismatch is refused instead
        // of writing past the rows.
        if (png_get_rowbytes(read.png, read.info) != stride) {
            return WINCODEC_ERR_BADIMAGE;
        }
        png_read_image(read.png, rows.data());
        return S_OK;
    }

private:
    ImageBytes bytes_;
    int colorType_ = 0;
    int bitDepth_ = 0;
};

} // namespace

HRESULT OpenPngContainer(const ImageBytes& bytes, std::unique_ptr<Container>* container) {
    return OpenAs<PngContainer>(bytes, container);
}

} // namespace kest::wic
