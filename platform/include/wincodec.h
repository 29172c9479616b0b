// Windows Imaging Component subset: the imaging factory, decoders, frames, the format converter, the bitmap
// scaler, component information and the metadata query reader. The factories are made with CoCreateInstance
// on a thread that has initialised COM.
#pragma once

#include "combaseapi.h"
#include "guiddef.h"
#include "objidl.h"
#include "propidl.h"
#include "unknwn.h"
#include "windef.h"
#include "winerror.h"

// A pixel format is named by one of the GUIDs below, written by GetPixelFormat and passed to the
// converter by the const reference that follows.
typedef GUID WICPixelFormatGUID;
typedef const GUID& REFWICPixelFormatGUID;
// The memory that IWICStream::InitializeFromMemory reads in place.
typedef BYTE* WICInProcPointer;
// One palette entry as filled by IWICPalette::GetColors, a 32-bit value per colour.
typedef UINT32 WICColor;

// A rectangle by its corner and its size, not by two corners: {10, 20, 30, 40} covers columns 10
// to 39 and rows 20 to 59.
typedef struct WICRect {
    INT X;
    INT Y;
    INT Width;
    INT Height;
} WICRect;

// Goes to the options argument of CreateDecoderFromFilename and CreateDecoderFromStream.
typedef enum WICDecodeOptions {
    WICDecodeMetadataCacheOnDemand = 0x0,
    WICDecodeMetadataCacheOnLoad = 0x1,
} WICDecodeOptions;

// None and Solid share the value 0, so a switch on this type can list only one of them as a case;
// the others run from 1 to 8 without gaps.
typedef enum WICBitmapDitherType {
    WICBitmapDitherTypeNone = 0x0,
    WICBitmapDitherTypeSolid = 0x0,
    WICBitmapDitherTypeOrdered4x4 = 0x1,
    WICBitmapDitherTypeOrdered8x8 = 0x2,
    WICBitmapDitherTypeOrdered16x16 = 0x3,
    WICBitmapDitherTypeSpiral4x4 = 0x4,
    WICBitmapDitherTypeSpiral8x8 = 0x5,
    WICBitmapDitherTypeDualSpiral4x4 = 0x6,
    WICBitmapDitherTypeDualSpiral8x8 = 0x7,
    WICBitmapDitherTypeErrorDiffusion = 0x8,
} WICBitmapDitherType;

// The values have gaps (0x2 is followed by 0x12), so they cannot index a four-entry table; the
// type goes to the last argument of IWICFormatConverter::Initialize.
typedef enum WICBitmapPaletteType {
    WICBitmapPaletteTypeCustom = 0x0,
    WICBitmapPaletteTypeMedianCut = 0x1,
    WICBitmapPaletteTypeFixedBW = 0x2,
    WICBitmapPaletteTypeFixedGray256 = 0x12,
} WICBitmapPaletteType;

// Values run from 0 to 4 without gaps; one is chosen per call of IWICBitmapScaler::Initialize.
typedef enum WICBitmapInterpolationMode {
    WICBitmapInterpolationModeNearestNeighbor = 0x0,
    WICBitmapInterpolationModeLinear = 0x1,
    WICBitmapInterpolationModeCubic = 0x2,
    WICBitmapInterpolationModeFant = 0x3,
    WICBitmapInterpolationModeHighQualityCubic = 0x4,
} WICBitmapInterpolationMode;

// Each value is a distinct bit, so masks can be built with | and tested with &; GetComponentType
// writes a value of this type.
typedef enum WICComponentType {
    WICDecoder = 0x1,
    WICEncoder = 0x2,
    WICPixelFormatConverter = 0x4,
    WICMetadataReader = 0x8,
    WICMetadataWriter = 0x10,
    WICPixelFormat = 0x20,
} WICComponentType;

// Pixel formats.
KEST_DEFINE_GUID(GUID_WICPixelFormatDontCare, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D,
                 0xC9, 0x00);
// Most formats here share one base identifier and differ only in the last byte, so a format must
// be compared as a whole GUID; nor does the last byte follow the size, as 16bppGrayFixedPoint
// (0x13) and 16bppGrayHalf (0x3E) show.
KEST_DEFINE_GUID(GUID_WICPixelFormat1bppIndexed, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x01);
KEST_DEFINE_GUID(GUID_WICPixelFormat2bppIndexed, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x02);
KEST_DEFINE_GUID(GUID_WICPixelFormat4bppIndexed, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x03);
KEST_DEFINE_GUID(GUID_WICPixelFormat8bppIndexed, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x04);
KEST_DEFINE_GUID(GUID_WICPixelFormatBlackWhite, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x05);
KEST_DEFINE_GUID(GUID_WICPixelFormat2bppGray, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D,
                 0xC9, 0x06);
