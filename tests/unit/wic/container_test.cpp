// Each container's frame 0: the pixel format the platform's decoders report and the bytes in it, metadata,
// and what refused, damaged and oversized images give.
#include <windows.h>

#include <cstring>
#include <string>

#include "scoped_setting.h"
#include "wic_fixture.h"

namespace {

// firstPixels is compared against only the start of row 0, so sub-byte formats need just their
// first packed byte.
struct FormatCase {
    const char* name;
    Bytes image;
    const GUID* format;
    UINT bitsPerPixel;
    Bytes firstPixels; // the first bytes of row 0
};

PngImage Png(int colorType, int bitDepth, Bytes rows, uint32_t width = 1) {
    PngImage png;
    png.colorType = colorType;
    png.bitDepth = bitDepth;
    png.rows = std::move(rows);
    png.width = width;
    return png;
}

// Palette entry 0 is (10, 20, 30) with alpha 128 from the single transparency value; entry 1, (40,
// 50, 60), has no value and is opaque.
Bytes PngWithPalette(int bitDepth, Bytes rows, uint32_t width) {
    PngImage png = Png(3, bitDepth, std::move(rows), width);
    png.palette = {10, 20, 30, 40, 50, 60};
    png.alphas = {128};
    return EncodePng(png);
}

// An 8 x 8 interlaced RGBA image whose red byte is its pixel number; after deinterlacing, row 0 in
// BGRA starts 0, 0, 0, 255 then 0, 0, 1, 255, with pixel 1's red in byte 6.
Bytes InterlacedRgba() {
    PngImage png = Png(6, 8, Bytes(8 * 8 * 4, 0), 8);
    png.height = 8;
    png.interlaced = true;
    for (size_t i = 0; i < png.rows.size(); i += 4) {
        png.rows[i] = uint8_t(i / 4); // red counts the pixels
        png.rows[i + 3] = 255;
    }
    return EncodePng(png);
}

TEST_F(WicTest, EachContainerReportsThePlatformsPixelFormat) {
    // The decoders reorder and widen: 8-bit RGB comes out BGR; 16-bit PNG samples are big-endian
    // and read little-endian here, so 0x1234 reads 0x34, 0x12; 1-, 2- and 4-bit data keeps its
    // packed bytes; gray with alpha becomes BGRA or RGBA with the gray repeated; premultiplied
    // TIFF scales colour by alpha, 200 * 128 / 255 rounding to 100.
    const FormatCase cases[] = {
        {"PNG RGB8", EncodePng(Png(2, 8, {1, 2, 3})), &GUID_WICPixelFormat24bppBGR, 24, {3, 2, 1}},
        {"PNG RGBA8", EncodePng(Png(6, 8, {1, 2, 3, 4})), &GUID_WICPixelFormat32bppBGRA, 32, {3, 2, 1, 4}},
        {"PNG gray8", EncodePng(Png(0, 8, {77})), &GUID_WICPixelFormat8bppGray, 8, {77}},
        {"PNG gray16", EncodePng(Png(0, 16, {0x12, 0x34})), &GUID_WICPixelFormat16bppGray, 16, {0x34, 0x12}},
        {"PNG gray1", EncodePng(Png(0, 1, {0xA0}, 3)), &GUID_WICPixelFormatBlackWhite, 1, {0xA0}},
        {"PNG gray2", EncodePng(Png(0, 2, {0xE4}, 4)), &GUID_WICPixelFormat2bppGray, 2, {0xE4}},
        {"PNG gray4", EncodePng(Png(0, 4, {0x5A}, 2)), &GUID_WICPixelFormat4bppGray, 4, {0x5A}},
        {"PNG palette1", PngWithPalette(1, {0x40}, 2), &GUID_WICPixelFormat1bppIndexed, 1, {0x40}},
        {"PNG palette2", PngWithPalette(2, {0x40}, 2), &GUID_WICPixelFormat2bppIndexed, 2, {0x40}},
        {"PNG palette4", PngWithPalette(4, {0x10}, 2), &GUID_WICPixelFormat4bppIndexed, 4, {0x10}},
        {"PNG palette8", PngWithPalette(8, {1, 0}, 2), &GUID_WICPixelFormat8bppIndexed, 8, {1, 0}},
        {"PNG gray+alpha8",
         EncodePng(Png(4, 8, {9, 200})),
         &GUID_WICPixelFormat32bppBGRA,
         32,
         {9, 9, 9, 200}},
        {"PNG gray+alpha16",
         EncodePng(Png(4, 16, {1, 2, 3, 4})),
         &GUID_WICPixelFormat64bppRGBA,
         64,
         {2, 1, 2, 1, 2, 1, 4, 3}},
        {"PNG RGB16",
         EncodePng(Png(2, 16, {1, 2, 3, 4, 5, 6})),
         &GUID_WICPixelFormat48bppRGB,
         48,
         {2, 1, 4, 3, 6, 5}},
        {"PNG RGBA16",
         EncodePng(Png(6, 16, {1, 2, 3, 4, 5, 6, 7, 8})),
         &GUID_WICPixelFormat64bppRGBA,
         64,
         {2, 1, 4, 3, 6, 5, 8, 7}},
        {"PNG interlaced", InterlacedRgba(), &GUID_WICPixelFormat32bppBGRA, 32, {0, 0, 0, 255, 0, 0, 1, 255}},
        {"JPEG gray", EncodeJpeg(8, 8, 1, Bytes(64, 200)), &GUID_WICPixelFormat8bppGray, 8, {200}},
        {"GIF",
         EncodeGif(2, 1, {0, 0, 0, 255, 255, 255}, {1, 0}),
         &GUID_WICPixelFormat8bppIndexed,
         8,
         {1, 0}},
        {"TIFF RGB", EncodeTiff(1, 1, 3, {10, 20, 30}), &GUID_WICPixelFormat32bppRGBA, 32, {10, 20, 30, 255}},
        {"TIFF RGBA (premultiplied)",
         EncodeTiff(1, 1, 4, {200, 100, 50, 128}),
         &GUID_WICPixelFormat32bppPRGBA,
         32,
         {100, 50, 25, 128}},
        {"BMP 24",
         EncodeBmp(2, 2, 24, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         &GUID_WICPixelFormat24bppBGR,
         24,
         {1, 2, 3, 4, 5, 6}},
        {"BMP 32 with alpha",
         EncodeBmp(1, 1, 32, {1, 2, 3, 4}),
         &GUID_WICPixelFormat32bppBGRA,
         32,
         {1, 2, 3, 4}},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        Com<IWICBitmapFrameDecode> frame;
        ASSERT_EQ(Frame(c.image, frame), S_OK);
        GUID format{};
        ASSERT_EQ(frame->GetPixelFormat(&format), S_OK);
        EXPECT_TRUE(format == *c.format);
        // Only the leading bytes of what Pixels returns are compared.
        const Bytes pixels = Pixels(frame, c.bitsPerPixel);
        ASSERT_GE(pixels.size(), c.firstPixels.size());
        EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + c.firstPixels.size()), c.firstPixels);
    }
}

