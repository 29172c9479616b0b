/*
 * OpenContainer picks a decoder by the leading signature bytes, then refuses headers with a zero
 * size or more pixels than the cap. Container::CopyPixels decodes the whole frame once, under a
 * mutex, into an owned buffer of packed rows, and serves every rectangle from that buffer.
 */
#include "container.h"

#include <cstring>
#include <new>

#include "copy_request.h"
#include "settings.h"

namespace kest::wic {

namespace {

bool StartsWith(const ImageBytes& bytes, const char* signature, size_t length) {
    return bytes.size >= length && std::memcmp(bytes.data, signature, length) == 0;
}

} // namespace

HRESULT Container::CopyPixels(const WICRect& rect, UINT stride, BYTE* buffer) {
    const PixelFormatDesc* format = FindPixelFormat(header_.pixelFormat);
    if (format == nullptr) {
        return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
    }
    // Decoded rows are packed with no padding beyond RowBytes, so this value is both the decode
    // stride and the copy source stride.
    const uint64_t rowBytes = RowBytes(header_.width, format->bitsPerPixel);
    std::lock_guard<std::mutex> lock(mutex_);
    // decoded_ is set before decoding, so a failure is remembered and returned by every later call
    // without trying again.
    if (!decoded_) {
        decoded_ = true;
        try {
            pixels_.resize(rowBytes * header_.height);
            decodeResult_ = Decode(pixels_.data(), rowBytes);
        } catch (const std::bad_alloc&) {
            decodeResult_ = E_OUTOFMEMORY;
        }
        if (FAILED(decodeResult_)) {
            // Swapping with an empty vector releases the memory of a failed decode, which a clear
            // would keep.
            std::vector<uint8_t>().swap(pixels_);
        }
    }
    if (FAILED(decodeResult_)) {
        return decodeResult_;
    }
    CopyRect(pixels_.data(), rowBytes, format->bitsPerPixel, rect, stride, buffer);
    return S_OK;
}

HRESULT OpenContainer(const ImageBytes& bytes, std::unique_ptr<Container>* container) {
    HRESULT hr = WINCODEC_ERR_COMPONENTNOTFOUND;
    if (StartsWith(bytes, "\x89PNG\r\n\x1A\n", 8)) {
        hr = OpenPngContainer(bytes, container);
    } else if (StartsWith(bytes, "\xFF\xD8\xFF", 3)) {
        hr = OpenJpegContainer(bytes, container);
    } else if (StartsWith(bytes, "GIF87a", 6) || StartsWith(bytes, "GIF89a", 6)) {
        hr = OpenGifContainer(bytes, container);
    } else if (StartsWith(bytes, "II*\0", 4) || StartsWith(bytes, "MM\0*", 4)) {
        hr = OpenTiffContainer(bytes, container);
    } else if (StartsWith(bytes, "BM", 2)) {
        hr = OpenBmpContainer(bytes, container);
    } else if (TestCodecEnabled() && StartsWith(bytes, "KESTWIC1", 8)) {
        hr = OpenTestContainer(bytes, container);
    }
    if (FAILED(hr)) {
        container->reset();
        return hr;
    }
    const FrameHeader& header = (*container)->Header();
    if (header.width == 0 || header.height == 0) {
        container->reset();
        return WINCODEC_ERR_BADHEADER;
    }
    // The product is taken in 64 bits; in 32 bits, 65536 × 65536 would wrap to 0 and pass the cap.
    if (uint64_t{header.width} * header.height > MaxFramePixels()) {
        container->reset();
        return WINCODEC_ERR_IMAGESIZEOUTOFRANGE;
    }
    return S_OK;
}

} // namespace kest::wic