KEST_DEFINE_GUID(GUID_WICPixelFormat4bppGray, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D,
                 0xC9, 0x07);
KEST_DEFINE_GUID(GUID_WICPixelFormat8bppGray, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D,
                 0xC9, 0x08);
// From here on, formats with unrelated identifiers are mixed in with the shared-base ones, so a
// list of formats cannot be built by counting up the last byte.
KEST_DEFINE_GUID(GUID_WICPixelFormat8bppAlpha, 0xE6CD0116, 0xEEBA, 0x4161, 0xAA, 0x85, 0x27, 0xDD, 0x9F, 0xB3,
                 0xA8, 0x95);
KEST_DEFINE_GUID(GUID_WICPixelFormat16bppBGR555, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x09);
KEST_DEFINE_GUID(GUID_WICPixelFormat16bppBGR565, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x0A);
KEST_DEFINE_GUID(GUID_WICPixelFormat16bppBGRA5551, 0x05EC7C2B, 0xF1E6, 0x4961, 0xAD, 0x46, 0xE1, 0xCC, 0x81,
                 0x0A, 0x87, 0xD2);
KEST_DEFINE_GUID(GUID_WICPixelFormat16bppGray, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D,
                 0xC9, 0x0B);
KEST_DEFINE_GUID(GUID_WICPixelFormat16bppGrayFixedPoint, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77,
                 0x76, 0x8D, 0xC9, 0x13);
KEST_DEFINE_GUID(GUID_WICPixelFormat16bppGrayHalf, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x3E);
KEST_DEFINE_GUID(GUID_WICPixelFormat24bppBGR, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D,
                 0xC9, 0x0C);
KEST_DEFINE_GUID(GUID_WICPixelFormat24bppRGB, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D,
                 0xC9, 0x0D);
KEST_DEFINE_GUID(GUID_WICPixelFormat32bppBGR, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D,
                 0xC9, 0x0E);
KEST_DEFINE_GUID(GUID_WICPixelFormat32bppBGRA, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D,
                 0xC9, 0x0F);
KEST_DEFINE_GUID(GUID_WICPixelFormat32bppPBGRA, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x10);
KEST_DEFINE_GUID(GUID_WICPixelFormat32bppRGB, 0xD98C6B95, 0x3EFE, 0x47D6, 0xBB, 0x25, 0xEB, 0x17, 0x48, 0xAB,
                 0x0C, 0xF1);
KEST_DEFINE_GUID(GUID_WICPixelFormat32bppRGBA, 0xF5C7AD2D, 0x6A8D, 0x43DD, 0xA7, 0xA8, 0xA2, 0x99, 0x35, 0x26,
                 0x1A, 0xE9);
KEST_DEFINE_GUID(GUID_WICPixelFormat32bppPRGBA, 0x3CC4A650, 0xA527, 0x4D37, 0xA9, 0x16, 0x31, 0x42, 0xC7,
                 0xEB, 0xED, 0xBA);
KEST_DEFINE_GUID(GUID_WICPixelFormat32bppGrayFloat, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x11);
KEST_DEFINE_GUID(GUID_WICPixelFormat32bppGrayFixedPoint, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77,
                 0x76, 0x8D, 0xC9, 0x3F);
KEST_DEFINE_GUID(GUID_WICPixelFormat32bppBGR101010, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x14);
KEST_DEFINE_GUID(GUID_WICPixelFormat32bppRGBA1010102, 0x25238D72, 0xFCF9, 0x4522, 0xB5, 0x14, 0x55, 0x78,
                 0xE5, 0xAD, 0x55, 0xE0);
KEST_DEFINE_GUID(GUID_WICPixelFormat32bppRGBA1010102XR, 0x00DE6B9A, 0xC101, 0x434B, 0xB5, 0x02, 0xD0, 0x16,
                 0x5E, 0xE1, 0x12, 0x2C);
KEST_DEFINE_GUID(GUID_WICPixelFormat32bppRGBE, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D,
                 0xC9, 0x3D);
KEST_DEFINE_GUID(GUID_WICPixelFormat32bppCMYK, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D,
                 0xC9, 0x1C);
