// Format tables: legacy pixel formats, bits per pixel, surface sizes and sRGB forms.
#include <gtest/gtest.h>

#include "DdsFormat.h"
#include "DdsPixelFormat.h"
#include "dds_image_builder.h"

using namespace Toolkit;

namespace {

struct LegacyCase {
    const char* name;
    uint32_t flags;
    uint32_t fourCC;
    uint32_t bitCount;
    uint32_t r, g, b, a;
    DXGI_FORMAT expected;
};

const LegacyCase LEGACY_CASES[] = {
    {"RGBA8", DDS_RGB, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, DXGI_FORMAT_R8G8B8A8_UNORM},
    {"BGRA8", DDS_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, DXGI_FORMAT_B8G8R8A8_UNORM},
    {"BGRX8", DDS_RGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0, DXGI_FORMAT_B8G8R8X8_UNORM},
    {"RGB10A2", DDS_RGB, 0, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000, DXGI_FORMAT_R10G10B10A2_UNORM},
    {"R32F", DDS_RGB, 0, 32, 0xFFFFFFFF, 0, 0, 0, DXGI_FORMAT_R32_FLOAT},
    {"B5G6R5", DDS_RGB, 0, 16, 0xF800, 0x07E0, 0x001F, 0, DXGI_FORMAT_B5G6R5_UNORM},
    {"B4G4R4A4", DDS_RGB, 0, 16, 0x0F00, 0x00F0, 0x000F, 0xF000, DXGI_FORMAT_B4G4R4A4_UNORM},
    {"RGB24HasNoFormat", DDS_RGB, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0, DXGI_FORMAT_UNKNOWN},
    {"L8", DDS_LUMINANCE, 0, 8, 0xFF, 0, 0, 0, DXGI_FORMAT_R8_UNORM},
    {"L8A8", DDS_LUMINANCE, 0, 16, 0xFF, 0, 0, 0xFF00, DXGI_FORMAT_R8G8_UNORM},
    {"A8AnyMask", DDS_ALPHA, 0, 8, 0, 0, 0, 0x12, DXGI_FORMAT_A8_UNORM},
    {"A16HasNoFormat", DDS_ALPHA, 0, 16, 0, 0, 0, 0xFFFF, DXGI_FORMAT_UNKNOWN},
    {"V8U8", DDS_BUMPDUDV, 0, 16, 0x00FF, 0xFF00, 0, 0, DXGI_FORMAT_R8G8_SNORM},
    {"V16U16", DDS_BUMPDUDV, 0, 32, 0xFFFF, 0xFFFF0000, 0, 0, DXGI_FORMAT_R16G16_SNORM},
    {"DXT1", DDS_FOURCC, MakeFourCC('D', 'X', 'T', '1'), 0, 0, 0, 0, 0, DXGI_FORMAT_BC1_UNORM},
    {"DXT2", DDS_FOURCC, MakeFourCC('D', 'X', 'T', '2'), 0, 0, 0, 0, 0, DXGI_FORMAT_BC2_UNORM},
    {"DXT5", DDS_FOURCC, MakeFourCC('D', 'X', 'T', '5'), 0, 0, 0, 0, 0, DXGI_FORMAT_BC3_UNORM},
    {"ATI2", DDS_FOURCC, MakeFourCC('A', 'T', 'I', '2'), 0, 0, 0, 0, 0, DXGI_FORMAT_BC5_UNORM},
    {"BC4S", DDS_FOURCC, MakeFourCC('B', 'C', '4', 'S'), 0, 0, 0, 0, 0, DXGI_FORMAT_BC4_SNORM},
    {"YUY2", DDS_FOURCC, MakeFourCC('Y', 'U', 'Y', '2'), 0, 0, 0, 0, 0, DXGI_FORMAT_YUY2},
    {"FourCC113", DDS_FOURCC, 113, 0, 0, 0, 0, 0, DXGI_FORMAT_R16G16B16A16_FLOAT},
    {"FourCC116", DDS_FOURCC, 116, 0, 0, 0, 0, 0, DXGI_FORMAT_R32G32B32A32_FLOAT},
    {"UnknownFourCC", DDS_FOURCC, MakeFourCC('A', 'B', 'C', 'D'), 0, 0, 0, 0, 0, DXGI_FORMAT_UNKNOWN},
    // The first flag set decides: RGB masks that match nothing are not rescued by a FourCC.
    {"RgbBeforeFourCC", DDS_RGB | DDS_FOURCC, MakeFourCC('D', 'X', 'T', '1'), 24, 0, 0, 0, 0,
     DXGI_FORMAT_UNKNOWN},
    {"LuminanceBeforeAlpha", DDS_LUMINANCE | DDS_ALPHA, 0, 8, 0xFF, 0, 0, 0, DXGI_FORMAT_R8_UNORM},
    {"NoFlags", 0, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, DXGI_FORMAT_UNKNOWN},
};

class LegacyFormatTest : public testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyFormatTest, MapsToDxgiFormat) {
    const LegacyCase& c = GetParam();
    DDS_PIXELFORMAT pf{};
    pf.size = sizeof pf;
    pf.flags = c.flags;
    pf.fourCC = c.fourCC;
    pf.RGBBitCount = c.bitCount;
    pf.RBitMask = c.r;
    pf.GBitMask = c.g;
    pf.BBitMask = c.b;
    pf.ABitMask = c.a;
    EXPECT_EQ(DxgiFormatFromDdsPixelFormat(pf), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Dds, LegacyFormatTest, testing::ValuesIn(LEGACY_CASES),
                         [](const testing::TestParamInfo<LegacyCase>& info) { return info.param.name; });

TEST(DdsFormat, BitsPerPixelAtTheEdgesOfEachRange) {
    const std::pair<uint32_t, size_t> cases[] = {
        {0, 0},    {1, 128},  {4, 128},  {5, 96},   {8, 96},   {9, 64},   {22, 64},        {23, 32},
        {47, 32},  {48, 16},  {59, 16},  {60, 8},   {65, 8},   {66, 1},   {67, 32},        {69, 32},
        {70, 4},   {72, 4},   {73, 8},   {78, 8},   {79, 4},   {81, 4},   {82, 8},         {84, 8},
        {85, 16},  {86, 16},  {87, 32},  {93, 32},  {94, 8},   {99, 8},   {100, 32},       {101, 32},
        {102, 64}, {103, 12}, {104, 24}, {105, 24}, {106, 12}, {107, 32}, {108, 64},       {109, 64},
        {110, 12}, {111, 8},  {113, 8},  {114, 16}, {115, 16}, {116, 0},  {0xFFFFFFFF, 0},
    };
    for (const auto& [format, bits] : cases) {
        EXPECT_EQ(DxgiBitsPerPixel(static_cast<DXGI_FORMAT>(format)), bits) << "format " << format;
    }
}

TEST(DdsFormat, SurfaceSizes) {
    struct Case {
        DXGI_FORMAT format;
        uint64_t width, height;
        uint64_t numBytes, rowBytes, numRows;
    };
    const Case cases[] = {
        {DXGI_FORMAT_BC1_UNORM, 1024, 1024, 524288, 2048, 256},
        {DXGI_FORMAT_BC1_UNORM, 1, 1, 8, 8, 1}, // a partial block is a whole block
        {DXGI_FORMAT_BC1_UNORM, 5, 3, 16, 16, 1},
        {DXGI_FORMAT_BC1_UNORM, 0, 4, 0, 0, 1}, // no blocks across for width 0
        {DXGI_FORMAT_BC3_UNORM, 8, 8, 64, 32, 2},
        {DXGI_FORMAT_BC7_UNORM, 4, 4, 16, 16, 1},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 3, 2, 24, 12, 2},
        {DXGI_FORMAT_R1_UNORM, 9, 1, 2, 2, 1}, // bits rounded up to bytes
        {DXGI_FORMAT_YUY2, 3, 2, 16, 8, 2},
        {DXGI_FORMAT_Y210, 3, 2, 32, 16, 2},
        {DXGI_FORMAT_NV12, 4, 3, 18, 4, 5}, // r = 12, r + (r + 1) / 2
        {DXGI_FORMAT_P010, 4, 3, 36, 8, 5},
        {DXGI_FORMAT_NV11, 5, 2, 32, 8, 4},
    };
    for (const Case& c : cases) {
        uint64_t numBytes = 0, rowBytes = 0, numRows = 0;
        ASSERT_EQ(GetDdsSurfaceInfo(c.width, c.height, c.format, &numBytes, &rowBytes, &numRows), S_OK);
        EXPECT_EQ(numBytes, c.numBytes) << "format " << c.format << " " << c.width << "x" << c.height;
        EXPECT_EQ(rowBytes, c.rowBytes) << "format " << c.format << " " << c.width << "x" << c.height;
        EXPECT_EQ(numRows, c.numRows) << "format " << c.format << " " << c.width << "x" << c.height;
    }
}

