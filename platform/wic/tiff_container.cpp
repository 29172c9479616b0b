// TIFF through libtiff's RGBA interface: the first directory as 32bppRGBA, or 32bppPRGBA when it has alpha
// (the interface premultiplies it). libtiff's messages are dropped; its failures become HRESULTs.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "container.h"

namespace kest::wic {

namespace {

// libtiff allocates strip and tile buffers from the file's tags; no single one may exceed this.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t{256} << 20;

// In-memory stream that libtiff reads through the procs below; a seek may leave position past
// size, and ReadProc then treats it as end of file.
struct MemoryFile {
    const uint8_t* data;
    size_t size;
    uint64_t position;
};

// Copies at most the bytes left after position and advances it; a negative length, or a position
// at or past the end, reads nothing, which libtiff sees as a short read.
tmsize_t ReadProc(thandle_t handle, void* out, tmsize_t length) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (length < 0 || file->position >= file->size) {
        return 0;
    }
    const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(length), file->size - file->position);
    std::memcpy(out, file->data + file->position, count);
    file->position += count;
    return static_cast<tmsize_t>(count);
}

// The open is read-only, so nothing is written and every write reports zero bytes.
tmsize_t WriteProc(thandle_t, void*, tmsize_t) {
    return 0;
}

// SEEK_SET, and any other whence, measures from zero; the result is not checked against size, so
// SEEK_END with offset 10 on a 100-byte image leaves position 110.
toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file->position;
    } else if (whence == SEEK_END) {
        base = file->size;
    }
    file->position = base + offset;
    return file->position;
}

int CloseProc(thandle_t) {
    return 0;
}

toff_t SizeProc(thandle_t handle) {
    return static_cast<MemoryFile*>(handle)->size;
}

// Reports that no mapping was made, so libtiff reads through ReadProc instead.
int MapProc(thandle_t, void**, toff_t*) {
    return 0;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// Swallows every error and warning; returning 1 tells libtiff the message was handled, so no
// global handler prints it.
int Quiet(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

// One libtiff open of the image, closed on every path.
class TiffRead {
public:
    // If the options cannot be allocated, tiff_ stays null and callers treat that as a failed
    // open. file_ is a member so its address stays valid for as long as tiff_ is open.
    explicit TiffRead(const ImageBytes& bytes) : file_{bytes.data, bytes.size, 0} {
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr) {
            return;
        }
        TIFFOpenOptionsSetErrorHandlerExtR(options, Quiet, nullptr);
        TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
        tiff_ = TIFFClientOpenExt("memory", "rm", &file_, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc,
                                  MapProc, UnmapProc, options);
        TIFFOpenOptionsFree(options);
    }
    ~TiffRead() {
        if (tiff_ != nullptr) {
            TIFFClose(tiff_);
        }
    }
    // A copy would close the same TIFF twice and point it at another object's file_.
    TiffRead(const TiffRead&) = delete;
    TiffRead& operator=(const TiffRead&) = delete;

    TIFF* Tiff() const { return tiff_; }

private:
    MemoryFile file_;
    TIFF* tiff_ = nullptr;
};

class TiffContainer : public Container {
public:
    explicit TiffContainer(const ImageBytes& bytes) : bytes_(bytes) {}

    // Opens the image to read its size and to check that the RGBA interface can render it;
    // TIFFRGBAImageBegin runs only to learn whether it yields alpha and is ended at once. The
    // TiffRead closes the file on return, so Decode opens it again.
    HRESULT ReadHeader() {
        TiffRead read(bytes_);
        TIFF* tiff = read.Tiff();
        uint32_t width = 0;
        uint32_t height = 0;
        char message[1024];
        if (tiff == nullptr || TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
            TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1 || TIFFRGBAImageOK(tiff, message) != 1) {
            return WINCODEC_ERR_BADHEADER;
        }
        TIFFRGBAImage image{};
        if (TIFFRGBAImageBegin(&image, tiff, 0, message) != 1) {
            return WINCODEC_ERR_BADHEADER;
        }
        const bool alpha = image.alpha != 0;
        TIFFRGBAImageEnd(&image);
        header_.container = GUID_ContainerFormatTiff;
        header_.width = width;
        header_.height = height;
        header_.pixelFormat = alpha ? GUID_WICPixelFormat32bppPRGBA : GUID_WICPixelFormat32bppRGBA;
        header_.hasMetadata = true;
        return S_OK;
    }

protected:
    // Needs tightly packed rows of width*4 bytes, since the oriented read writes width*height
    // 32-bit pixels with no row padding: width 100 needs stride 400. The final 1 makes the read
    // stop at the first error.
    HRESULT Decode(uint8_t* pixels, size_t stride) override {
        TiffRead read(bytes_);
        if (read.Tiff() == nullptr || stride != size_t{header_.width} * 4) {
            return WINCODEC_ERR_BADIMAGE;
        }
        // The raster holds one 32-bit value per pixel with red in its low byte: R, G, B, A in memory here.
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
        auto* raster = reinterpret_cast<uint32_t*>(pixels);
        if (TIFFReadRGBAImageOriented(read.Tiff(), header_.width, header_.height, raster, ORIENTATION_TOPLEFT,
                                      1) != 1) {
            return WINCODEC_ERR_BADIMAGE;
        }
        return S_OK;
    }

private:
    ImageBytes bytes_;
};

} // namespace

HRESULT OpenTiffContainer(const ImageBytes& bytes, std::unique_ptr<Container>* container) {
    return OpenAs<TiffContainer>(bytes, container);
}

} // namespace kest::wic
