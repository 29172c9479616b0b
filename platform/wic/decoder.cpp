/*
 * Presents one decoded image as a WIC decoder with a single frame. CreateDecoder opens the
 * container, and the Decoder and every Frame it hands out share that container through a
 * shared_ptr, so a frame keeps it alive after the decoder is released. A Frame answers size, pixel
 * format, palette and metadata from the container's header. It checks each CopyPixels request
 * before passing the resolved rectangle to the container.
 */
#include "decoder.h"

#include "copy_request.h"
#include "metadata_reader.h"
#include "palette.h"

namespace kest::wic {

namespace {

// Frame 0 of the decoder. Each GetFrame call makes a new Frame over the same container.
class Frame final : public WicObject<Frame, IWICBitmapFrameDecode> {
public:
    explicit Frame(std::shared_ptr<Container> container) : container_(std::move(container)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return kest::platform::QueryInterfaceAs<IWICBitmapFrameDecode>(
            this, riid, {IID_IWICBitmapSource, IID_IWICBitmapFrameDecode}, object);
    }

    HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override {
        if (width == nullptr || height == nullptr) {
            return E_INVALIDARG;
        }
        *width = container_->Header().width;
        *height = container_->Header().height;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* pixelFormat) override {
        if (pixelFormat == nullptr) {
            return E_INVALIDARG;
        }
        *pixelFormat = container_->Header().pixelFormat;
        return S_OK;
    }

    // Reports a fixed 96 dpi on both axes. Nothing is read from the container.
    HRESULT STDMETHODCALLTYPE GetResolution(double* dpiX, double* dpiY) override {
        if (dpiX == nullptr || dpiY == nullptr) {
            return E_INVALIDARG;
        }
        *dpiX = 96.0;
        *dpiY = 96.0;
        return S_OK;
    }

    // Fails with E_INVALIDARG when Palette::From gives no palette object. An unknown or
    // non-indexed pixel format gives WINCODEC_ERR_PALETTEUNAVAILABLE.
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette* palette) override {
        Palette* target = Palette::From(palette);
        if (target == nullptr) {
            return E_INVALIDARG;
        }
        const PixelFormatDesc* format = FindPixelFormat(container_->Header().pixelFormat);
        if (format == nullptr || !format->indexed) {
            return WINCODEC_ERR_PALETTEUNAVAILABLE;
        }
        target->SetColors(container_->Header().palette);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize,
                                         BYTE* buffer) override {
        const FrameHeader& header = container_->Header();
        // The format's bitsPerPixel is needed before the request can be checked, so an unknown
        // format is reported before a null buffer or a bad rectangle.
        const PixelFormatDesc* format = FindPixelFormat(header.pixelFormat);
        if (format == nullptr) {
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        }
        WICRect area{};
        const HRESULT hr = CheckCopyRequest(header.width, header.height, format->bitsPerPixel, rect, stride,
                                            bufferSize, buffer, &area);
        if (FAILED(hr)) {
            return hr;
        }
        // The container only ever sees a rectangle already checked against the image and the
        // buffer.
        return container_->CopyPixels(area, stride, buffer);
    }

    HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** reader) override {
        if (reader == nullptr) {
            return E_INVALIDARG;
        }
        *reader = nullptr;
        if (!container_->Header().hasMetadata) {
            return WINCODEC_ERR_UNSUPPORTEDOPERATION;
        }
        return CreateMetadataReader(container_, reader);
    }

private:
    friend class kest::platform::SelfOwned<Frame>;
    // Only SelfOwned<Frame> may run the destructor, so a Frame cannot be deleted directly or live
    // on the stack.
    ~Frame() = default;

    std::shared_ptr<Container> container_;
};

class Decoder final : public WicObject<Decoder, IWICBitmapDecoder> {
public:
    explicit Decoder(std::shared_ptr<Container> container) : container_(std::move(container)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return kest::platform::QueryInterfaceAs<IWICBitmapDecoder>(this, riid, {IID_IWICBitmapDecoder},
                                                                   object);
    }

    HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* containerFormat) override {
        if (containerFormat == nullptr) {
            return E_INVALIDARG;
        }
        *containerFormat = container_->Header().container;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetFrameCount(UINT* count) override {
        if (count == nullptr) {
            return E_INVALIDARG;
        }
        *count = 1;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
        if (frame == nullptr) {
            return E_INVALIDARG;
        }
        *frame = nullptr;
        // Any index other than 0 fails with WINCODEC_ERR_FRAMEMISSING.
        if (index != 0) {
            return WINCODEC_ERR_FRAMEMISSING;
        }
        *frame = new Frame(container_);
        return S_OK;
    }

private:
    friend class kest::platform::SelfOwned<Decoder>;
    ~Decoder() = default;

    std::shared_ptr<Container> container_;
};

} // namespace

// OpenContainer picks and reads the container. Its failure is returned unchanged and *decoder is
// left unwritten. The unique_ptr becomes a shared_ptr so the decoder and its frames can share it.
HRESULT CreateDecoder(const ImageBytes& bytes, IWICBitmapDecoder** decoder) {
    std::unique_ptr<Container> container;
    const HRESULT hr = OpenContainer(bytes, &container);
    if (FAILED(hr)) {
        return hr;
    }
    *decoder = new Decoder(std::shared_ptr<Container>(std::move(container)));
    return S_OK;
}

} // namespace kest::wic
