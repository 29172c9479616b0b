// Layer-internal: what the converter and the scaler share: the source they read (one reference held once
// initialised), the size and pixel format they give, and the calls answered from those alone.
#pragma once

#include "pixel_formats.h"
#include "wic_object.h"

namespace kest::wic {

template <class Self, class Interface>
class SourceTransform : public WicObject<Self, Interface> {
public:
    HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override {
        if (width == nullptr || height == nullptr) {
            return E_INVALIDARG;
        }
        if (source_ == nullptr) {
            return WINCODEC_ERR_NOTINITIALIZED;
        }
        *width = width_;
        *height = height_;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* pixelFormat) override {
        if (pixelFormat == nullptr) {
            return E_INVALIDARG;
        }
        if (source_ == nullptr) {
            return WINCODEC_ERR_NOTINITIALIZED;
        }
        *pixelFormat = *format_->guid;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetResolution(double* dpiX, double* dpiY) override {
        if (source_ == nullptr) {
            return WINCODEC_ERR_NOTINITIALIZED;
        }
        return source_->GetResolution(dpiX, dpiY);
    }

    // Neither gives indexed pixels.
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override { return WINCODEC_ERR_PALETTEUNAVAILABLE; }

protected:
    ~SourceTransform() {
        if (source_ != nullptr) {
            source_->Release();
        }
    }

    // Set by Initialize: source_ last, since a null source_ means not initialised.
    IWICBitmapSource* source_ = nullptr;
    const PixelFormatDesc* format_ = nullptr;
    UINT width_ = 0;
    UINT height_ = 0;
};

} // namespace kest::wic
