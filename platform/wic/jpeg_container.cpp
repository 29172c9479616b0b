// JPEG through libjpeg-turbo: colour as 24bppBGR, gray as 8bppGray, CMYK and YCCK as 32bppCMYK. The EXIF
// block's ColorSpace is read with libexif. Any warning of the decoder (a truncated or damaged stream) counts
// as bad data.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// The layer's windef.h declares INT32, as the platform's does; libjpeg must not declare it again.
#define XMD_H
#include <jpeglib.h>
#include <libexif/exif-data.h>

#include "container.h"

namespace kest::wic {

namespace {

// Progressive streams may hold any number of scans, each costing a pass over the image.
constexpr int kMaxScans = 500;

// base must stay the first member so that the jpeg_error_mgr pointer libjpeg keeps in info->err
// can be cast back to ErrorManager to reach jump.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg expects error_exit not to return. The longjmp goes back to the setjmp in ReadHeader or
// Decode with the value 1.
[[noreturn]] void OnError(j_common_ptr info) {
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// libjpeg passes level -1 for warnings about corrupt data, and those become errors here. Trace
// messages (level 0 and above) are dropped.
void OnMessage(j_common_ptr info, int level) {
    if (level < 0) {
        OnError(info);
    }
}

// Stops libjpeg's default printing of messages.
void OnOutput(j_common_ptr) {}

// libjpeg calls this during reading. A stream that goes past kMaxScans scans is aborted as an
// error, which bounds the work spent on one image.
void OnProgress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) {
        OnError(info);
    }
}

// One libjpeg decompression of the image, released on every path.
struct JpegRead {
    // Only the error and progress managers are set here. jpeg_create_decompress runs later in
    // Start, after setjmp, and created records whether the destructor has anything to destroy.
    explicit JpegRead(const ImageBytes& bytes) {
        info.err = jpeg_std_error(&errors.base);
        errors.base.error_exit = OnError;
        errors.base.emit_message = OnMessage;
        errors.base.output_message = OnOutput;
        progress.progress_monitor = OnProgress;
        data = bytes.data;
        size = bytes.size;
    }
    ~JpegRead() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
    JpegRead(const JpegRead&) = delete;
    JpegRead& operator=(const JpegRead&) = delete;

    jpeg_decompress_struct info{};
    ErrorManager errors{};
    jpeg_progress_mgr progress{};
    const uint8_t* data = nullptr;
    size_t size = 0;
    bool created = false;
};

// Searches the APP1 markers saved during jpeg_read_header. The first one that starts with the
// 6-byte Exif prefix decides the result, even if it has no ColorSpace tag. A SHORT tag of at least
// 2 bytes is read in the block's own byte order.
std::optional<uint16_t> ExifColorSpace(j_decompress_ptr info) {
    for (jpeg_saved_marker_ptr marker = info->marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6 ||
            std::memcmp(marker->data, "Exif\0\0", 6) != 0) {
            continue;
        }
        ExifData* exif = exif_data_new_from_data(marker->data, marker->data_length);
        if (exif == nullptr) {
            return std::nullopt;
        }
        std::optional<uint16_t> colorSpace;
        ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], EXIF_TAG_COLOR_SPACE);
        if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 &&
            entry->size >= 2) {
            colorSpace = exif_get_short(entry->data, exif_data_get_byte_order(exif));
        }
        exif_data_unref(exif);
        return colorSpace;
    }
    return std::nullopt;
}

class JpegContainer : public Container {
public:
    explicit JpegContainer(const ImageBytes& bytes) : bytes_(bytes) {}

    HRESULT ReadHeader() {
        JpegRead read(bytes_);
        // setjmp returns nonzero when OnError jumps back, so any libjpeg error in this function
        // becomes WINCODEC_ERR_BADHEADER.
        if (setjmp(read.errors.jump)) {
            return WINCODEC_ERR_BADHEADER;
        }
        Start(read);
        // APP1 markers must be asked for before jpeg_read_header to appear in marker_list. 0xFFFF
        // keeps each one whole.
        jpeg_save_markers(&read.info, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&read.info, TRUE);
        header_.container = GUID_ContainerFormatJpeg;
        header_.width = read.info.image_width;
        header_.height = read.info.image_height;
        header_.hasMetadata = true;
        // YCbCr and RGB both map to BGR, and YCCK maps to CMYK, because libjpeg converts them on
        // output. Any other colour space fails.
        switch (read.info.jpeg_color_space) {
        case JCS_GRAYSCALE:
            header_.pixelFormat = GUID_WICPixelFormat8bppGray;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            header_.pixelFormat = GUID_WICPixelFormat32bppCMYK;
            break;
        case JCS_YCbCr:
        case JCS_RGB:
            header_.pixelFormat = GUID_WICPixelFormat24bppBGR;
            break;
        default:
            return WINCODEC_ERR_BADHEADER;
        }
        // Left empty when there is no Exif block or no readable ColorSpace tag.
        header_.exifColorSpace = ExifColorSpace(&read.info);
        return S_OK;
    }

protected:
    HRESULT Decode(uint8_t* pixels, size_t stride) override {
        JpegRead read(bytes_);
        if (setjmp(read.errors.jump)) {
            return WINCODEC_ERR_BADIMAGE;
        }
        Start(read);
        jpeg_read_header(&read.info, TRUE);
        const bool cmyk = header_.pixelFormat == GUID_WICPixelFormat32bppCMYK;
        // The output colour space follows the pixel format chosen in ReadHeader. JCS_EXT_BGR makes
        // libjpeg-turbo write blue first.
        read.info.out_color_space = cmyk                                                 ? JCS_CMYK
                                    : header_.pixelFormat == GUID_WICPixelFormat8bppGray ? JCS_GRAYSCALE
                                                                                         : JCS_EXT_BGR;
        jpeg_start_decompress(&read.info);
        // The bytes are decoded a second time, so the size must still match the header. The stride
        // must be exactly one packed row: an image 100 pixels wide in BGR needs 300.
        if (read.info.output_width != header_.width || read.info.output_height != header_.height ||
            static_cast<uint64_t>(read.info.output_width) * read.info.output_components != stride) {
            return WINCODEC_ERR_BADIMAGE;
        }
        // One scanline is read per call, and output_scanline advances with each one.
        while (read.info.output_scanline < read.info.output_height) {
            JSAMPROW row = pixels + read.info.output_scanline * stride;
            jpeg_read_scanlines(&read.info, &row, 1);
        }
        // Adobe's files store CMYK inverted; the format holds ink amounts.
        if (cmyk && read.info.saw_Adobe_marker) {
            // Inverting stride * height bytes covers every pixel because stride equals the row
            // size here. A stored 0 becomes 255 of ink.
            for (size_t i = 0; i < stride * header_.height; ++i) {
                pixels[i] = static_cast<uint8_t>(255 - pixels[i]);
            }
        }
        return S_OK;
    }

private:
    // Runs after setjmp, so errors raised while creating the decompressor or setting its source
    // also jump back. The progress manager is attached before any scan is read.
    static void Start(JpegRead& read) {
        jpeg_create_decompress(&read.info);
        read.created = true;
        read.info.progress = &read.progress;
        jpeg_mem_src(&read.info, read.data, static_cast<unsigned long>(read.size));
    }

    ImageBytes bytes_;
};

} // namespace

HRESULT OpenJpegContainer(const ImageBytes& bytes, std::unique_ptr<Container>* container) {
    return OpenAs<JpegContainer>(bytes, container);
}

} // namespace kest::wic