TEST_F(WicTest, JpegColourAndCmykDecodeNearTheirColours) {
    Bytes rgb;
    Bytes cmyk;
    for (int i = 0; i < 64; ++i) {
        rgb.insert(rgb.end(), {250, 128, 10});
        cmyk.insert(cmyk.end(), {255, 0, 255, 255}); // inverted: no cyan, full magenta, no yellow, no black
    }
    Com<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(Frame(EncodeJpeg(8, 8, 3, rgb), frame), S_OK);
    GUID format{};
    frame->GetPixelFormat(&format);
    EXPECT_TRUE(format == GUID_WICPixelFormat24bppBGR);
    // JPEG colour comes out BGR, so blue, 10, is first; JPEG is lossy, hence the tolerance of 3.
    Bytes pixels = Pixels(frame, 24);
    EXPECT_NEAR(pixels[0], 10, 3);
    EXPECT_NEAR(pixels[1], 128, 3);
    EXPECT_NEAR(pixels[2], 250, 3);

    frame.Reset();
    ASSERT_EQ(Frame(EncodeJpeg(8, 8, 4, cmyk), frame), S_OK);
    frame->GetPixelFormat(&format);
    EXPECT_TRUE(format == GUID_WICPixelFormat32bppCMYK);
    pixels = Pixels(frame, 32);
    // The decoder gives back 255 minus each stored byte: 0, 255, 0, 0.
    EXPECT_NEAR(pixels[0], 0, 3);
    EXPECT_NEAR(pixels[1], 255, 3);
    EXPECT_NEAR(pixels[2], 0, 3);
    EXPECT_NEAR(pixels[3], 0, 3);
}

