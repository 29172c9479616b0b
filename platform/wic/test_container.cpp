// The raw test container (KEST_SIM_WIC_TEST_CODEC=1), which reports any pixel format:
//   "KESTWIC1", the pixel format GUID (16 bytes as the GUID lies in memory), then width, height and stride
//   (little-endian 32-bit), then the rows, `stride` bytes apart.
// Rows are read in place at each copy; rows missing from the end are bad data.
#include <cstring>

#include "container.h"
#include "copy_request.h"

namespace kest::wic {

namespace {

constexpr size_t kHeaderSize = 8 + 16 + 12;

// The container format it reports; it holds no metadata.
constexpr GUID kTestContainerFormat = {
    0x4B455354, 0x5749, 0x4331, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

uint32_t Read32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

class TestContainer : public Container {
public:
    explicit TestContainer(const ImageBytes& bytes) : bytes_(bytes) {}

    HRESULT ReadHeader() {
        if (bytes_.size < kHeaderSize) {
            return WINCODEC_ERR_BADHEADER;
        }
        std::memcpy(&header_.pixelFormat, bytes_.data + 8, sizeof(GUID));
        header_.container = kTestContainerFormat;
        header_.width = Read32(bytes_.data + 24);
        header_.height = Read32(bytes_.data + 28);
        stride_ = Read32(bytes_.data + 32);
        const PixelFormatDesc* format = FindPixelFormat(header_.pixelFormat);
        if (format != nullptr && stride_ < RowBytes(header_.width, format->bitsPerPixel)) {
            return WINCODEC_ERR_BADHEADER;
        }
        return S_OK;
    }

    HRESULT CopyPixels(const WICRect& rect, UINT stride, BYTE* buffer) override {
        const PixelFormatDesc* format = FindPixelFormat(header_.pixelFormat);
        if (format == nullptr) {
            return WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT;
        }
        if (rect.Height > 0) {
            const uint64_t end = kHeaderSize +
                                 uint64_t{stride_} * static_cast<uint64_t>(rect.Y + rect.Height - 1) +
                                 RowBytes(static_cast<uint64_t>(rect.X) + rect.Width, format->bitsPerPixel);
            if (end > bytes_.size) {
                return WINCODEC_ERR_BADIMAGE;
            }
        }
        CopyRect(bytes_.data + kHeaderSize, stride_, format->bitsPerPixel, rect, stride, buffer);
        return S_OK;
    }

protected:
    HRESULT Decode(uint8_t*, size_t) override { return E_UNEXPECTED; }

private:
    ImageBytes bytes_;
    uint32_t stride_ = 0;
};

} // namespace

HRESULT OpenTestContainer(const ImageBytes& bytes, std::unique_ptr<Container>* container) {
    return OpenAs<TestContainer>(bytes, container);
}

} // namespace kest::wic
