/*
 * Validates the start of a DirectDraw Surface image and finds where its pixel data begins, copying
 * the headers out with memcpy since the bytes may be unaligned.
 */
#include "DdsHeader.h"

#include <cstring>

namespace Toolkit {

HRESULT GetDdsHeaders(const uint8_t* data, size_t size, DdsHeaders* headers, const uint8_t** bitData,
                      size_t* bitSize) {
    if (data == nullptr || headers == nullptr || bitData == nullptr || bitSize == nullptr) {
        return E_POINTER;
    }
    *bitData = nullptr;
    *bitSize = 0;
    if (size < DDS_MIN_IMAGE_SIZE) {
        return E_FAIL;
    }
    uint32_t magic;
    std::memcpy(&magic, data, sizeof magic);
    if (magic != DDS_MAGIC) {
        return E_FAIL;
    }
    DdsHeaders found{};
    std::memcpy(&found.header, data + DDS_HEADERS_OFFSET, sizeof found.header);
    if (found.header.size != sizeof(DDS_HEADER) || found.header.ddspf.size != sizeof(DDS_PIXELFORMAT)) {
        return E_FAIL;
    }
    // Pixel data follows the 128 bytes of magic and header, or 148 with the DX10 extension: a
    // 1000-byte image with it has 852 bytes of pixel data.
    size_t offset = DDS_MIN_IMAGE_SIZE;
    if ((found.header.ddspf.flags & DDS_FOURCC) &&
        found.header.ddspf.fourCC == MakeFourCC('D', 'X', '1', '0')) {
        if (size < DDS_MIN_DX10_IMAGE_SIZE) {
            return E_FAIL;
        }
        found.hasDx10 = true;
        std::memcpy(&found.dx10, data + DDS_MIN_IMAGE_SIZE, sizeof found.dx10);
        offset = DDS_MIN_DX10_IMAGE_SIZE;
    }
    *headers = found;
    *bitData = data + offset;
    *bitSize = size - offset;
    return S_OK;
}

} // namespace Toolkit