TEST(DdsFormat, SurfaceSizeThatCannotBeCountedIsRefused) {
    const HRESULT overflow = HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);
    uint64_t numBytes = 0;
    // Sizes a header can hold whose byte count needs more than 64 bits.
    EXPECT_EQ(GetDdsSurfaceInfo(UINT32_MAX, UINT32_MAX, DXGI_FORMAT_R32G32B32A32_FLOAT, &numBytes, nullptr,
                                nullptr),
              overflow);
    EXPECT_EQ(GetDdsSurfaceInfo(1ull << 40, 1ull << 40, DXGI_FORMAT_BC1_UNORM, &numBytes, nullptr, nullptr),
              overflow);
    EXPECT_EQ(GetDdsSurfaceInfo(UINT64_MAX / 2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, &numBytes, nullptr, nullptr),
              overflow);
    // Beyond 32 bits but within 64 the count is exact.
    ASSERT_EQ(
        GetDdsSurfaceInfo(UINT32_MAX, 65536, DXGI_FORMAT_R32G32B32A32_FLOAT, &numBytes, nullptr, nullptr),
        S_OK);
    EXPECT_EQ(numBytes, uint64_t(UINT32_MAX) * 16 * 65536);
}

TEST(DdsFormat, SrgbForms) {
    const std::pair<DXGI_FORMAT, DXGI_FORMAT> cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB},
        {DXGI_FORMAT_BC1_UNORM, DXGI_FORMAT_BC1_UNORM_SRGB},
        {DXGI_FORMAT_BC2_UNORM, DXGI_FORMAT_BC2_UNORM_SRGB},
        {DXGI_FORMAT_BC3_UNORM, DXGI_FORMAT_BC3_UNORM_SRGB},
        {DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_FORMAT_B8G8R8A8_UNORM_SRGB},
        {DXGI_FORMAT_B8G8R8X8_UNORM, DXGI_FORMAT_B8G8R8X8_UNORM_SRGB},
        {DXGI_FORMAT_BC7_UNORM, DXGI_FORMAT_BC7_UNORM_SRGB},
        {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16B16A16_FLOAT},
        {DXGI_FORMAT_BC1_UNORM_SRGB, DXGI_FORMAT_BC1_UNORM_SRGB},
    };
    for (const auto& [format, srgb] : cases) {
        EXPECT_EQ(MakeSrgbFormat(format), srgb) << "format " << format;
    }
}

