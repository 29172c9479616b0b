// What the loader builds on besides decoding: CopyPixels' checks, the converter's pairs, the area-averaging
// scaler and pixel sizes from component information.
#include "scoped_setting.h"
#include "wic_fixture.h"

namespace {

// WicTest with KEST_SIM_WIC_TEST_CODEC set to "1" for as long as the fixture exists, so that
// EncodeTestContainer bytes decode.
class WicTestCodec : public WicTest {
protected:
    ScopedSetting testCodec{"KEST_SIM_WIC_TEST_CODEC", "1"};
};

TEST_F(WicTestCodec, CopyPixelsChecksItsRectangleStrideAndBuffer) {
    // 9 x 2 at one bit per pixel: rows of 2 bytes.
    const Bytes image = EncodeTestContainer(GUID_WICPixelFormatBlackWhite, 9, 2, 2, {0xAA, 0x80, 0x55, 0x00});
    Com<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(Frame(image, frame), S_OK);
    BYTE buffer[8] = {};
    // A null buffer is refused even when the stride and size fit.
    EXPECT_EQ(frame->CopyPixels(nullptr, 2, sizeof buffer, nullptr), E_INVALIDARG);
    EXPECT_EQ(frame->CopyPixels(nullptr, 1, sizeof buffer, buffer), E_INVALIDARG); // a row needs 2 bytes
    // With stride 4, two rows need 4 + 2 = 6 bytes, so 5 is too few.
    EXPECT_EQ(frame->CopyPixels(nullptr, 4, 5, buffer), WINCODEC_ERR_INSUFFICIENTBUFFER);
    // Columns 8 and 9 are requested, but the width is 9, so column 9 is outside the image.
    const WICRect outside{8, 0, 2, 1};
    EXPECT_EQ(frame->CopyPixels(&outside, 2, sizeof buffer, buffer), E_INVALIDARG);
    const WICRect negative{-1, 0, 1, 1};
    EXPECT_EQ(frame->CopyPixels(&negative, 2, sizeof buffer, buffer), E_INVALIDARG);

    // The last row needs only its own bytes, not a whole stride.
    EXPECT_EQ(frame->CopyPixels(nullptr, 4, 6, buffer), S_OK);
    EXPECT_EQ(Bytes(buffer, buffer + 6), (Bytes{0xAA, 0x80, 0, 0, 0x55, 0x00}));

    // A rectangle starting inside a byte starts the copied row at its first bit.
    const WICRect shifted{1, 1, 7, 1};
    ASSERT_EQ(frame->CopyPixels(&shifted, 1, 1, buffer), S_OK);
    // Row 1 reads 0,1,0,1,0,1,0,1,0 bit by bit; columns 1..7 are 1,0,1,0,1,0,1, and packed
    // MSB-first with a zero last bit they make 0xAA.
    EXPECT_EQ(buffer[0], 0xAA);
}

// A 4 x 4 gray image with stride 4 needs 16 bytes; only 12 are given, so only rows 0..2 exist.
TEST_F(WicTestCodec, RowsMissingFromTheTestContainerAreBadData) {
    Com<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(Frame(EncodeTestContainer(GUID_WICPixelFormat8bppGray, 4, 4, 4, Bytes(12, 1)), frame), S_OK);
    BYTE buffer[16];
    const WICRect firstRows{0, 0, 4, 3};
    EXPECT_EQ(frame->CopyPixels(&firstRows, 4, sizeof buffer, buffer), S_OK);
    // The whole frame reaches the missing row 3.
    EXPECT_EQ(frame->CopyPixels(nullptr, 4, sizeof buffer, buffer), WINCODEC_ERR_BADIMAGE);
}

TEST_F(WicTest, TheConverterTakesTheDecodersFormatsOnly) {
    struct Pair {
        const GUID* from;
        const GUID* to;
        bool can;
    };
    const Pair cases[] = {
        {&GUID_WICPixelFormat24bppBGR, &GUID_WICPixelFormat32bppRGBA, true},
        {&GUID_WICPixelFormat4bppIndexed, &GUID_WICPixelFormat32bppRGBA, true},
        {&GUID_WICPixelFormat32bppCMYK, &GUID_WICPixelFormat32bppRGBA, true},
        {&GUID_WICPixelFormat32bppPRGBA, &GUID_WICPixelFormat32bppRGBA, true},
        {&GUID_WICPixelFormatBlackWhite, &GUID_WICPixelFormat8bppGray, true},
        {&GUID_WICPixelFormat48bppRGB, &GUID_WICPixelFormat64bppRGBA, true},
        // The loader's fallback takes any decoder's format to 32bppRGBA.
        {&GUID_WICPixelFormat16bppGray, &GUID_WICPixelFormat32bppRGBA, true},
        {&GUID_WICPixelFormat64bppRGBA, &GUID_WICPixelFormat32bppRGBA, true},
        {&GUID_WICPixelFormat32bppBGRA, &GUID_WICPixelFormat32bppBGRA, true},
        // Sources no decoder gives, and other targets.
        {&GUID_WICPixelFormat16bppBGR555, &GUID_WICPixelFormat16bppBGRA5551, false},
        {&GUID_WICPixelFormat96bppRGBFloat, &GUID_WICPixelFormat32bppRGBA, false},
        {&GUID_WICPixelFormat24bppBGR, &GUID_WICPixelFormat64bppRGBA, false},
        {&GUID_WICPixelFormat8bppGray, &GUID_WICPixelFormat32bppBGRA, false},
        {&IID_IUnknown, &GUID_WICPixelFormat32bppRGBA, false},
    };
    Com<IWICFormatConverter> converter;
    ASSERT_EQ(factory->CreateFormatConverter(&converter), S_OK);
    for (const Pair& pair : cases) {
        // Starting from the opposite of the expected answer proves that CanConvert actually wrote
        // the flag.
        BOOL can = !pair.can;
        EXPECT_EQ(converter->CanConvert(*pair.from, *pair.to, &can), S_OK);
        // The streamed index names the failing case.
        EXPECT_EQ(can != FALSE, pair.can) << &pair - cases;
    }
}

// Each case is a 1 x 1 container whose stride is the pixel size, converted and compared byte for
// byte. CMYK 0, 255, 255, 0 gives R = (255 - C)(255 - K) / 255 = 255 and G = B = 0.
TEST_F(WicTestCodec, ConversionsGiveTheTargetsBytes) {
    struct Conversion {
        const char* name;
        const GUID* from;
        UINT fromBits;
        Bytes pixel;
        const GUID* to;
        UINT toBits;
        Bytes expected;
    };
    // 16-bit gray 0xFF, 0x80 is the little-endian value 0x80FF, which lands on 128. Premultiplied
    // 64, 32 at alpha 128 gives 64 * 255 / 128 = 127.5 -> 128 and 32 * 255 / 128 = 63.75 -> 64.
    // For 2-bit gray, 0x6C has 01 as its top two bits, level 1 of 3, which is 85. 48bppRGB keeps
    // its channels and gains alpha 0xFFFF.
    const Conversion cases[] = {
        {"BGR to RGBA",
         &GUID_WICPixelFormat24bppBGR,
         24,
         {1, 2, 3},
         &GUID_WICPixelFormat32bppRGBA,
         32,
         {3, 2, 1, 255}},
        {"gray to RGBA",
         &GUID_WICPixelFormat8bppGray,
         8,
         {77},
         &GUID_WICPixelFormat32bppRGBA,
         32,
         {77, 77, 77, 255}},
        {"16-bit gray to RGBA",
         &GUID_WICPixelFormat16bppGray,
         16,
         {0xFF, 0x80},
         &GUID_WICPixelFormat32bppRGBA,
         32,
         {128, 128, 128, 255}},
        {"premultiplied to straight",
         &GUID_WICPixelFormat32bppPRGBA,
         32,
         {64, 32, 0, 128},
         &GUID_WICPixelFormat32bppRGBA,
         32,
         {128, 64, 0, 128}},
        {"CMYK to RGBA",
         &GUID_WICPixelFormat32bppCMYK,
         32,
         {0, 255, 255, 0},
         &GUID_WICPixelFormat32bppRGBA,
         32,
         {255, 0, 0, 255}},
        {"2-bit gray to gray",
         &GUID_WICPixelFormat2bppGray,
         2,
         {0x6C},
         &GUID_WICPixelFormat8bppGray,
         8,
         {85}},
        {"48bppRGB to 64bppRGBA",
         &GUID_WICPixelFormat48bppRGB,
         48,
         {1, 2, 3, 4, 5, 6},
         &GUID_WICPixelFormat64bppRGBA,
         64,
         {1, 2, 3, 4, 5, 6, 0xFF, 0xFF}},
    };
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.name);
        Com<IWICBitmapFrameDecode> frame;
        ASSERT_EQ(Frame(EncodeTestContainer(*c.from, 1, 1, UINT(c.pixel.size()), c.pixel), frame), S_OK);
        Com<IWICFormatConverter> converter;
        ASSERT_EQ(factory->CreateFormatConverter(&converter), S_OK);
        ASSERT_EQ(converter->Initialize(frame, *c.to, WICBitmapDitherTypeErrorDiffusion, nullptr, 0,
                                        WICBitmapPaletteTypeCustom),
                  S_OK);
        EXPECT_EQ(Pixels(converter, c.toBits), c.expected);
    }
}