TEST_F(WicTest, PalettesCarryTransparencyAsAlpha) {
    Com<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(Frame(EncodeGif(2, 1, {1, 2, 3, 4, 5, 6}, {0, 1}, 1), frame), S_OK);
    Com<IWICFormatConverter> converter;
    ASSERT_EQ(factory->CreateFormatConverter(&converter), S_OK);
    // Converting to 32bppRGBA brings in the palette's transparency: GIF index 1 comes out with
    // alpha 0 and index 0 with 255.
    ASSERT_EQ(converter->Initialize(frame, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0,
                                    WICBitmapPaletteTypeCustom),
              S_OK);
    EXPECT_EQ(Pixels(converter, 32), (Bytes{1, 2, 3, 255, 4, 5, 6, 0}));

    frame.Reset();
    converter.Reset();
    ASSERT_EQ(Frame(PngWithPalette(8, {0, 1}, 2), frame), S_OK);
    ASSERT_EQ(factory->CreateFormatConverter(&converter), S_OK);
    ASSERT_EQ(converter->Initialize(frame, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0,
                                    WICBitmapPaletteTypeCustom),
              S_OK);
    EXPECT_EQ(Pixels(converter, 32), (Bytes{10, 20, 30, 128, 40, 50, 60, 255}));
}

// A frame with no query reader, such as the BMP below, returns the reader's error instead of a
// lookup result.
HRESULT Metadata(IWICBitmapFrameDecode* frame, const wchar_t* name, PROPVARIANT* value) {
    Com<IWICMetadataQueryReader> reader;
    const HRESULT hr = frame->GetMetadataQueryReader(&reader);
    return FAILED(hr) ? hr : reader->GetMetadataByName(name, value);
}

TEST_F(WicTest, MetadataNamesTheColourSpace) {
    PngImage srgb = Png(2, 8, {1, 2, 3});
    srgb.srgbIntent = 2;
    Com<IWICBitmapFrameDecode> frame;
    ASSERT_EQ(Frame(EncodePng(srgb), frame), S_OK);
    PROPVARIANT value;
    PropVariantInit(&value);
    // The PNG sRGB intent is a one-byte value under /sRGB; the System.Image.ColorSpace name is not
    // filled in for PNG.
    ASSERT_EQ(Metadata(frame, L"/sRGB/RenderingIntent", &value), S_OK);
    EXPECT_EQ(value.vt, VT_UI1);
    EXPECT_EQ(value.bVal, 2);
    PropVariantClear(&value);
    EXPECT_EQ(Metadata(frame, L"System.Image.ColorSpace", &value), WINCODEC_ERR_PROPERTYNOTFOUND);

    frame.Reset();
    ASSERT_EQ(Frame(EncodePng(Png(2, 8, {1, 2, 3})), frame), S_OK);
    EXPECT_EQ(Metadata(frame, L"/sRGB/RenderingIntent", &value), WINCODEC_ERR_PROPERTYNOTFOUND);

    frame.Reset();
    // The EXIF colour space 1 passed to the encoder is read back as a two-byte unsigned value;
    // without it the name is not found.
    ASSERT_EQ(Frame(EncodeJpeg(8, 8, 1, Bytes(64, 0), uint16_t{1}), frame), S_OK);
    ASSERT_EQ(Metadata(frame, L"System.Image.ColorSpace", &value), S_OK);
    EXPECT_EQ(value.vt, VT_UI2);
    EXPECT_EQ(value.uiVal, 1);
    PropVariantClear(&value);

    frame.Reset();
    ASSERT_EQ(Frame(EncodeJpeg(8, 8, 1, Bytes(64, 0)), frame), S_OK);
    EXPECT_EQ(Metadata(frame, L"System.Image.ColorSpace", &value), WINCODEC_ERR_PROPERTYNOTFOUND);

    frame.Reset();
    ASSERT_EQ(Frame(EncodeBmp(1, 1, 24, {0, 0, 0}), frame), S_OK);
    Com<IWICMetadataQueryReader> reader;
    // BMP has no metadata reader at all, so the request itself fails.
    EXPECT_TRUE(FAILED(frame->GetMetadataQueryReader(&reader)));
}

