/*
 * Maps a WIC pixel format to a DXGI format through two tables. The first holds the formats a DXGI
 * format stores as they are; the second gives, for other formats, a WIC format to convert to. The
 * texture builder looks a format up in the first table, falls back to the second, and then looks
 * the target up in the first table again. Every target in the conversion table is a source in the
 * direct table, so that second lookup finds a DXGI format. Pixel sizes come from the factory's
 * component information, not from the tables.
 */
#include "WicFormat.h"

#include "ComReference.h"

namespace Toolkit {

namespace {

// One row of the direct table: a WIC pixel format and the DXGI format that stores its pixels
// unchanged.
struct WicToDxgi {
    const GUID* wic;
    DXGI_FORMAT dxgi;
};

// Searched in order.
const WicToDxgi kDirectFormats[] = {
    {&GUID_WICPixelFormat128bppRGBAFloat, DXGI_FORMAT_R32G32B32A32_FLOAT},
    {&GUID_WICPixelFormat64bppRGBAHalf, DXGI_FORMAT_R16G16B16A16_FLOAT},
    {&GUID_WICPixelFormat64bppRGBA, DXGI_FORMAT_R16G16B16A16_UNORM},
    {&GUID_WICPixelFormat32bppRGBA, DXGI_FORMAT_R8G8B8A8_UNORM},
    {&GUID_WICPixelFormat32bppBGRA, DXGI_FORMAT_B8G8R8A8_UNORM},
    {&GUID_WICPixelFormat32bppBGR, DXGI_FORMAT_B8G8R8X8_UNORM},
    {&GUID_WICPixelFormat32bppRGBA1010102XR, DXGI_FORMAT_R10G10B10_XR_BIAS_A2_UNORM},
    {&GUID_WICPixelFormat32bppRGBA1010102, DXGI_FORMAT_R10G10B10A2_UNORM},
    {&GUID_WICPixelFormat16bppBGRA5551, DXGI_FORMAT_B5G5R5A1_UNORM},
    {&GUID_WICPixelFormat16bppBGR565, DXGI_FORMAT_B5G6R5_UNORM},
    {&GUID_WICPixelFormat32bppGrayFloat, DXGI_FORMAT_R32_FLOAT},
    {&GUID_WICPixelFormat16bppGrayHalf, DXGI_FORMAT_R16_FLOAT},
    {&GUID_WICPixelFormat16bppGray, DXGI_FORMAT_R16_UNORM},
    {&GUID_WICPixelFormat8bppGray, DXGI_FORMAT_R8_UNORM},
    {&GUID_WICPixelFormat8bppAlpha, DXGI_FORMAT_A8_UNORM},
};

// One row of the conversion table: a WIC format with no DXGI format of its own, and the WIC format
// its pixels are converted to before upload.
struct WicConversion {
    const GUID* source;
    const GUID* target;
};

// Searched in order.
const WicConversion kConversions[] = {
    {&GUID_WICPixelFormatBlackWhite, &GUID_WICPixelFormat8bppGray},
    {&GUID_WICPixelFormat1bppIndexed, &GUID_WICPixelFormat32bppRGBA},
    {&GUID_WICPixelFormat2bppIndexed, &GUID_WICPixelFormat32bppRGBA},
    {&GUID_WICPixelFormat4bppIndexed, &GUID_WICPixelFormat32bppRGBA},
    {&GUID_WICPixelFormat8bppIndexed, &GUID_WICPixelFormat32bppRGBA},
    {&GUID_WICPixelFormat2bppGray, &GUID_WICPixelFormat8bppGray},
    {&GUID_WICPixelFormat4bppGray, &GUID_WICPixelFormat8bppGray},
    {&GUID_WICPixelFormat16bppGrayFixedPoint, &GUID_WICPixelFormat16bppGrayHalf},
    {&GUID_WICPixelFormat32bppGrayFixedPoint, &GUID_WICPixelFormat32bppGrayFloat},
    {&GUID_WICPixelFormat16bppBGR555, &GUID_WICPixelFormat16bppBGRA5551},
    {&GUID_WICPixelFormat32bppBGR101010, &GUID_WICPixelFormat32bppRGBA1010102},
    {&GUID_WICPixelFormat24bppBGR, &GUID_WICPixelFormat32bppRGBA},
    {&GUID_WICPixelFormat24bppRGB, &GUID_WICPixelFormat32bppRGBA},
    {&GUID_WICPixelFormat32bppPBGRA, &GUID_WICPixelFormat32bppRGBA},
    {&GUID_WICPixelFormat32bppPRGBA, &GUID_WICPixelFormat32bppRGBA},
    {&GUID_WICPixelFormat48bppRGB, &GUID_WICPixelFormat64bppRGBA},
    {&GUID_WICPixelFormat48bppBGR, &GUID_WICPixelFormat64bppRGBA},
    {&GUID_WICPixelFormat64bppBGRA, &GUID_WICPixelFormat64bppRGBA},
    {&GUID_WICPixelFormat64bppPRGBA, &GUID_WICPixelFormat64bppRGBA},
    {&GUID_WICPixelFormat64bppPBGRA, &GUID_WICPixelFormat64bppRGBA},
    {&GUID_WICPixelFormat48bppRGBFixedPoint, &GUID_WICPixelFormat64bppRGBAHalf},
    {&GUID_WICPixelFormat48bppBGRFixedPoint, &GUID_WICPixelFormat64bppRGBAHalf},
    {&GUID_WICPixelFormat64bppRGBAFixedPoint, &GUID_WICPixelFormat64bppRGBAHalf},
    {&GUID_WICPixelFormat64bppBGRAFixedPoint, &GUID_WICPixelFormat64bppRGBAHalf},
    {&GUID_WICPixelFormat64bppRGBFixedPoint, &GUID_WICPixelFormat64bppRGBAHalf},
    {&GUID_WICPixelFormat64bppRGBHalf, &GUID_WICPixelFormat64bppRGBAHalf},
    {&GUID_WICPixelFormat48bppRGBHalf, &GUID_WICPixelFormat64bppRGBAHalf},
    {&GUID_WICPixelFormat128bppPRGBAFloat, &GUID_WICPixelFormat128bppRGBAFloat},
    {&GUID_WICPixelFormat128bppRGBFloat, &GUID_WICPixelFormat128bppRGBAFloat},
    {&GUID_WICPixelFormat128bppRGBAFixedPoint, &GUID_WICPixelFormat128bppRGBAFloat},
    {&GUID_WICPixelFormat128bppRGBFixedPoint, &GUID_WICPixelFormat128bppRGBAFloat},
    {&GUID_WICPixelFormat32bppRGBE, &GUID_WICPixelFormat128bppRGBAFloat},
    {&GUID_WICPixelFormat32bppCMYK, &GUID_WICPixelFormat32bppRGBA},
    {&GUID_WICPixelFormat64bppCMYK, &GUID_WICPixelFormat64bppRGBA},
    {&GUID_WICPixelFormat40bppCMYKAlpha, &GUID_WICPixelFormat64bppRGBA},
    {&GUID_WICPixelFormat80bppCMYKAlpha, &GUID_WICPixelFormat64bppRGBA},
    {&GUID_WICPixelFormat32bppRGB, &GUID_WICPixelFormat32bppRGBA},
    {&GUID_WICPixelFormat64bppRGB, &GUID_WICPixelFormat64bppRGBA},
    {&GUID_WICPixelFormat64bppPRGBAHalf, &GUID_WICPixelFormat64bppRGBAHalf},
};

} // namespace

// Linear search of the direct table. 96bppRGBFloat is checked only after the table, so it maps to
// R32G32B32_FLOAT only with the version-2 factory. With version 1 it gets DXGI_FORMAT_UNKNOWN, and
// since it has no conversion row the texture builder refuses it as not supported.
DXGI_FORMAT WicToDxgiFormat(const GUID& pixelFormat, bool isWic2) {
    for (const WicToDxgi& entry : kDirectFormats) {
        if (*entry.wic == pixelFormat) {
            return entry.dxgi;
        }
    }
    if (isWic2 && pixelFormat == GUID_WICPixelFormat96bppRGBFloat) {
        return DXGI_FORMAT_R32G32B32_FLOAT;
    }
    return DXGI_FORMAT_UNKNOWN;
}

// Returns the target of the first row whose source matches. For example, 24bppBGR gives 32bppRGBA,
// which the direct table then maps to R8G8B8A8_UNORM. Null means the format can be neither held
// nor converted.
const GUID* WicConversionTarget(const GUID& pixelFormat) {
    for (const WicConversion& entry : kConversions) {
        if (*entry.source == pixelFormat) {
            return entry.target;
        }
    }
    return nullptr;
}

// Every failed step returns 0, which the texture builder turns into E_FAIL.
size_t GetWicBitsPerPixel(IWICImagingFactory* factory, const GUID& pixelFormat) {
    if (factory == nullptr) {
        return 0;
    }
    ComReference<IWICComponentInfo> info;
    if (FAILED(factory->CreateComponentInfo(pixelFormat, info.ReleaseAndGetAddressOf()))) {
        return 0;
    }
    WICComponentType type{};
    // A GUID can name a component other than a pixel format, and only a pixel format has a bit
    // count to read.
    if (FAILED(info->GetComponentType(&type)) || type != WICPixelFormat) {
        return 0;
    }
    ComReference<IWICPixelFormatInfo> formatInfo;
    if (FAILED(info->QueryInterface(IID_IWICPixelFormatInfo,
                                    reinterpret_cast<void**>(formatInfo.ReleaseAndGetAddressOf())))) {
        return 0;
    }
    UINT bitsPerPixel = 0;
    if (FAILED(formatInfo->GetBitsPerPixel(&bitsPerPixel))) {
        return 0;
    }
    return bitsPerPixel;
}

} // namespace Toolkit