// Scaling 4 x 2 to 2 x 1 makes each target pixel the average of a 2 x 2 block.
TEST_F(WicTestCodec, TheScalerAveragesAreasWeightingColourByAlpha) {
    // 4 x 2 BGRA: an opaque red pixel beside a transparent green one, then two opaque blue ones; second row
    // the same.
    Bytes row = {0, 0, 255, 255, 0, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255};
    Bytes pixels = row;
    pixels.insert(pixels.end(), row.begin(), row.end());
    Com<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(Frame(EncodeTestContainer(GUID_WICPixelFormat32bppBGRA, 4, 2, 16, pixels), frame), S_OK);
    Com<IWICBitmapScaler> scaler;
    ASSERT_EQ(factory->CreateBitmapScaler(&scaler), S_OK);
    // Left block: alpha (255 + 0) / 2 = 127.5 -> 128, and colour is weighted by alpha, so the
    // green of the alpha-0 pixel adds nothing and the colour stays pure red. The right block is
    // opaque blue throughout.
    ASSERT_EQ(scaler->Initialize(frame, 2, 1, WICBitmapInterpolationModeFant), S_OK);
    GUID format{};
    ASSERT_EQ(scaler->GetPixelFormat(&format), S_OK);
    // The scaler keeps the BGRA source format.
    EXPECT_TRUE(format == GUID_WICPixelFormat32bppBGRA);
    // Red at half coverage (no green from the transparent pixel), then plain blue.
    EXPECT_EQ(Pixels(scaler, 32), (Bytes{0, 0, 255, 128, 255, 0, 0, 255}));
}