KEST_DEFINE_GUID(GUID_WICPixelFormat40bppCMYKAlpha, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x2C);
KEST_DEFINE_GUID(GUID_WICPixelFormat48bppRGB, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D,
                 0xC9, 0x15);
KEST_DEFINE_GUID(GUID_WICPixelFormat48bppBGR, 0xE605A384, 0xB468, 0x46CE, 0xBB, 0x2E, 0x36, 0xF1, 0x80, 0xE6,
                 0x43, 0x13);
KEST_DEFINE_GUID(GUID_WICPixelFormat48bppRGBFixedPoint, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77,
                 0x76, 0x8D, 0xC9, 0x12);
KEST_DEFINE_GUID(GUID_WICPixelFormat48bppBGRFixedPoint, 0x49CA140E, 0xCAB6, 0x493B, 0x9D, 0xDF, 0x60, 0x18,
                 0x7C, 0x37, 0x53, 0x2A);
KEST_DEFINE_GUID(GUID_WICPixelFormat48bppRGBHalf, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x3B);
KEST_DEFINE_GUID(GUID_WICPixelFormat64bppRGBA, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D,
                 0xC9, 0x16);
KEST_DEFINE_GUID(GUID_WICPixelFormat64bppBGRA, 0x1562FF7C, 0xD352, 0x46F9, 0x97, 0x9E, 0x42, 0x97, 0x6B, 0x79,
                 0x22, 0x46);
KEST_DEFINE_GUID(GUID_WICPixelFormat64bppPRGBA, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x17);
KEST_DEFINE_GUID(GUID_WICPixelFormat64bppPBGRA, 0x8C518E8E, 0xA4EC, 0x468B, 0xAE, 0x70, 0xC9, 0xA3, 0x5A,
                 0x9C, 0x55, 0x30);
KEST_DEFINE_GUID(GUID_WICPixelFormat64bppRGB, 0xA1182111, 0x186D, 0x4D42, 0xBC, 0x6A, 0x9C, 0x83, 0x03, 0xA8,
                 0xDF, 0xF9);
KEST_DEFINE_GUID(GUID_WICPixelFormat64bppRGBFixedPoint, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77,
                 0x76, 0x8D, 0xC9, 0x40);
KEST_DEFINE_GUID(GUID_WICPixelFormat64bppRGBAFixedPoint, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77,
                 0x76, 0x8D, 0xC9, 0x1D);
KEST_DEFINE_GUID(GUID_WICPixelFormat64bppBGRAFixedPoint, 0x356DE33C, 0x54D2, 0x4A23, 0xBB, 0x04, 0x9B, 0x7B,
                 0xF9, 0xB1, 0xD4, 0x2D);
KEST_DEFINE_GUID(GUID_WICPixelFormat64bppRGBHalf, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x42);
KEST_DEFINE_GUID(GUID_WICPixelFormat64bppRGBAHalf, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x3A);
KEST_DEFINE_GUID(GUID_WICPixelFormat64bppPRGBAHalf, 0x58AD26C2, 0xC623, 0x4D9D, 0xB3, 0x20, 0x38, 0x7E, 0x49,
                 0xF8, 0xC4, 0x42);
KEST_DEFINE_GUID(GUID_WICPixelFormat64bppCMYK, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76, 0x8D,
                 0xC9, 0x1F);
KEST_DEFINE_GUID(GUID_WICPixelFormat80bppCMYKAlpha, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x2D);
KEST_DEFINE_GUID(GUID_WICPixelFormat96bppRGBFixedPoint, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77,
                 0x76, 0x8D, 0xC9, 0x18);
KEST_DEFINE_GUID(GUID_WICPixelFormat96bppRGBFloat, 0xE3FED78F, 0xE8DB, 0x4ACF, 0x84, 0xC1, 0xE9, 0x7F, 0x61,
                 0x36, 0xB3, 0x27);
KEST_DEFINE_GUID(GUID_WICPixelFormat128bppRGBAFloat, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x19);
KEST_DEFINE_GUID(GUID_WICPixelFormat128bppPRGBAFloat, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77,
                 0x76, 0x8D, 0xC9, 0x1A);
KEST_DEFINE_GUID(GUID_WICPixelFormat128bppRGBFloat, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77, 0x76,
                 0x8D, 0xC9, 0x1B);
KEST_DEFINE_GUID(GUID_WICPixelFormat128bppRGBAFixedPoint, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77,
                 0x76, 0x8D, 0xC9, 0x1E);
