/*
 * Builds small in-memory image files for the decoder tests. PNG, JPEG, GIF and TIFF are written by
 * libpng, libjpeg, giflib and libtiff. Each library writes into a Bytes vector, either through a
 * callback that gets the vector or a MemoryTiff as its opaque user pointer, or through a memory
 * destination. The BMP files, the EXIF block and the raw test container are assembled by hand with
 * the little-endian Append16 and Append32 helpers. Each encoder keeps its buffer as a local and
 * returns it by value, and Truncated cuts any result short.
 */
#include "test_images.h"

#include <png.h>
#include <stdexcept>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <tiffio.h>
#define XMD_H
#include <jpeglib.h>

namespace {

// Appends the low byte first (little-endian) and drops any bits above 16, so 0x1234 appends 0x34
// then 0x12.
void Append16(Bytes& out, uint32_t value) {
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

// Appends two halves, low half first, so 26 becomes 1A 00 00 00.
void Append32(Bytes& out, uint32_t value) {
    Append16(out, value & 0xFFFF);
    Append16(out, value >> 16);
}

// libpng write callback: png_get_io_ptr returns the Bytes pointer registered by png_set_write_fn,
// and each chunk of encoded output is appended in the order libpng produces it.
void AppendPng(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// giflib output callback: UserData is the vector given to EGifOpen, and returning the full length
// reports every byte as written.
int AppendGif(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// An EXIF block ("Exif\0\0", a little-endian TIFF header, IFD0 pointing at an EXIF IFD holding ColorSpace).
Bytes ExifWithColorSpace(uint16_t colorSpace) {
    // The six-byte "Exif\0\0" prefix comes before the TIFF data, so every offset below counts from
    // the 'I' at index 6 rather than from the start of the vector; "II" marks little-endian and 42
    // is the TIFF magic number.
    Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
    Append32(exif, 8); // IFD0 at offset 8 of the TIFF data
    Append16(exif, 1); // one entry: the EXIF IFD pointer
    Append16(exif, 0x8769);
    Append16(exif, 4); // LONG
    Append32(exif, 1);
    // 26 = 8 (header) + 2 (entry count) + 12 (one entry) + 4 (next-IFD link), which is the first
    // byte after IFD0.
    Append32(exif, 26); // the EXIF IFD follows IFD0
    Append32(exif, 0);  // no next IFD
    Append16(exif, 1);  // one entry: ColorSpace
    Append16(exif, 0xA001);
    Append16(exif, 3); // SHORT
    Append32(exif, 1);
    // A single SHORT fits in the entry's 4-byte value field, so it is stored inline and padded
    // with a zero SHORT.
    Append16(exif, colorSpace);
    Append16(exif, 0);
    // The EXIF IFD's next-IFD link; 0 ends the chain.
    Append32(exif, 0);
    return exif;
}

// A growable buffer and cursor that all the libtiff client callbacks share through the thandle_t;
// the cursor can lie beyond the end after a seek.
struct MemoryTiff {
    Bytes bytes;
    uint64_t position = 0;
};

tmsize_t TiffRead(thandle_t handle, void* out, tmsize_t length) {
    auto* file = static_cast<MemoryTiff*>(handle);
    // count is the smaller of the request and the bytes left after the cursor, and it is 0 when
    // the cursor sits at or past the end.
    const size_t count = std::min<size_t>(
        size_t(length), file->bytes.size() - std::min<size_t>(file->position, file->bytes.size()));
    std::memcpy(out, file->bytes.data() + file->position, count);
    file->position += count;
    return tmsize_t(count);
}

tmsize_t TiffWrite(thandle_t handle, void* data, tmsize_t length) {
    auto* file = static_cast<MemoryTiff*>(handle);
    // Grows the buffer when a write reaches past its end; resize zero-fills any gap left by a
    // seek, so writing 2 bytes at position 10 into a 4-byte buffer gives 12 bytes with 4..9 zero.
    if (file->bytes.size() < file->position + size_t(length)) {
        file->bytes.resize(file->position + size_t(length));
    }
    std::memcpy(file->bytes.data() + file->position, data, size_t(length));
    file->position += size_t(length);
    return length;
}

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryTiff*>(handle);
    // SEEK_SET counts from 0, SEEK_CUR from the cursor, and any other whence from the end; the
    // result is stored unclamped.
    file->position = (whence == SEEK_SET   ? 0
                      : whence == SEEK_CUR ? file->position
                                           : file->bytes.size()) +
                     offset;
    return file->position;
}

// Nothing to release: the buffer belongs to the MemoryTiff that EncodeTiff owns.
int TiffClose(thandle_t) {
    return 0;
}

toff_t TiffSize(thandle_t handle) {
    return static_cast<MemoryTiff*>(handle)->bytes.size();
}

// Returning 0 tells libtiff the file cannot be mapped, so it goes through TiffRead instead.
int TiffMap(thandle_t, void**, toff_t*) {
    return 0;
}

void TiffUnmap(thandle_t, void*, toff_t) {}

} // namespace

Bytes EncodePng(const PngImage& image) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp to this point; the structs are destroyed here and the
    // failure becomes an exception. The jump target must be set before the first libpng call that
    // can fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("PNG encoding failed");
    }
    png_set_write_fn(png, &out, AppendPng, nullptr);
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colorType,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!image.palette.empty()) {
        std::vector<png_color> colours;
        // Palette bytes are read as RGB triples and a trailing partial triple is ignored, so 7
        // bytes give 2 colours.
        for (size_t i = 0; i + 2 < image.palette.size(); i += 3) {
            colours.push_back({image.palette[i], image.palette[i + 1], image.palette[i + 2]});
        }
        png_set_PLTE(png, info, colours.data(), int(colours.size()));
    }
    if (!image.alphas.empty()) {
        png_set_tRNS(png, info, image.alphas.data(), int(image.alphas.size()), nullptr);
    }
    if (image.srgbIntent) {
        png_set_sRGB(png, info, *image.srgbIntent);
    }
    png_write_info(png, info);
    // Taken from the IHDR just set, so image.rows must be packed at exactly this size with no
    // padding; width 3 RGB at depth 16 gives 18 bytes a row.
    const size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < image.height; ++y) {
        rows.push_back(const_cast<png_bytep>(image.rows.data()) + y * rowBytes);
    }
    // png_write_image runs the Adam7 passes itself when the image is interlaced, so this one call
    // covers both layouts.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Quality 100 into a buffer that libjpeg allocates; 1 component is gray, 3 is RGB, and any other
