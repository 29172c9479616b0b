// GIF through giflib: frame 0 at its own size as 8bppIndexed, with its local palette or else the global one,
// and the transparent colour of its graphic control block as a palette entry of alpha 0.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "container.h"

namespace kest::wic {

namespace {

// giflib's read callback copies at most what remains in the ByteCursor held in UserData and
// returns that count. For example, at position 90 of 100 a request for 16 copies 10, and a
// negative length copies nothing.
int ReadBytes(GifFileType* gif, GifByteType* out, int length) {
    auto* reader = static_cast<ByteCursor*>(gif->UserData);
    const size_t available = reader->size - reader->position;
    const size_t count = length < 0 ? 0 : std::min(static_cast<size_t>(length), available);
    std::memcpy(out, reader->data + reader->position, count);
    reader->position += count;
    return static_cast<int>(count);
}

// One giflib read of the image, closed on every path.
class GifRead {
public:
    // If DGifOpen fails, gif_ stays null, and both FindFirstImage and the destructor check for
    // that.
    explicit GifRead(const ImageBytes& bytes) : reader_{bytes.data, bytes.size, 0} {
        int error = 0;
        gif_ = DGifOpen(&reader_, ReadBytes, &error);
    }
    // Every opened read is closed here, including on the early returns in ReadHeader and Decode.
    ~GifRead() {
        if (gif_ != nullptr) {
            int error = 0;
            DGifCloseFile(gif_, &error);
        }
    }
    GifRead(const GifRead&) = delete;
    GifRead& operator=(const GifRead&) = delete;

    GifFileType* Gif() const { return gif_; }

    // Reads up to the first image's descriptor, noting the transparent index of a graphic control block
    // before it (-1 without).
    bool FindFirstImage(int* transparentIndex) {
        *transparentIndex = -1;
        if (gif_ == nullptr) {
            return false;
        }
        // Only extension records are skipped on the way to the first image. A terminator or any
        // other record before an image descriptor counts as failure.
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif_, &type) == GIF_ERROR) {
                return false;
            }
            if (type == IMAGE_DESC_RECORD_TYPE) {
                return DGifGetImageDesc(gif_) != GIF_ERROR;
            }
            if (type != EXTENSION_RECORD_TYPE) {
                return false;
            }
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) {
                return false;
            }
            // block[0] is the sub-block length, and the graphic control block needs at least 4
            // bytes before DGifExtensionToGCB reads it.
            if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
                GraphicsControlBlock control{};
                if (DGifExtensionToGCB(block[0], block + 1, &control) != GIF_ERROR) {
                    *transparentIndex = control.TransparentColor;
                }
            }
            // The remaining sub-blocks are drained until giflib gives a null block, so the next
            // record type is read from the right place.
            while (block != nullptr) {
                if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) {
                    return false;
                }
            }
        }
    }

private:
    ByteCursor reader_;
    GifFileType* gif_ = nullptr;
};

// The header and the pixels are read by two separate GifRead objects. Each one starts from the
// first byte and walks to the first image again.
class GifContainer : public Container {
public:
    explicit GifContainer(const ImageBytes& bytes) : bytes_(bytes) {}

    HRESULT ReadHeader() {
        GifRead read(bytes_);
        int transparent = -1;
        if (!read.FindFirstImage(&transparent)) {
            return WINCODEC_ERR_BADHEADER;
        }
        const GifImageDesc& image = read.Gif()->Image;
        // The frame's local colour map takes precedence, the global map is the fallback, and with
        // neither the header fails.
        const ColorMapObject* colours = image.ColorMap != nullptr ? image.ColorMap : read.Gif()->SColorMap;
        if (colours == nullptr || image.Width <= 0 || image.Height <= 0) {
            return WINCODEC_ERR_BADHEADER;
        }
        header_.container = GUID_ContainerFormatGif;
        header_.width = static_cast<UINT>(image.Width);
        header_.height = static_cast<UINT>(image.Height);
        header_.pixelFormat = GUID_WICPixelFormat8bppIndexed;
        header_.hasMetadata = true;
        // Each entry becomes 0xAARRGGBB. If index 3 is pure red and transparent it gives
        // 0x00FF0000, and otherwise 0xFFFF0000. With no transparent index (-1), every entry stays
        // opaque.
        for (int i = 0; i < colours->ColorCount; ++i) {
            const GifColorType& c = colours->Colors[i];
            const WICColor alpha = i == transparent ? 0 : 0xFF;
            header_.palette.push_back(alpha << 24 | WICColor{c.Red} << 16 | WICColor{c.Green} << 8 | c.Blue);
        }
        // Kept for Decode, which needs it to choose the row order.
        interlaced_ = image.Interlace;
        return S_OK;
    }

protected:
    // Rows lie stride bytes apart, and DGifGetLine writes one byte per pixel for width pixels.
    HRESULT Decode(uint8_t* pixels, size_t stride) override {
        GifRead read(bytes_);
        int transparent = -1;
        if (!read.FindFirstImage(&transparent)) {
            return WINCODEC_ERR_BADIMAGE;
        }
        const int width = static_cast<int>(header_.width);
        const UINT height = header_.height;
        // Interlaced images store every 8th row from 0, every 8th from 4, every 4th from 2, then every 2nd
        // from 1.
        static const UINT kStarts[] = {0, 4, 2, 1};
        static const UINT kSteps[] = {8, 8, 4, 2};
        // For an interlaced height of 10, pass 0 writes rows 0 and 8, pass 1 row 4, pass 2 rows 2
        // and 6, and pass 3 rows 1, 3, 5, 7 and 9.
        const int passes = interlaced_ ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const UINT start = interlaced_ ? kStarts[pass] : 0;
            const UINT step = interlaced_ ? kSteps[pass] : 1;
            for (UINT y = start; y < height; y += step) {
                if (DGifGetLine(read.Gif(), pixels + y * stride, width) == GIF_ERROR) {
                    return WINCODEC_ERR_BADIMAGE;
                }
            }
        }
        return S_OK;
    }

private:
    ImageBytes bytes_;
    bool interlaced_ = false;
};

} // namespace

HRESULT OpenGifContainer(const ImageBytes& bytes, std::unique_ptr<Container>* container) {
    return OpenAs<GifContainer>(bytes, container);
}

} // namespace kest::wic