KEST_DEFINE_GUID(GUID_WICPixelFormat128bppRGBFixedPoint, 0x6FDDC324, 0x4E03, 0x4BFE, 0xB1, 0x85, 0x3D, 0x77,
                 0x76, 0x8D, 0xC9, 0x41);

// Container formats.
KEST_DEFINE_GUID(GUID_ContainerFormatBmp, 0x0AF1D87E, 0xFCFE, 0x4188, 0xBD, 0xEB, 0xA7, 0x90, 0x64, 0x71,
                 0xCB, 0xE3);
// Container formats name a file's kind, as written by GetContainerFormat on a decoder or a
// metadata query reader; like pixel formats they must be compared as whole GUIDs.
KEST_DEFINE_GUID(GUID_ContainerFormatPng, 0x1B7CFAF4, 0x713F, 0x473C, 0xBB, 0xCD, 0x61, 0x37, 0x42, 0x5F,
                 0xAE, 0xAF);
KEST_DEFINE_GUID(GUID_ContainerFormatIco, 0xA3A860C4, 0x338F, 0x4C17, 0x91, 0x9A, 0xFB, 0xA4, 0xB5, 0x62,
                 0x8F, 0x21);
KEST_DEFINE_GUID(GUID_ContainerFormatJpeg, 0x19E4A5AA, 0x5662, 0x4FC5, 0xA0, 0xC0, 0x17, 0x58, 0x02, 0x8E,
                 0x10, 0x57);
KEST_DEFINE_GUID(GUID_ContainerFormatTiff, 0x163BCC30, 0xE2E9, 0x4F0B, 0x96, 0x1D, 0xA3, 0xE9, 0xFD, 0xB7,
                 0x88, 0xA3);
KEST_DEFINE_GUID(GUID_ContainerFormatGif, 0x1F8A5601, 0x7D4D, 0x4CBD, 0x9C, 0x82, 0x1B, 0xC8, 0xD4, 0xEE,
                 0xB9, 0xA5);
KEST_DEFINE_GUID(GUID_ContainerFormatWmp, 0x57A37CAA, 0x367A, 0x4540, 0x91, 0x6B, 0xF1, 0x83, 0xC5, 0x09,
                 0x3A, 0x4B);
KEST_DEFINE_GUID(GUID_ContainerFormatDds, 0x9967CB95, 0x2E85, 0x4AC8, 0x8C, 0xA2, 0x83, 0xD7, 0xCC, 0xD4,
                 0x25, 0xC9);
KEST_DEFINE_GUID(GUID_ContainerFormatHeif, 0xE1E62521, 0x6787, 0x405B, 0xA3, 0x39, 0x50, 0x07, 0x15, 0xB5,
                 0x76, 0x3F);
KEST_DEFINE_GUID(GUID_ContainerFormatWebp, 0xE094B0E2, 0x67F2, 0x45B3, 0xB0, 0xEA, 0x11, 0x53, 0x37, 0xCA,
                 0x7C, 0xF3);

// The factory classes and the interfaces.
KEST_DEFINE_GUID(CLSID_WICImagingFactory1, 0xCACAF262, 0x9370, 0x4615, 0xA1, 0x3B, 0x9F, 0x55, 0x39, 0xDA,
                 0x4C, 0x0A);
// The two factory classes go to CoCreateInstance; IID_IWICImagingFactory asks for the first
// interface below and IID_IWICImagingFactory2 for the second.
KEST_DEFINE_GUID(CLSID_WICImagingFactory2, 0x317D06E8, 0x5F24, 0x433D, 0xBD, 0xF7, 0x79, 0xCE, 0x68, 0xD8,
                 0xAB, 0xC2);
KEST_DEFINE_GUID(IID_IWICImagingFactory, 0xEC5EC8A9, 0xC395, 0x4314, 0x9C, 0x77, 0x54, 0xD7, 0xA9, 0x35, 0xFF,
                 0x70);
KEST_DEFINE_GUID(IID_IWICImagingFactory2, 0x7B816B45, 0x1996, 0x4476, 0xB1, 0x32, 0xDE, 0x9E, 0x24, 0x7C,
                 0x8A, 0xF0);
// Each IID here is what QueryInterface takes to ask an object for the interface of the same name;
// pixel-format details are reached this way from a component info.
KEST_DEFINE_GUID(IID_IWICPalette, 0x00000040, 0xA8F2, 0x4877, 0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB, 0x94);
KEST_DEFINE_GUID(IID_IWICBitmapSource, 0x00000120, 0xA8F2, 0x4877, 0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB,
                 0x94);
