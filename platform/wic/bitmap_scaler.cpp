// Scales by area averaging in every interpolation mode: each target pixel is the mean of the source area it
// covers, colour weighted by alpha where the format has straight alpha, so that transparent pixels lend no
// colour. Formats of 8-, 16-bit and float samples keep their format; packed gray becomes 8bppGray and palette
// indices 32bppRGBA first.
#include "bitmap_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "copy_request.h"
#include "format_converter.h"
#include "pixel_formats.h"
#include "source_transform.h"

namespace kest::wic {

namespace {

// The source pixels that make one target pixel along an axis, with weights summing to 1.
struct Taps {
    // Index of the source pixel that weights[0] belongs to; weights[k] belongs to source pixel
    // first + k.
    UINT first = 0;
    std::vector<float> weights;
};

// Each target pixel i covers the source span [i*scale, (i+1)*scale), and each source pixel j it
// overlaps gets weight overlap / span. For example, source 5 and target 2 give scale 2.5. Pixel 0
// spans 0 to 2.5, so its weights are 0.4, 0.4 and 0.2 from first 0. Pixel 1 spans 2.5 to 5, so its
// weights are 0.2, 0.4 and 0.4 from first 2. When enlarging, a span lies inside one source pixel
// and gets the single weight 1.
std::vector<Taps> BuildTaps(UINT source, UINT target) {
    std::vector<Taps> taps(target);
    const double scale = static_cast<double>(source) / target;
    for (UINT i = 0; i < target; ++i) {
        const double start = i * scale;
        // Clamped to the image so that rounding in (i + 1) * scale for the last target pixel
        // cannot reach past the source edge.
        const double end = std::min<double>((i + 1) * scale, source);
        const auto first = static_cast<UINT>(std::floor(start));
        // Also clamped, so a tap never indexes beyond the last source pixel.
        const auto last = std::min(static_cast<UINT>(std::ceil(end)), source);
        taps[i].first = first;
        // Every target pixel gets at least one tap, even if last does not exceed first.
        for (UINT j = first; j < std::max(last, first + 1); ++j) {
            const double overlap = std::min<double>(end, j + 1.0) - std::max<double>(start, j);
            // Clamping at zero keeps a rounding-negative overlap from giving a negative weight.
            taps[i].weights.push_back(static_cast<float>(std::max(overlap, 0.0) / (end - start)));
        }
    }
    return taps;
}

// The full-scale sample value, used to bring alpha to the range 0 to 1; float samples are taken as
// already in that range.
float SampleMax(SampleType sample) {
    return sample == SampleType::U8 ? 255.0f : sample == SampleType::U16 ? 65535.0f : 1.0f;
}

// Reads one channel of a pixel as a float. U16 samples are two little-endian bytes. Any other
// sample type is read as a 32-bit float through memcpy, so the pixel pointer needs no alignment.
float ReadRaw(SampleType sample, const uint8_t* pixel, UINT channel) {
    switch (sample) {
    case SampleType::U8:
        return pixel[channel];
    case SampleType::U16:
        return static_cast<float>(pixel[2 * channel] | (pixel[2 * channel + 1] << 8));
    default: {
        float value;
        std::memcpy(&value, pixel + 4 * channel, sizeof value);
        return value;
    }
    }
}

// Integer samples are clamped to their range and rounded half away from zero: 127.5 becomes 128
// and -0.4 becomes 0. Float samples are stored as they are, without clamping.
void WriteRaw(SampleType sample, uint8_t* pixel, UINT channel, float value) {
    switch (sample) {
    case SampleType::U8:
        pixel[channel] = static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f)));
        break;
    case SampleType::U16: {
        const auto word = static_cast<uint16_t>(std::lround(std::clamp(value, 0.0f, 65535.0f)));
        pixel[2 * channel] = static_cast<uint8_t>(word & 0xFF);
        pixel[2 * channel + 1] = static_cast<uint8_t>(word >> 8);
        break;
    }
    default:
        std::memcpy(pixel + 4 * channel, &value, sizeof value);
        break;
    }
}

