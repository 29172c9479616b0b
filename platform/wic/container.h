// Layer-internal: an image container whose header has been read, and the decoding of its first frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <wincodec.h>

#include "pixel_formats.h"

namespace kest::wic {

// The bytes of an image: the caller's memory (which must outlive every object decoding from it), or a copy
// that the owner keeps alive.
struct ImageBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
    std::shared_ptr<const std::vector<uint8_t>> owner;
};

// A read position in image bytes, for the decoders' read callbacks.
struct ByteCursor {
    const uint8_t* data;
    size_t size;
    size_t position;
};

// What the header of frame 0 says.
struct FrameHeader {
    GUID container{};
    UINT width = 0;
    UINT height = 0;
    GUID pixelFormat{};
    PaletteColors palette; // empty unless the format is indexed
    bool hasMetadata = false;
    std::optional<uint8_t> srgbRenderingIntent; // PNG sRGB chunk
    std::optional<uint16_t> exifColorSpace;     // JPEG EXIF ColorSpace
};

class Container {
public:
    virtual ~Container() = default;
    Container(const Container&) = delete;
    Container& operator=(const Container&) = delete;

    const FrameHeader& Header() const { return header_; }

    // Copies the (checked) rectangle of frame 0 in its pixel format. The frame is decoded once, on the first
    // copy; bad data gives WINCODEC_ERR_BADIMAGE then and on every later copy.
    virtual HRESULT CopyPixels(const WICRect& rect, UINT stride, BYTE* buffer);

protected:
    Container() = default;
    // Decodes the whole frame into rows of RowBytes(width, bits per pixel), `stride` apart.
    virtual HRESULT Decode(uint8_t* pixels, size_t stride) = 0;

    FrameHeader header_;

private:
    std::mutex mutex_;
    bool decoded_ = false;
    HRESULT decodeResult_ = S_OK;
    std::vector<uint8_t> pixels_;
};

// Reads the header of the image's container: WINCODEC_ERR_COMPONENTNOTFOUND for a container the layer does
// not decode, WINCODEC_ERR_BADHEADER for an unusable header, WINCODEC_ERR_IMAGESIZEOUTOFRANGE for a frame
// above the pixel cap.
HRESULT OpenContainer(const ImageBytes& bytes, std::unique_ptr<Container>* container);

// Makes a container of type T over the bytes and reads its header (T::ReadHeader); nothing on failure.
template <class T>
HRESULT OpenAs(const ImageBytes& bytes, std::unique_ptr<Container>* container) {
    auto opened = std::make_unique<T>(bytes);
    const HRESULT hr = opened->ReadHeader();
    if (SUCCEEDED(hr)) {
        *container = std::move(opened);
    }
    return hr;
}

// The containers, each given bytes that start with its signature.
HRESULT OpenPngContainer(const ImageBytes& bytes, std::unique_ptr<Container>* container);
HRESULT OpenJpegContainer(const ImageBytes& bytes, std::unique_ptr<Container>* container);
HRESULT OpenGifContainer(const ImageBytes& bytes, std::unique_ptr<Container>* container);
HRESULT OpenTiffContainer(const ImageBytes& bytes, std::unique_ptr<Container>* container);
HRESULT OpenBmpContainer(const ImageBytes& bytes, std::unique_ptr<Container>* container);
HRESULT OpenTestContainer(const ImageBytes& bytes, std::unique_ptr<Container>* container);

} // namespace kest::wic