// atCopy is checked only when atDecoder succeeds; refused cases hold S_OK there as a placeholder.
struct RefusedCase {
    const char* name;
    Bytes image;
    HRESULT atDecoder; // S_OK when the header is usable
    HRESULT atCopy;
};

// text is copied without its terminator into size zeroed bytes, so its length must not exceed
// size.
Bytes Prefix(const char* text, size_t size = 64) {
    Bytes bytes(size, 0);
    std::memcpy(bytes.data(), text, std::strlen(text));
    return bytes;
}

// libtiff writes the directory after the pixels, so a cut file loses its header; this one keeps it and moves
// its one strip to end past the end of the file.
Bytes StripPastTheEnd(Bytes tiff) {
    // Reads little-endian 16-bit values, so the file must use the II byte order.
    auto read16 = [&](size_t at) { return uint32_t(tiff[at] | tiff[at + 1] << 8); };
    // The first directory's offset is the 32-bit value at byte 4; the directory's first two bytes
    // hold the entry count, and entries of 12 bytes follow.
    const size_t directory = read16(4) | read16(6) << 16;
    for (uint32_t i = 0; i < read16(directory); ++i) {
        const size_t entry = directory + 2 + 12 * i;
        if (read16(entry) == 273) { // StripOffsets
            // The strip of 32 * 32 * 3 = 3072 bytes now starts 100 bytes before the end, so nearly
            // all of it lies past the file.
            const uint32_t offset = uint32_t(tiff.size() - 100);
            for (int b = 0; b < 4; ++b) {
                // The offset is written little-endian into the entry's 4-byte value field at byte
                // 8, where a single strip keeps it.
                tiff[entry + 8 + b] = uint8_t(offset >> (8 * b));
            }
        }
    }
    return tiff;
}