KEST_DEFINE_GUID(IID_IWICFormatConverter, 0x00000301, 0xA8F2, 0x4877, 0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45,
                 0xFB, 0x94);
KEST_DEFINE_GUID(IID_IWICBitmapScaler, 0x00000302, 0xA8F2, 0x4877, 0xBA, 0x0A, 0xFD, 0x2B, 0x66, 0x45, 0xFB,
                 0x94);
KEST_DEFINE_GUID(IID_IWICBitmapFrameDecode, 0x3B16811B, 0x6A43, 0x4EC9, 0xA8, 0x13, 0x3D, 0x93, 0x0C, 0x13,
                 0xB9, 0x40);
KEST_DEFINE_GUID(IID_IWICBitmapDecoder, 0x9EDDE9E7, 0x8DEE, 0x47EA, 0x99, 0xDF, 0xE6, 0xFA, 0xF2, 0xED, 0x44,
                 0xBF);
KEST_DEFINE_GUID(IID_IWICStream, 0x135FF860, 0x22B7, 0x4DDF, 0xB0, 0xF6, 0x21, 0x8F, 0x4F, 0x29, 0x9A, 0x43);
KEST_DEFINE_GUID(IID_IWICComponentInfo, 0x23BC3F0A, 0x698B, 0x4357, 0x88, 0x6B, 0xF2, 0x4D, 0x50, 0x67, 0x13,
                 0x34);
KEST_DEFINE_GUID(IID_IWICPixelFormatInfo, 0xE8EDA601, 0x3D48, 0x431A, 0xAB, 0x44, 0x69, 0x05, 0x9B, 0xE8,
                 0x8B, 0xBE);
KEST_DEFINE_GUID(IID_IWICMetadataQueryReader, 0x30989668, 0xE1C9, 0x4597, 0xB3, 0x95, 0x45, 0x8E, 0xED, 0xB8,
                 0x08, 0xDF);

// A palette is read in two steps: GetColorCount for its size, then GetColors into an array of that
// many WICColor values, with actualCount telling how many were written.
struct IWICPalette : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetColorCount(UINT* count) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetColors(UINT count, WICColor* colors, UINT* actualCount) = 0;

protected:
    // The protected, non-virtual destructor keeps code from deleting an object through this
    // interface; the object lives until its last Release, as with every interface here.
    ~IWICPalette() = default;
};

// Anything that hands out pixels: a decoded frame, a format converter or a scaler, each derived
// from it and so usable as the source of the next. For CopyPixels, a 100-pixel-wide image of 32
// bits per pixel needs a stride of at least 400 bytes, and 50 rows at that stride need a buffer of
// at least 49 × 400 + 400 = 20000 bytes.
struct IWICBitmapSource : public IUnknown {
    // Width and height in pixels, the size that a CopyPixels call with a null rectangle copies.
    virtual HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID* pixelFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResolution(double* dpiX, double* dpiY) = 0;
    // Writes into a palette object the caller already holds, rather than handing out a new one.
    virtual HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette* palette) = 0;
    // Copies the rectangle (the whole image when null) as rows `stride` bytes apart into `buffer` of
    // `bufferSize` bytes.
    virtual HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT bufferSize,
                                                 BYTE* buffer) = 0;

protected:
    ~IWICBitmapSource() = default;
};

// Made empty by CreateFormatConverter and given its source and destination format by Initialize,
// after which it is read as any other bitmap source.
struct IWICFormatConverter : public IWICBitmapSource {
    // For a destination that is not indexed, the usual arguments are a null palette,
    // WICBitmapDitherTypeNone, 0.0 and WICBitmapPaletteTypeCustom.
    virtual HRESULT STDMETHODCALLTYPE Initialize(IWICBitmapSource* source,
                                                 REFWICPixelFormatGUID destinationFormat,
                                                 WICBitmapDitherType dither, IWICPalette* palette,
                                                 double alphaThresholdPercent,
                                                 WICBitmapPaletteType paletteTranslate) = 0;
    // Answers through `canConvert` for a pair of formats, so a caller can choose a destination
    // before calling Initialize.
    virtual HRESULT STDMETHODCALLTYPE CanConvert(REFWICPixelFormatGUID sourceFormat,
                                                 REFWICPixelFormatGUID destinationFormat,
                                                 BOOL* canConvert) = 0;

protected:
    ~IWICFormatConverter() = default;
};