// count is taken as CMYK.
Bytes EncodeJpeg(uint32_t width, uint32_t height, int components, const Bytes& samples,
                 std::optional<uint16_t> exifColorSpace) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows buffer and publishes its address and size, which is why it is
    // freed with free() after the copy.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // jpeg_set_defaults reads in_color_space, so the input fields must be set before it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 100, TRUE);
    jpeg_start_compress(&info, TRUE);
    // A marker must be written after jpeg_start_compress and before the first scanline; it goes in
    // APP1.
    if (exifColorSpace) {
        const Bytes exif = ExifWithColorSpace(*exifColorSpace);
        jpeg_write_marker(&info, JPEG_APP0 + 1, exif.data(), unsigned(exif.size()));
    }
    while (info.next_scanline < height) {
        // next_scanline advances with each row written; row y starts at y * width * components, so
        // row 2 of a 4-wide RGB image starts at byte 24.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(info.next_scanline) * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The result is copied out before libjpeg's buffer is released.
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

Bytes EncodeGif(uint32_t width, uint32_t height, const Bytes& palette, const Bytes& indices,
                int transparentIndex, bool interlaced) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendGif, &error);
    std::vector<GifColorType> colours;
    for (size_t i = 0; i + 2 < palette.size(); i += 3) {
        colours.push_back({palette[i], palette[i + 1], palette[i + 2]});
    }
    // giflib accepts only power-of-two colour counts here, hence the header's 2, 4, ..., 256
    // entries.
    ColorMapObject* map = GifMakeMapObject(int(colours.size()), colours.data());
    EGifPutScreenDesc(gif, int(width), int(height), 8, 0, map);
    // A negative index means no transparency; the control extension must come before the image
    // descriptor it applies to.
    if (transparentIndex >= 0) {
        GraphicsControlBlock control{};
        control.TransparentColor = transparentIndex;
        GifByteType block[4];
        const size_t length = EGifGCBToExtension(&control, block);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(length), block);
    }
    EGifPutImageDesc(gif, 0, 0, int(width), int(height), interlaced, nullptr);
    // The four GIF interlace passes start at rows 0, 4, 2, 1 and step by 8, 8, 4, 2, so a 5-row
    // image is written as rows 0, 4, 2, 1, 3.
    static const uint32_t kStarts[] = {0, 4, 2, 1};
    static const uint32_t kSteps[] = {8, 8, 4, 2};
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass) {
        for (uint32_t y = interlaced ? kStarts[pass] : 0; y < height; y += interlaced ? kSteps[pass] : 1) {
            // Each row of indices is width bytes with no padding.
            EGifPutLine(gif, const_cast<GifPixelType*>(indices.data() + size_t(y) * width), int(width));
        }
    }
    // Closing writes the trailer through AppendGif, so out is complete only after this call; the
    // colour map is still freed here.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

