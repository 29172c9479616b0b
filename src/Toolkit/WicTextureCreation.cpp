/*
 * Turns one decoded frame into a 2-D texture of one mip level and hands it, with a matching view
 * description, to FinishResources. The frame's size is capped at maxsize, or at the feature
 * level's limit when maxsize is 0. Its pixel format is mapped to a DXGI format, either directly or
 * through a conversion, and made sRGB when asked or when the metadata says so. The format is
 * replaced by R8G8B8A8_UNORM when the device cannot make a 2-D texture of it. The pixels are then
 * copied into one buffer, through a scaler when the size changed and a converter when the format
 * did, and that buffer becomes the texture's initial data.
 */
#include "WicTextureCreation.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "ComReference.h"
#include "DdsFormat.h"
#include "TextureOutputs.h"
#include "WicFormat.h"

namespace Toolkit {

namespace {

const HRESULT HRESULT_NOT_SUPPORTED = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED);
const HRESULT HRESULT_ARITHMETIC_OVERFLOW = HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);

// Gives the largest texture side for each feature level. Levels 11.0 and above, and any level not
// listed, take the Direct3D 11 limit.
size_t FeatureLevelMaxSize(ID3D11Device* d3dDevice) {
    switch (d3dDevice->GetFeatureLevel()) {
    case D3D_FEATURE_LEVEL_9_1:
    case D3D_FEATURE_LEVEL_9_2:
        return D3D_FL9_1_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    case D3D_FEATURE_LEVEL_9_3:
        return D3D_FL9_3_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    case D3D_FEATURE_LEVEL_10_0:
    case D3D_FEATURE_LEVEL_10_1:
        return D3D10_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    default:
        return D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
    }
}

// Whether the frame's metadata marks it as sRGB: a PNG's sRGB chunk, or an EXIF colour space of 1.
bool FrameIsSrgb(IWICBitmapFrameDecode* frame) {
    ComReference<IWICMetadataQueryReader> reader;
    if (FAILED(frame->GetMetadataQueryReader(reader.ReleaseAndGetAddressOf()))) {
        return false;
    }
    GUID containerFormat{};
    if (FAILED(reader->GetContainerFormat(&containerFormat))) {
        return false;
    }
    PROPVARIANT value;
    PropVariantInit(&value);
    bool srgb = false;
    if (containerFormat == GUID_ContainerFormatPng) {
        // For PNG, a rendering-intent value of any size byte counts; only its type is checked, not
        // its value.
        srgb = SUCCEEDED(reader->GetMetadataByName(L"/sRGB/RenderingIntent", &value)) && value.vt == VT_UI1;
    } else {
        srgb = SUCCEEDED(reader->GetMetadataByName(L"System.Image.ColorSpace", &value)) &&
               value.vt == VT_UI2 && value.uiVal == 1;
    }
    PropVariantClear(&value);
    return srgb;
}

// Fills the buffer from `source` in `targetFormat`, through a converter when `source` holds another format.
HRESULT CopyConverted(IWICImagingFactory* factory, IWICBitmapSource* source, const GUID& sourceFormat,
                      const GUID& targetFormat, UINT rowPitch, UINT imageSize, uint8_t* pixels) {
    // When the formats already match, the pixels are copied straight from the source and no
    // converter is made.
    if (sourceFormat == targetFormat) {
        return source->CopyPixels(nullptr, rowPitch, imageSize, pixels);
    }
    ComReference<IWICFormatConverter> converter;
    HRESULT hr = factory->CreateFormatConverter(converter.ReleaseAndGetAddressOf());
    if (FAILED(hr)) {
        return hr;
    }
    BOOL canConvert = FALSE;
    hr = converter->CanConvert(sourceFormat, targetFormat, &canConvert);
    // A failed check and a declined conversion both come back as E_UNEXPECTED.
    if (FAILED(hr) || !canConvert) {
        return E_UNEXPECTED;
    }
    hr = converter->Initialize(source, targetFormat, WICBitmapDitherTypeErrorDiffusion, nullptr, 0,
                               WICBitmapPaletteTypeCustom);
    if (FAILED(hr)) {
        return hr;
    }
    return converter->CopyPixels(nullptr, rowPitch, imageSize, pixels);
}

} // namespace