TEST(DdsFormat, AlphaMode) {
    DdsHeaders headers{};
    headers.header.ddspf.flags = DDS_FOURCC;
    headers.header.ddspf.fourCC = MakeFourCC('D', 'X', 'T', '2');
    EXPECT_EQ(GetDdsAlphaMode(headers), DDS_ALPHA_MODE_PREMULTIPLIED);
    headers.header.ddspf.fourCC = MakeFourCC('D', 'X', 'T', '4');
    EXPECT_EQ(GetDdsAlphaMode(headers), DDS_ALPHA_MODE_PREMULTIPLIED);
    headers.header.ddspf.fourCC = MakeFourCC('D', 'X', 'T', '5');
    EXPECT_EQ(GetDdsAlphaMode(headers), DDS_ALPHA_MODE_UNKNOWN);

    headers.hasDx10 = true;
    const std::pair<uint32_t, DDS_ALPHA_MODE> dx10Cases[] = {
        {0, DDS_ALPHA_MODE_UNKNOWN},
        {1, DDS_ALPHA_MODE_STRAIGHT},
        {2, DDS_ALPHA_MODE_PREMULTIPLIED},
        {3, DDS_ALPHA_MODE_OPAQUE},
        {4, DDS_ALPHA_MODE_CUSTOM},
        {5, DDS_ALPHA_MODE_UNKNOWN},
        {0xFFFFFFF9, DDS_ALPHA_MODE_STRAIGHT}, // only the low three bits count
        {0x10, DDS_ALPHA_MODE_UNKNOWN},
    };
    for (const auto& [flags2, mode] : dx10Cases) {
        headers.dx10.miscFlags2 = flags2;
        EXPECT_EQ(GetDdsAlphaMode(headers), mode) << "misc flags 2 " << flags2;
    }
}

} // namespace