TEST_F(WicTestCodec, TheScalerExpandsPackedPixelsAndSplitsUnevenAreas) {
    // 3 x 1 at 1 bit: white, black, white, scaled to 2 x 1: each target pixel covers one and a half source
    // pixels.
    Com<IWICBitmapFrameDecode> frame;
    // 0xA0 is 1010 0000, so the three pixels are white, black, white.
    ASSERT_EQ(Frame(EncodeTestContainer(GUID_WICPixelFormatBlackWhite, 3, 1, 1, {0xA0}), frame), S_OK);
    Com<IWICBitmapScaler> scaler;
    ASSERT_EQ(factory->CreateBitmapScaler(&scaler), S_OK);
    ASSERT_EQ(scaler->Initialize(frame, 2, 1, WICBitmapInterpolationModeFant), S_OK);
    GUID format{};
    ASSERT_EQ(scaler->GetPixelFormat(&format), S_OK);
    // Packed 1-bit pixels come out expanded to 8-bit gray.
    EXPECT_TRUE(format == GUID_WICPixelFormat8bppGray);
    // The first target covers pixel 0 fully and half of pixel 1: (255 * 1 + 0 * 0.5) / 1.5 = 170;
    // the second is the mirror image.
    EXPECT_EQ(Pixels(scaler, 8), (Bytes{170, 170}));
}

TEST_F(WicTest, ComponentInfoGivesBitsPerPixelOfPixelFormatsOnly) {
    const std::pair<const GUID*, UINT> cases[] = {
        {&GUID_WICPixelFormatBlackWhite, 1},      {&GUID_WICPixelFormat4bppIndexed, 4},
        {&GUID_WICPixelFormat16bppBGR555, 16},    {&GUID_WICPixelFormat24bppBGR, 24},
        {&GUID_WICPixelFormat32bppRGBE, 32},      {&GUID_WICPixelFormat40bppCMYKAlpha, 40},
        {&GUID_WICPixelFormat48bppRGBHalf, 48},   {&GUID_WICPixelFormat64bppPRGBAHalf, 64},
        {&GUID_WICPixelFormat80bppCMYKAlpha, 80}, {&GUID_WICPixelFormat96bppRGBFixedPoint, 96},
        {&GUID_WICPixelFormat96bppRGBFloat, 96},  {&GUID_WICPixelFormat128bppRGBFixedPoint, 128},
        {&GUID_WICPixelFormat8bppAlpha, 8},       {&GUID_WICPixelFormat32bppRGBA1010102XR, 32},
    };
    for (const auto& [guid, bits] : cases) {
        Com<IWICComponentInfo> info;
        ASSERT_EQ(factory->CreateComponentInfo(*guid, &info), S_OK);
        WICComponentType type{};
        EXPECT_EQ(info->GetComponentType(&type), S_OK);
        EXPECT_EQ(type, WICPixelFormat);
        Com<IWICPixelFormatInfo> format;
        ASSERT_EQ(info->QueryInterface(IID_IWICPixelFormatInfo, reinterpret_cast<void**>(&format)), S_OK);
        UINT actual = 0;
        EXPECT_EQ(format->GetBitsPerPixel(&actual), S_OK);
        EXPECT_EQ(actual, bits);
    }
    Com<IWICComponentInfo> info;
    // A container format GUID is not a pixel format, so no component info is found for it.
    EXPECT_EQ(factory->CreateComponentInfo(GUID_ContainerFormatPng, &info), WINCODEC_ERR_COMPONENTNOTFOUND);
}

} // namespace