HRESULT CreateTextureFromWicFrame(ID3D11Device* d3dDevice, IWICImagingFactory* factory, bool isWic2,
                                  IWICBitmapFrameDecode* frame, size_t maxsize, D3D11_USAGE usage,
                                  unsigned int bindFlags, unsigned int cpuAccessFlags, unsigned int miscFlags,
                                  bool forceSRGB, ID3D11Resource** texture,
                                  ID3D11ShaderResourceView** textureView) {
    UINT width = 0;
    UINT height = 0;
    HRESULT hr = frame->GetSize(&width, &height);
    if (FAILED(hr)) {
        return hr;
    }
    // An empty frame fails here, before any sizing or allocation.
    if (width == 0 || height == 0) {
        return E_FAIL;
    }
    if (maxsize == 0) {
        maxsize = FeatureLevelMaxSize(d3dDevice);
    }

    // Larger images keep their aspect ratio at the largest size; a side that rounds to 0 stays 1 pixel.
    UINT twidth = width;
    UINT theight = height;
    if (width > maxsize || height > maxsize) {
        // ar is height over width. An 8192x2048 image with maxsize 4096 has ar 0.25, giving twidth
        // 4096 and theight 4096 * 0.25 = 1024. A 100000x1 image gives 4096 * 0.00001, which
        // truncates to 0 and is raised to 1 by std::max. A square image takes the else branch and
        // becomes maxsize on both sides.
        const float ar = static_cast<float>(height) / static_cast<float>(width);
        const float limit = static_cast<float>(maxsize);
        if (width > height) {
            twidth = static_cast<UINT>(maxsize);
            theight = std::max<UINT>(1, static_cast<UINT>(limit * ar));
        } else {
            theight = static_cast<UINT>(maxsize);
            twidth = std::max<UINT>(1, static_cast<UINT>(limit / ar));
        }
    }

    WICPixelFormatGUID pixelFormat{};
    hr = frame->GetPixelFormat(&pixelFormat);
    if (FAILED(hr)) {
        return hr;
    }
    WICPixelFormatGUID convertGUID = pixelFormat;

    size_t bpp = 0;
    DXGI_FORMAT format = WicToDxgiFormat(pixelFormat, isWic2);
    if (format == DXGI_FORMAT_UNKNOWN) {
        // Only this format fails with E_FAIL; without this check it would get the not-supported
        // code, since it has no conversion row.
        if (pixelFormat == GUID_WICPixelFormat96bppRGBFixedPoint) {
            return E_FAIL;
        }
        const GUID* target = WicConversionTarget(pixelFormat);
        if (target == nullptr) {
            return HRESULT_NOT_SUPPORTED;
        }
        convertGUID = *target;
        // Every conversion target is in the direct table, so format is known after this lookup.
        // bpp is measured on the target because the buffer holds converted pixels.
        format = WicToDxgiFormat(convertGUID, isWic2);
        bpp = GetWicBitsPerPixel(factory, convertGUID);
    } else {
        bpp = GetWicBitsPerPixel(factory, pixelFormat);
    }
    // Zero means the factory could not describe the format, and without a pixel size no row pitch
    // can be computed.
    if (bpp == 0) {
        return E_FAIL;
    }

    if (forceSRGB || FrameIsSrgb(frame)) {
        format = MakeSrgbFormat(format);
    }

    UINT support = 0;
    hr = d3dDevice->CheckFormatSupport(format, &support);
    // When the check fails, or the device cannot make a 2-D texture of the format, everything
    // falls back to 32-bit RGBA. This also drops any sRGB choice made above.
    if (FAILED(hr) || (support & D3D11_FORMAT_SUPPORT_TEXTURE2D) == 0) {
        convertGUID = GUID_WICPixelFormat32bppRGBA;
        format = DXGI_FORMAT_R8G8B8A8_UNORM;
        bpp = 32;
    }

    // Sizes in 64 bits: a row of 16384 pixels of 128 bits is 256 KiB, 16384 of them 4 GiB.
    const uint64_t rowPitch = (uint64_t{twidth} * bpp + 7) / 8;
    // A row of 1000 pixels of 32 bits is (32000 + 7) / 8 = 4000 bytes, rounded up to whole bytes,
    // and 500 rows make 2000000. The total must fit the 32-bit sizes used by the copy and the
    // initial data.
    const uint64_t imageSize = rowPitch * theight;
    if (imageSize > UINT32_MAX) {
        return HRESULT_ARITHMETIC_OVERFLOW;
    }
    // The nothrow form makes a failed allocation for a huge image return E_OUTOFMEMORY instead of
    // throwing.
    std::unique_ptr<uint8_t[]> pixels(new (std::nothrow) uint8_t[imageSize]);
    if (!pixels) {
        return E_OUTOFMEMORY;
    }
    const auto pitch = static_cast<UINT>(rowPitch);
    const auto size = static_cast<UINT>(imageSize);

    // An unscaled frame is copied from the frame itself. A scaled one goes through a Fant scaler,
    // and the conversion starts from the scaler's output format, which is queried rather than
    // assumed to be the frame's.
    if (twidth == width && theight == height) {
        hr = CopyConverted(factory, frame, pixelFormat, convertGUID, pitch, size, pixels.get());
    } else {
        ComReference<IWICBitmapScaler> scaler;
        hr = factory->CreateBitmapScaler(scaler.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr)) {
            hr = scaler->Initialize(frame, twidth, theight, WICBitmapInterpolationModeFant);
        }
        WICPixelFormatGUID scaledFormat{};
        if (SUCCEEDED(hr)) {
            hr = scaler->GetPixelFormat(&scaledFormat);
        }
        if (SUCCEEDED(hr)) {
            hr = CopyConverted(factory, scaler.Get(), scaledFormat, convertGUID, pitch, size, pixels.get());
        }
    }
    // Any failure in the scaler or the copy returns before a texture is made; the buffer is freed
    // by its holder.
    if (FAILED(hr)) {
        return hr;
    }

    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = twidth;
    desc.Height = theight;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.SampleDesc.Quality = 0;
    desc.Usage = usage;
    desc.BindFlags = bindFlags;
    desc.CPUAccessFlags = cpuAccessFlags;
    desc.MiscFlags = miscFlags;
    // The buffer is the single subresource: pitch is the bytes per row and size is the slice
    // pitch.
    D3D11_SUBRESOURCE_DATA initData{pixels.get(), pitch, size};

    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    viewDesc.Format = format;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    viewDesc.Texture2D.MipLevels = 1;
    ID3D11Texture2D* created = nullptr;
    // Creation's HRESULT is not checked here. FinishResources receives it together with the
    // created pointer and the view description of the same format with one mip.
    hr = d3dDevice->CreateTexture2D(&desc, &initData, &created);
    return FinishResources(d3dDevice, hr, created, viewDesc, texture, textureView);
}

} // namespace Toolkit