// Made by CreateBitmapScaler; Initialize gives it a source and the wanted width and height, after
// which GetSize reports those and CopyPixels yields the resized pixels. A scaler fed by a
// converter resizes pixels already in the converter's destination format.
struct IWICBitmapScaler : public IWICBitmapSource {
    virtual HRESULT STDMETHODCALLTYPE Initialize(IWICBitmapSource* source, UINT width, UINT height,
                                                 WICBitmapInterpolationMode mode) = 0;

protected:
    ~IWICBitmapScaler() = default;
};

// Reached from a decoded frame through GetMetadataQueryReader. Values it fills may own strings:
// start `value` with PropVariantInit and end with PropVariantClear, or a VT_LPSTR or VT_LPWSTR
// result is never freed.
struct IWICMetadataQueryReader : public IUnknown {
    // The container the metadata came from, written as a container GUID.
    virtual HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* containerFormat) = 0;
    // Fills `value` with the item at `name`; WINCODEC_ERR_PROPERTYNOTFOUND when there is none.
    virtual HRESULT STDMETHODCALLTYPE GetMetadataByName(LPCWSTR name, PROPVARIANT* value) = 0;

protected:
    ~IWICMetadataQueryReader() = default;
};

// A decoded frame is a bitmap source in its own right, read directly or passed on to a converter
// or scaler.
struct IWICBitmapFrameDecode : public IWICBitmapSource {
    // On success the reader holds a reference that the caller gives back with Release.
    virtual HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader** reader) = 0;

protected:
    ~IWICBitmapFrameDecode() = default;
};

// Made from a file name or a stream by the factory; its frames are numbered from 0 to
// GetFrameCount minus one, so a one-frame file has only frame 0.
struct IWICBitmapDecoder : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID* containerFormat) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFrameCount(UINT* count) = 0;
    // Each frame handed out carries a reference of its own, released apart from the decoder's.
    virtual HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode** frame) = 0;

protected:
    ~IWICBitmapDecoder() = default;
};

// Filled once by InitializeFromMemory and then passed, as the IStream it derives from, to
// CreateDecoderFromStream.
struct IWICStream : public IStream {
    // The stream reads the caller's bytes in place; they must outlive the stream and what decodes from it.
    virtual HRESULT STDMETHODCALLTYPE InitializeFromMemory(WICInProcPointer buffer, DWORD size) = 0;

protected:
    ~IWICStream() = default;
};

// Information about a component, made by CreateComponentInfo; GetComponentType tells its kind, and
// QueryInterface with IID_IWICPixelFormatInfo asks it for pixel-format details.
struct IWICComponentInfo : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetComponentType(WICComponentType* type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCLSID(CLSID* clsid) = 0;

protected:
    ~IWICComponentInfo() = default;
};

// Gives the size of a pixel in bits, from which row sizes follow: 24 bits per pixel over 10 pixels
// is 240 bits, 30 bytes a row; 1 bit per pixel over 10 pixels rounds up to 2 bytes.
struct IWICPixelFormatInfo : public IWICComponentInfo {
    virtual HRESULT STDMETHODCALLTYPE GetFormatGUID(GUID* format) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBitsPerPixel(UINT* bitsPerPixel) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* channelCount) = 0;

protected:
    ~IWICPixelFormatInfo() = default;
};

// The start of the decoding chain: CreateStream with InitializeFromMemory, or a file name, gives a
// decoder; GetFrame gives a frame; a converter and a scaler reshape it; CopyPixels at the end
// fills the caller's buffer.
struct IWICImagingFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateDecoderFromFilename(LPCWSTR fileName, const GUID* vendor,
                                                                DWORD desiredAccess, WICDecodeOptions options,
                                                                IWICBitmapDecoder** decoder) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDecoderFromStream(IStream* stream, const GUID* vendor,
                                                              WICDecodeOptions options,
                                                              IWICBitmapDecoder** decoder) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateComponentInfo(REFCLSID component, IWICComponentInfo** info) = 0;
    // Each Create call writes a new object into its out-parameter; the caller owns that reference
    // and gives it back with Release.
    virtual HRESULT STDMETHODCALLTYPE CreateFormatConverter(IWICFormatConverter** converter) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateBitmapScaler(IWICBitmapScaler** scaler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateStream(IWICStream** stream) = 0;

protected:
    ~IWICImagingFactory() = default;
};

// The version-2 factory offers the same calls; what it adds is not used here.
struct IWICImagingFactory2 : public IWICImagingFactory {
protected:
    ~IWICImagingFactory2() = default;
};
