/*
 * Checks a CopyPixels request against the image size, the pixel size and the caller's buffer, then
 * copies the chosen rectangle row by row. CheckCopyRequest must succeed first, and CopyRect must
 * get the rectangle it resolved, because CopyRect itself checks no bounds.
 */
#include "copy_request.h"

#include <cstring>

#include "pixel_formats.h"

namespace kest::wic {

HRESULT CheckCopyRequest(UINT width, UINT height, UINT bitsPerPixel, const WICRect* rect, UINT stride,
                         UINT bufferSize, const BYTE* buffer, WICRect* resolved) {
    if (buffer == nullptr) {
        return E_INVALIDARG;
    }
    WICRect area{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    if (rect != nullptr) {
        area = *rect;
    }
    // Widening to int64_t keeps X + Width from overflowing INT: X = 2147483000 with Width 1000
    // would wrap in 32 bits and pass the check.
    if (area.X < 0 || area.Y < 0 || area.Width < 0 || area.Height < 0 ||
        int64_t{area.X} + area.Width > int64_t{width} || int64_t{area.Y} + area.Height > int64_t{height}) {
        return E_INVALIDARG;
    }
    const uint64_t rowBytes = RowBytes(static_cast<uint64_t>(area.Width), bitsPerPixel);
    if (stride < rowBytes) {
        return E_INVALIDARG;
    }
    // The last row needs only rowBytes, not a full stride: with height 3, stride 16 and rowBytes
    // 10, 42 bytes are enough. The Height > 0 guard also keeps Height - 1 from wrapping when the
    // height is zero.
    if (area.Height > 0 &&
        uint64_t{stride} * static_cast<uint64_t>(area.Height - 1) + rowBytes > bufferSize) {
        return WINCODEC_ERR_INSUFFICIENTBUFFER;
    }
    *resolved = area;
    return S_OK;
}

void CopyRect(const uint8_t* source, uint64_t sourceStride, UINT bitsPerPixel, const WICRect& rect,
              UINT stride, BYTE* buffer) {
    const uint64_t rowBytes = RowBytes(static_cast<uint64_t>(rect.Width), bitsPerPixel);
    const uint64_t firstBit = static_cast<uint64_t>(rect.X) * bitsPerPixel;
    for (INT y = 0; y < rect.Height; ++y) {
        const uint8_t* from = source + static_cast<uint64_t>(rect.Y + y) * sourceStride;
        BYTE* to = buffer + static_cast<uint64_t>(stride) * static_cast<uint64_t>(y);
        // With 1-bit pixels, X = 8 starts at byte 1 and is copied whole, while X = 3 starts at bit
        // 3 and takes the bit loop.
        if (firstBit % 8 == 0) {
            std::memcpy(to, from + firstBit / 8, rowBytes);
            continue;
        }
        // A packed row that starts inside a byte: move it bit by bit to the start of the destination row.
        std::memset(to, 0, rowBytes);
        const uint64_t bits = static_cast<uint64_t>(rect.Width) * bitsPerPixel;
        for (uint64_t i = 0; i < bits; ++i) {
            const uint64_t at = firstBit + i;
            // Bits are counted from the most significant bit of each byte, in both source and
            // destination.
            if ((from[at / 8] >> (7 - at % 8)) & 1) {
                to[i / 8] = static_cast<BYTE>(to[i / 8] | (0x80 >> (i % 8)));
            }
        }
    }
}

} // namespace kest::wic