class BitmapScaler final : public SourceTransform<BitmapScaler, IWICBitmapScaler> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return kest::platform::QueryInterfaceAs<IWICBitmapScaler>(
            this, riid, {IID_IWICBitmapSource, IID_IWICBitmapScaler}, object);
    }

    // Needs a successful Initialize first. Out-of-memory while scaling is returned as
    // E_OUTOFMEMORY rather than thrown.
    HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize,
                                         BYTE* buffer) override {
        if (source_ == nullptr) {
            return WINCODEC_ERR_NOTINITIALIZED;
        }
        WICRect area{};
        const HRESULT hr =
            CheckCopyRequest(width_, height_, format_->bitsPerPixel, rect, stride, bufferSize, buffer, &area);
        // An empty rectangle returns the check's result with nothing written to the buffer.
        if (FAILED(hr) || area.Width == 0 || area.Height == 0) {
            return hr;
        }
        try {
            return Scale(area, stride, buffer);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // The interpolation mode is ignored. Only one successful Initialize is allowed, and the
    // members are set only after every step has succeeded, so a failed call leaves the scaler
    // uninitialised.
    HRESULT STDMETHODCALLTYPE Initialize(IWICBitmapSource* source, UINT width, UINT height,
                                         WICBitmapInterpolationMode) override {
        if (source == nullptr || width == 0 || height == 0) {
            return E_INVALIDARG;
        }
        if (source_ != nullptr) {
            return WINCODEC_ERR_WRONGSTATE;
        }
        GUID sourceFormat{};
        UINT sourceWidth = 0;
        UINT sourceHeight = 0;
        HRESULT hr = source->GetPixelFormat(&sourceFormat);
        if (SUCCEEDED(hr)) {
            hr = source->GetSize(&sourceWidth, &sourceHeight);
        }
        if (FAILED(hr)) {
            return hr;
        }
        const PixelFormatDesc* format = FindPixelFormat(sourceFormat);
        if (format == nullptr || format->sample == SampleType::None) {
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        }
        if (sourceWidth == 0 || sourceHeight == 0) {
            return E_INVALIDARG;
        }
        // work always holds exactly one reference: first the source's, then the converter's in its
        // place.
        IWICBitmapSource* work = source;
        work->AddRef();
        // Packed samples cannot be read per channel, so they are expanded first: indexed formats
        // to 32bppRGBA, other packed formats to 8bppGray.
        if (format->sample == SampleType::Packed) {
            const GUID& expanded =
                format->indexed ? GUID_WICPixelFormat32bppRGBA : GUID_WICPixelFormat8bppGray;
            IWICFormatConverter* converter = nullptr;
            CreateFormatConverter(&converter);
            hr = converter->Initialize(source, expanded, WICBitmapDitherTypeNone, nullptr, 0.0,
                                       WICBitmapPaletteTypeCustom);
            work->Release();
            work = converter;
            if (FAILED(hr)) {
                work->Release();
                return hr;
            }
            // Scale reads samples through this description, so it must describe the converter's
            // output, not the source.
            format = FindPixelFormat(expanded);
        }
        try {
            columns_ = BuildTaps(sourceWidth, width);
            rows_ = BuildTaps(sourceHeight, height);
        } catch (const std::bad_alloc&) {
            work->Release();
            return E_OUTOFMEMORY;
        }
        format_ = format;
        width_ = width;
        height_ = height;
        // A non-null source_ marks the scaler as initialised, and it is set last.
        source_ = work;
        return S_OK;
    }

private:
    friend class kest::platform::SelfOwned<BitmapScaler>;
    ~BitmapScaler() = default;

    // For each target row, one CopyPixels call is made for every contributing source row, limited
    // to the columns the rectangle needs. Each pixel's weight is the row weight times the column
    // weight, and the sums give the area mean. Source rows are re-read for each target row that
    // shares them.
    HRESULT Scale(const WICRect& area, UINT stride, BYTE* buffer) {
        const UINT channels = format_->channelCount;
        const UINT bytesPerPixel = format_->bitsPerPixel / 8;
        // Colour weighting applies only when the format has an alpha channel and it is not
        // premultiplied. Otherwise alpha is taken as 1 and the two sums agree.
        const bool straightAlpha = format_->a >= 0 && !format_->premultiplied;
        const float alphaScale = 1.0f / SampleMax(format_->sample);
        const auto width = static_cast<size_t>(area.Width);

        // The source columns the rectangle needs.
        const Taps& lastColumn = columns_[static_cast<size_t>(area.X) + width - 1];
        const UINT firstColumn = columns_[static_cast<size_t>(area.X)].first;
        const UINT endColumn = lastColumn.first + static_cast<UINT>(lastColumn.weights.size());
        const uint64_t sourceRowBytes = RowBytes(endColumn - firstColumn, format_->bitsPerPixel);
        // CopyPixels takes the stride as a UINT, so a source span wider than that is refused.
        if (sourceRowBytes > UINT32_MAX) {
            return WINCODEC_ERR_VALUEOVERFLOW;
        }
        std::vector<uint8_t> sourceRow(sourceRowBytes);
        // plain sums weight × value, weighted sums weight × alpha × value, and alphaSum sums
        // weight × alpha, each per target column.
        std::vector<float> plain(width * channels);
        std::vector<float> weighted(width * channels);
        std::vector<float> alphaSum(width);

        for (INT y = 0; y < area.Height; ++y) {
            std::fill(plain.begin(), plain.end(), 0.0f);
            std::fill(weighted.begin(), weighted.end(), 0.0f);
            std::fill(alphaSum.begin(), alphaSum.end(), 0.0f);
            const Taps& rowTaps = rows_[static_cast<size_t>(area.Y + y)];
            for (size_t k = 0; k < rowTaps.weights.size(); ++k) {
                const WICRect sourceRect{static_cast<INT>(firstColumn), static_cast<INT>(rowTaps.first + k),
                                         static_cast<INT>(endColumn - firstColumn), 1};
                const HRESULT hr = source_->CopyPixels(&sourceRect, static_cast<UINT>(sourceRowBytes),
                                                       static_cast<UINT>(sourceRowBytes), sourceRow.data());
                if (FAILED(hr)) {
                    return hr;
                }
                for (size_t x = 0; x < width; ++x) {
                    const Taps& columnTaps = columns_[static_cast<size_t>(area.X) + x];
                    for (size_t j = 0; j < columnTaps.weights.size(); ++j) {
                        const float w = rowTaps.weights[k] * columnTaps.weights[j];
                        const uint8_t* pixel =
                            sourceRow.data() +
                            static_cast<size_t>(columnTaps.first + j - firstColumn) * bytesPerPixel;
                        const float alpha =
                            straightAlpha
                                ? ReadRaw(format_->sample, pixel, static_cast<UINT>(format_->a)) * alphaScale
                                : 1.0f;
                        // The weights sum to 1, so alphaSum ends as the area's mean alpha in the
                        // range 0 to 1.
                        alphaSum[x] += w * alpha;
                        for (UINT c = 0; c < channels; ++c) {
                            const float value = ReadRaw(format_->sample, pixel, c);
                            plain[x * channels + c] += w * value;
                            weighted[x * channels + c] += w * alpha * value;
                        }
                    }
                }
            }
            // Computed in 64 bits so that stride × y cannot wrap for tall buffers.
            uint8_t* out = buffer + static_cast<uint64_t>(stride) * static_cast<uint64_t>(y);
            for (size_t x = 0; x < width; ++x) {
                for (UINT c = 0; c < channels; ++c) {
                    // Colour channels of straight-alpha pixels are divided by alphaSum. The alpha
                    // channel and fully transparent areas use the plain mean instead. For example,
                    // half opaque red (255, alpha 1) and half transparent blue give alphaSum 0.5
                    // and red 0.5 × 1 × 255 / 0.5 = 255, blue 0, and alpha 127.5, which is written
                    // as 128.
                    const bool colour =
                        straightAlpha && static_cast<int>(c) != format_->a && alphaSum[x] > 0.0f;
                    const float value =
                        colour ? weighted[x * channels + c] / alphaSum[x] : plain[x * channels + c];
                    WriteRaw(format_->sample, out + x * bytesPerPixel, c, value);
                }
            }
        }
        return S_OK;
    }

    // Indexed by target x and target y respectively; both are built in Initialize.
    std::vector<Taps> columns_;
    std::vector<Taps> rows_;
};

} // namespace

// The new scaler starts uninitialised, so CopyPixels returns WINCODEC_ERR_NOTINITIALIZED until
// Initialize succeeds.
HRESULT CreateBitmapScaler(IWICBitmapScaler** scaler) {
    *scaler = new BitmapScaler();
    return S_OK;
}

} // namespace kest::wic