Bytes EncodeTiff(uint32_t width, uint32_t height, int samplesPerPixel, const Bytes& samples) {
    MemoryTiff file;
    // The name is only a label; each callback receives &file as its handle.
    TIFF* tiff = TIFFClientOpen("memory", "w", &file, TiffRead, TiffWrite, TiffSeek, TiffClose, TiffSize,
                                TiffMap, TiffUnmap);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // A single strip holds every row.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
    if (samplesPerPixel == 4) {
        // Marks the fourth sample as straight (unassociated) alpha rather than an unspecified
        // extra channel.
        const uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    for (uint32_t y = 0; y < height; ++y) {
        // With one strip the scanlines are written in order; row y starts at y * width *
        // samplesPerPixel.
        TIFFWriteScanline(tiff, const_cast<uint8_t*>(samples.data() + size_t(y) * width * samplesPerPixel), y,
                          0);
    }
    // Closing flushes the strip and the directory through TiffWrite, so file.bytes is complete
    // only after this call.
    TIFFClose(tiff);
    return file.bytes;
}

Bytes EncodeBmp(uint32_t width, uint32_t height, int bitCount, const Bytes& pixels) {
    // A 32-bit BMP gets the 108-byte header with masks and colour-space fields; any other bit
    // count gets the 40-byte header.
    const uint32_t infoSize = bitCount == 32 ? 108 : 40;
    const uint32_t bytesPerPixel = uint32_t(bitCount) / 8;
    // Rows are padded to a multiple of 4 bytes: width 3 at 24 bits is 9 bytes, rounded up to 12.
    const uint32_t rowBytes = (width * bytesPerPixel + 3) & ~3u;
    Bytes out = {'B', 'M'};
    // The file size is the 14-byte file header, the info header and the pixel data; 3 x 2 at 24
    // bits gives 14 + 40 + 24 = 78.
    Append32(out, 14 + infoSize + rowBytes * height);
    Append32(out, 0);
    Append32(out, 14 + infoSize);
    Append32(out, infoSize);
    Append32(out, width);
    // A positive height marks bottom-up rows, which the loop below matches.
    Append32(out, height);
    Append16(out, 1);
    Append16(out, uint32_t(bitCount));
    Append32(out, bitCount == 32 ? 3 : 0); // bit fields for 32 bits
    Append32(out, rowBytes * height);
    Append32(out, 2835);
    Append32(out, 2835);
    Append32(out, 0);
    Append32(out, 0);
    if (bitCount == 32) {
        Append32(out, 0x00FF0000); // red
        Append32(out, 0x0000FF00); // green
        Append32(out, 0x000000FF); // blue
        Append32(out, 0xFF000000); // alpha
        Append32(out, 0x73524742); // "sRGB" colour space
        // At this point 14 + 40 + 5 * 4 = 74 bytes have been written, and the rest of the header
        // up to 122 bytes is zero-filled.
        out.resize(14 + infoSize, 0);
    }
    // y counts down from height - 1 to 0 so the bottom row is stored first; testing before
    // decrementing stops cleanly with an unsigned y.
    for (uint32_t y = height; y-- > 0;) {
        const uint8_t* row = pixels.data() + size_t(y) * width * bytesPerPixel;
        out.insert(out.end(), row, row + size_t(width) * bytesPerPixel);
        // Adds the zero row padding, which is 3 bytes a row for width 3 at 24 bits.
        out.resize(out.size() + (rowBytes - width * bytesPerPixel), 0);
    }
    return out;
}

// A 4 x 4 header with the chosen bit count and compression, followed by 64 zero bytes of pixel
// data; the size field matches the 118 bytes produced.
Bytes BmpHeaderOnly(int bitCount, uint32_t compression) {
    Bytes out = {'B', 'M'};
    Append32(out, 14 + 40 + 64);
    Append32(out, 0);
    Append32(out, 14 + 40);
    Append32(out, 40);
    Append32(out, 4);
    Append32(out, 4);
    Append16(out, 1);
    Append16(out, uint32_t(bitCount));
    Append32(out, compression);
    out.resize(14 + 40 + 64, 0);
    return out;
}

// An 8-byte signature, the GUID's bytes, then width, height and stride little-endian, then the
// pixels exactly as given; their length is not checked against stride * height, so a test can
// build short containers.
Bytes EncodeTestContainer(const GUID& pixelFormat, uint32_t width, uint32_t height, uint32_t stride,
                          const Bytes& pixels) {
    Bytes out = {'K', 'E', 'S', 'T', 'W', 'I', 'C', '1'};
    // The GUID is copied as it lies in memory, with Data1 to Data3 in the host's byte order.
    const auto* guid = reinterpret_cast<const uint8_t*>(&pixelFormat);
    out.insert(out.end(), guid, guid + sizeof(GUID));
    Append32(out, width);
    Append32(out, height);
    Append32(out, stride);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

Bytes Truncated(const Bytes& bytes, size_t size) {
    // A size past the end gives a full copy.
    return Bytes(bytes.begin(), bytes.begin() + std::min(size, bytes.size()));
}
