// BMP through stb_image: uncompressed 4-, 8-, 16-, 24- and 32-bit images and bit fields, as 32bppBGRA when
// the image has an alpha mask and 24bppBGR otherwise. The forms stb_image does not read (1 bit per pixel,
// run-length coding, embedded JPEG or PNG) are refused as an unknown container.
#include <stb/stb_image.h>

#include <climits>
#include <cstring>

#include "container.h"

namespace kest::wic {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kCompressionBitFields = 3;

uint32_t Read16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

uint32_t Read32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Whether stb_image reads the image's form: its bits per pixel and compression.
HRESULT CheckForm(const ImageBytes& bytes) {
    if (bytes.size < kFileHeaderSize + 4) {
        return WINCODEC_ERR_BADHEADER;
    }
    const uint8_t* info = bytes.data + kFileHeaderSize;
    const uint32_t infoSize = Read32(info);
    uint32_t bitCount = 0;
    uint32_t compression = 0;
    if (infoSize == kCoreHeaderSize && bytes.size >= kFileHeaderSize + kCoreHeaderSize) {
        bitCount = Read16(info + 10);
    } else if (infoSize >= 40 && bytes.size >= kFileHeaderSize + 20) {
        bitCount = Read16(info + 14);
        compression = Read32(info + 16);
    } else {
        return WINCODEC_ERR_BADHEADER;
    }
    if (bitCount == 1 || compression > kCompressionBitFields || compression == 1 || compression == 2) {
        return WINCODEC_ERR_COMPONENTNOTFOUND;
    }
    return S_OK;
}

class BmpContainer : public Container {
public:
    explicit BmpContainer(const ImageBytes& bytes) : bytes_(bytes) {}

    HRESULT ReadHeader() {
        const HRESULT hr = CheckForm(bytes_);
        if (FAILED(hr)) {
            return hr;
        }
        int width = 0;
        int height = 0;
        int components = 0;
        if (bytes_.size > INT_MAX ||
            stbi_info_from_memory(bytes_.data, static_cast<int>(bytes_.size), &width, &height, &components) !=
                1 ||
            width <= 0 || height <= 0 || (components != 3 && components != 4)) {
            return WINCODEC_ERR_BADHEADER;
        }
        header_.container = GUID_ContainerFormatBmp;
        header_.width = static_cast<UINT>(width);
        header_.height = static_cast<UINT>(height);
        header_.pixelFormat = components == 4 ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
        components_ = components;
        return S_OK;
    }

protected:
    HRESULT Decode(uint8_t* pixels, size_t stride) override {
        // stb_image reads zeros past the end of its input; an image whose rows run past it is bad data.
        if (bytes_.size < PixelDataEnd()) {
            return WINCODEC_ERR_BADIMAGE;
        }
        int width = 0;
        int height = 0;
        int components = 0;
        stbi_uc* decoded = stbi_load_from_memory(bytes_.data, static_cast<int>(bytes_.size), &width, &height,
                                                 &components, components_);
        if (decoded == nullptr) {
            return WINCODEC_ERR_BADIMAGE;
        }
        HRESULT hr = WINCODEC_ERR_BADIMAGE;
        if (static_cast<UINT>(width) == header_.width && static_cast<UINT>(height) == header_.height &&
            stride == size_t{header_.width} * components_) {
            // stb_image gives red first; the format holds blue first.
            const size_t count = stride * header_.height;
            for (size_t i = 0; i < count; i += components_) {
                pixels[i] = decoded[i + 2];
                pixels[i + 1] = decoded[i + 1];
                pixels[i + 2] = decoded[i];
                if (components_ == 4) {
                    pixels[i + 3] = decoded[i + 3];
                }
            }
            hr = S_OK;
        }
        stbi_image_free(decoded);
        return hr;
    }

private:
    // Where the rows end: their offset, then each row of the stored bit count padded to 4 bytes.
    uint64_t PixelDataEnd() const {
        const uint8_t* info = bytes_.data + kFileHeaderSize;
        const uint64_t bitCount = Read32(info) == kCoreHeaderSize ? Read16(info + 10) : Read16(info + 14);
        const uint64_t rowBytes = (header_.width * bitCount + 31) / 32 * 4;
        return Read32(bytes_.data + 10) + rowBytes * header_.height;
    }

    ImageBytes bytes_;
    int components_ = 3;
};

} // namespace

HRESULT OpenBmpContainer(const ImageBytes& bytes, std::unique_ptr<Container>* container) {
    return OpenAs<BmpContainer>(bytes, container);
}

} // namespace kest::wic