TEST_F(WicTest, RefusedAndDamagedImagesFailAtTheirStage) {
    // Every sample is 90; the 32 x 32 images give the cuts below room to fall in the data rather
    // than the header.
    Bytes rgb(32 * 32 * 3, 90);
    const Bytes png = EncodePng([&] {
        PngImage image = Png(2, 8, rgb, 32);
        image.height = 32;
        return image;
    }());
    const Bytes jpeg = EncodeJpeg(32, 32, 3, rgb);
    const Bytes gif = EncodeGif(32, 32, {0, 0, 0, 255, 255, 255}, Bytes(32 * 32, 1));
    const Bytes tiff = EncodeTiff(32, 32, 3, rgb);
    const Bytes bmp = EncodeBmp(32, 32, 24, rgb);
    Bytes badPngData = png;
    badPngData[badPngData.size() - 20] ^= 0xFF; // inside the compressed data, which fails its checksum

    // Unknown containers, BMP encodings without a decoder and a single byte fail at decoder
    // lookup; a header cut short fails as BADHEADER; damage after the header passes the decoder
    // and fails at the copy as BADIMAGE.
    const RefusedCase cases[] = {
        {"ICO", Prefix("\0\0\1\0\1\0", 64), WINCODEC_ERR_COMPONENTNOTFOUND, S_OK},
        {"WebP", Prefix("RIFF\x40\0\0\0WEBPVP8 "), WINCODEC_ERR_COMPONENTNOTFOUND, S_OK},
        {"DDS", Prefix("DDS |"), WINCODEC_ERR_COMPONENTNOTFOUND, S_OK},
        {"JPEG XR", Prefix("II\xBC\x01"), WINCODEC_ERR_COMPONENTNOTFOUND, S_OK},
        {"1-bit BMP", BmpHeaderOnly(1, 0), WINCODEC_ERR_COMPONENTNOTFOUND, S_OK},
        {"RLE8 BMP", BmpHeaderOnly(8, 1), WINCODEC_ERR_COMPONENTNOTFOUND, S_OK},
        {"RLE4 BMP", BmpHeaderOnly(4, 2), WINCODEC_ERR_COMPONENTNOTFOUND, S_OK},
        {"one byte", Bytes{0x89}, WINCODEC_ERR_COMPONENTNOTFOUND, S_OK},
        {"PNG signature only", Truncated(png, 8), WINCODEC_ERR_BADHEADER, S_OK},
        {"PNG cut in its header", Truncated(png, 20), WINCODEC_ERR_BADHEADER, S_OK},
        {"JPEG cut in its header", Truncated(jpeg, 40), WINCODEC_ERR_BADHEADER, S_OK},
        {"GIF cut in its header", Truncated(gif, 12), WINCODEC_ERR_BADHEADER, S_OK},
        {"TIFF cut in its header", Truncated(tiff, 6), WINCODEC_ERR_BADHEADER, S_OK},
        {"BMP cut in its header", Truncated(bmp, 20), WINCODEC_ERR_BADHEADER, S_OK},
        {"PNG cut in its data", Truncated(png, png.size() - 30), S_OK, WINCODEC_ERR_BADIMAGE},
        {"PNG with damaged data", badPngData, S_OK, WINCODEC_ERR_BADIMAGE},
        {"JPEG cut in its data", Truncated(jpeg, jpeg.size() - 10), S_OK, WINCODEC_ERR_BADIMAGE},
        {"GIF cut in its data", Truncated(gif, gif.size() - 4), S_OK, WINCODEC_ERR_BADIMAGE},
        {"TIFF whose strip runs past its end", StripPastTheEnd(tiff), S_OK, WINCODEC_ERR_BADIMAGE},
        {"BMP cut in its data", Truncated(bmp, bmp.size() - 100), S_OK, WINCODEC_ERR_BADIMAGE},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The decoder reads a copy of exactly these bytes, so that any read past them is caught.
        Com<IWICBitmapFrameDecode> frame;
        const HRESULT hr = Frame(c.image, frame);
        EXPECT_EQ(hr, c.atDecoder) << std::hex << hr;
        if (SUCCEEDED(hr)) {
            GUID format{};
            frame->GetPixelFormat(&format);
            HRESULT copy = S_OK;
            // 32 is passed whatever the frame's format; the error arrives through copy, not a
            // return value.
            Pixels(frame, 32, &copy);
            EXPECT_EQ(copy, c.atCopy) << std::hex << copy;
            Pixels(frame, 32, &copy); // and again, from the remembered failure
            EXPECT_EQ(copy, c.atCopy);
        }
    }
}

// 11 x 10 is 110 pixels: the image decodes with no cap, but a cap of 109 refuses it from the
// header alone and leaves no decoder.
TEST_F(WicTest, FramesAboveThePixelCapAreRefusedFromTheirHeader) {
    PngImage image = Png(0, 8, Bytes(11 * 10, 0), 11);
    image.height = 10;
    const Bytes png = EncodePng(image);
    Com<IWICBitmapDecoder> decoder;
    EXPECT_EQ(Decode(png, decoder), S_OK);
    decoder.Reset();
    ScopedSetting cap("KEST_SIM_WIC_MAX_PIXELS", "109");
    EXPECT_EQ(Decode(png, decoder), WINCODEC_ERR_IMAGESIZEOUTOFRANGE);
    EXPECT_EQ(decoder.get(), nullptr);
}

TEST_F(WicTest, AMissingFileGivesItsWin32Error) {
    Com<IWICBitmapDecoder> decoder;
    // The folder itself is missing, so the error is PATH_NOT_FOUND rather than FILE_NOT_FOUND.
    EXPECT_EQ(factory->CreateDecoderFromFilename(L"/nonexistent-folder/none.png", nullptr, GENERIC_READ,
                                                 WICDecodeMetadataCacheOnDemand, &decoder),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
}

} // namespace
