// Converts row by row through straight-alpha RGBA floats. Dithering, palettes and alpha thresholds are taken
// and have no effect: no target is indexed.
#include "format_converter.h"

#include <new>
#include <vector>

#include "copy_request.h"
#include "palette.h"
#include "pixel_formats.h"
#include "source_transform.h"

namespace kest::wic {

namespace {

// Converts a source's pixels to the target format on demand. Initialize must succeed once before
// CopyPixels, which then pulls the source one row at a time.
class FormatConverter final : public SourceTransform<FormatConverter, IWICFormatConverter> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return kest::platform::QueryInterfaceAs<IWICFormatConverter>(
            this, riid, {IID_IWICBitmapSource, IID_IWICFormatConverter}, object);
    }

    HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize,
                                         BYTE* buffer) override {
        if (source_ == nullptr) {
            return WINCODEC_ERR_NOTINITIALIZED;
        }
        WICRect area{};
        HRESULT hr =
            CheckCopyRequest(width_, height_, format_->bitsPerPixel, rect, stride, bufferSize, buffer, &area);
        // When source and target share a descriptor, the checked request goes straight to the
        // source with the caller's own stride and buffer.
        if (FAILED(hr) || from_ == format_) {
            return FAILED(hr) ? hr : source_->CopyPixels(&area, stride, bufferSize, buffer);
        }
        try {
            // A row 10 pixels wide at 24 bits gives 30 bytes. The UINT32_MAX check keeps the UINT
            // casts below exact.
            const uint64_t sourceRowBytes = RowBytes(static_cast<uint64_t>(area.Width), from_->bitsPerPixel);
            if (sourceRowBytes > UINT32_MAX) {
                return WINCODEC_ERR_VALUEOVERFLOW;
            }
            std::vector<uint8_t> sourceRow(sourceRowBytes);
            // Holds four floats per pixel and is reused for every row.
            std::vector<float> rgba(4 * static_cast<size_t>(area.Width));
            for (INT y = 0; y < area.Height; ++y) {
                // Each row is fetched as a one-row rectangle, so the source gets Height small
                // requests instead of one large one.
                const WICRect row{area.X, area.Y + y, area.Width, 1};
                hr = source_->CopyPixels(&row, static_cast<UINT>(sourceRowBytes),
                                         static_cast<UINT>(sourceRowBytes), sourceRow.data());
                if (FAILED(hr)) {
                    return hr;
                }
                // palette_ stays empty for non-indexed sources. Only Initialize fills it, and only
                // for indexed ones.
                UnpackRow(*from_, sourceRow.data(), static_cast<UINT>(area.Width), palette_, rgba.data());
                PackRow(*format_, rgba.data(), static_cast<UINT>(area.Width),
                        buffer + static_cast<uint64_t>(stride) * static_cast<uint64_t>(y));
            }
        } catch (const std::bad_alloc&) {
            // A failed allocation of either vector becomes E_OUTOFMEMORY.
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID destinationFormat,
                                         WICBitmapDitherType, IWICPalette*, double,
                                         WICBitmapPaletteType) override {
        if (source == nullptr) {
            return E_INVALIDARG;
        }
        // A second Initialize is refused. source_ is set only on success, so a failed call can be
        // retried.
        if (source_ != nullptr) {
            return WINCODEC_ERR_WRONGSTATE;
        }
        GUID sourceFormat{};
        HRESULT hr = source->GetPixelFormat(&sourceFormat);
        if (FAILED(hr)) {
            return hr;
        }
        // The format pair is rejected before any size or palette is read from the source.
        if (!CanConvertFormats(sourceFormat, destinationFormat)) {
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        }
        hr = source->GetSize(&width_, &height_);
        if (FAILED(hr)) {
            return hr;
        }
        from_ = FindPixelFormat(sourceFormat);
        format_ = FindPixelFormat(destinationFormat);
        // The colours are taken and the temporary palette is released before the result is
        // checked, so the palette is released on failure too.
        if (from_->indexed) {
            Palette* palette = Palette::Create();
            hr = source->CopyPalette(palette);
            palette_ = palette->Colors();
            palette->Release();
            if (FAILED(hr)) {
                return hr;
            }
        }
        // The converter keeps its own reference to the source.
        source->AddRef();
        source_ = source;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE CanConvert(REFWICPixelFormatGUID sourceFormat,
                                         REFWICPixelFormatGUID destinationFormat, BOOL* canConvert) override {
        if (canConvert == nullptr) {
            return E_INVALIDARG;
        }
        *canConvert = CanConvertFormats(sourceFormat, destinationFormat) ? TRUE : FALSE;
        return S_OK;
    }

private:
    friend class kest::platform::SelfOwned<FormatConverter>;
    ~FormatConverter() = default;

    const PixelFormatDesc* from_ = nullptr;
    PaletteColors palette_;
};

} // namespace

HRESULT CreateFormatConverter(IWICFormatConverter** converter) {
    *converter = new FormatConverter();
    return S_OK;
}

} // namespace kest::wic
