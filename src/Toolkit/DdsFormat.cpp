/*
 * Computes sizes for DXGI formats by their numeric values: bits per pixel, and the byte size, row
 * pitch and row count of one surface. GetDdsSurfaceInfo picks a layout by format value
 * (block-compressed, paired, two-plane, a padded layout or plain per-pixel) and does every product
 * and sum through Multiply and Add, so an overflow returns an error instead of wrapping.
 */
#include "DdsFormat.h"

namespace Toolkit {

namespace {

bool InRange(uint32_t value, uint32_t first, uint32_t last) {
    return value >= first && value <= last;
}

// a × b, false when the product does not fit 64 bits.
bool Multiply(uint64_t a, uint64_t b, uint64_t* product) {
    // Testing a first avoids dividing by zero; a zero factor gives product 0.
    if (a != 0 && b > UINT64_MAX / a) {
        return false;
    }
    *product = a * b;
    return true;
}

bool Add(uint64_t a, uint64_t b, uint64_t* sum) {
    if (b > UINT64_MAX - a) {
        return false;
    }
    *sum = a + b;
    return true;
}

// Rounds up to whole 4-pixel blocks: 10 pixels give 2 + 1 = 3 blocks; 0 pixels give 0.
uint64_t BlocksOf(uint64_t pixels) {
    if (pixels == 0) {
        return 0;
    }
    const uint64_t blocks = pixels / 4 + (pixels % 4 != 0 ? 1 : 0);
    return blocks < 1 ? 1 : blocks;
}

uint64_t HalfRoundedUp(uint64_t value) {
    return value / 2 + (value % 2);
}

} // namespace

size_t DxgiBitsPerPixel(DXGI_FORMAT format) {
    const uint32_t value = static_cast<uint32_t>(format);
    // Values are checked as ranges of the format's number; any value from 1 to 115 not listed
    // below is sized as 32 bits.
    if (value == 0 || value > 115) {
        return 0;
    }
    if (InRange(value, 1, 4)) {
        return 128;
    }
    if (InRange(value, 5, 8)) {
        return 96;
    }
    if (InRange(value, 9, 22) || value == 102 || value == 108 || value == 109) {
        return 64;
    }
    if (InRange(value, 48, 59) || value == 85 || value == 86 || value == 114 || value == 115) {
        return 16;
    }
    if (InRange(value, 60, 65) || InRange(value, 73, 78) || InRange(value, 82, 84) ||
        InRange(value, 94, 99) || InRange(value, 111, 113)) {
        return 8;
    }
    if (value == 66) {
        return 1;
    }
    if (InRange(value, 70, 72) || InRange(value, 79, 81)) {
        return 4;
    }
    if (value == 103 || value == 106 || value == 110) {
        return 12;
    }
    if (value == 104 || value == 105) {
        return 24;
    }
    return 32;
}

HRESULT GetDdsSurfaceInfo(uint64_t width, uint64_t height, DXGI_FORMAT format, uint64_t* numBytes,
                          uint64_t* rowBytes, uint64_t* numRows) {
    const HRESULT overflow = HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW);
    const uint32_t value = static_cast<uint32_t>(format);
    uint64_t row = 0;
    uint64_t rows = 0;
    uint64_t bytes = 0;

    if (InRange(value, 70, 72) || InRange(value, 79, 81) || InRange(value, 73, 78) ||
        InRange(value, 82, 84) || InRange(value, 94, 99)) {
        // Block layout, where rows count 4-pixel block rows: width 10 in an 8-byte-block format
        // gives 3 blocks, so 24 row bytes; height 6 gives 2 block rows and 48 bytes.
        const uint64_t bytesPerBlock = (InRange(value, 70, 72) || InRange(value, 79, 81)) ? 8 : 16;
        rows = BlocksOf(height);
        if (!Multiply(BlocksOf(width), bytesPerBlock, &row) || !Multiply(row, rows, &bytes)) {
            return overflow;
        }
    } else if (value == 68 || value == 69 || value == 107 || value == 108 || value == 109) {
        // Pairs of pixels share one unit: width 5 gives 3 pairs, so 12 row bytes at 4 bytes each.
        const uint64_t bytesPerPair = (value == 108 || value == 109) ? 8 : 4;
        rows = height;
        if (!Multiply(HalfRoundedUp(width), bytesPerPair, &row) || !Multiply(row, rows, &bytes)) {
            return overflow;
        }
    } else if (value == 103 || value == 106 || value == 104 || value == 105) {
        // Two planes: full-height luma rows, then half-height chroma rows.
        const uint64_t bytesPerPair = (value == 104 || value == 105) ? 4 : 2;
        uint64_t lumaBytes;
        // Width 6, height 5, 2 bytes per pair: row 6 bytes, luma 30 bytes, rows 5 + 3 = 8, total
        // 30 + 15 = 45 bytes.
        if (!Multiply(HalfRoundedUp(width), bytesPerPair, &row) || !Multiply(row, height, &lumaBytes) ||
            !Add(height, HalfRoundedUp(height), &rows) || !Add(lumaBytes, HalfRoundedUp(lumaBytes), &bytes)) {
            return overflow;
        }
    } else if (value == 110) {
        if (!Add(width, 3, &row) || !Multiply(height, 2, &rows)) {
            return overflow;
        }
        // Clears the low two bits of width + 3, rounding width up to a multiple of 4: width 5
        // gives 8 row bytes, and rows are twice the height.
        row &= ~uint64_t(3);
        if (!Multiply(row, rows, &bytes)) {
            return overflow;
        }
    } else {
        uint64_t bits;
        // Bits are rounded up to whole bytes: width 3 at 32 bits is 103 / 8 = 12 bytes, width 10
        // at 1 bit is 2 bytes. A format sized 0 gives 0 bytes.
        if (!Multiply(width, DxgiBitsPerPixel(format), &bits) || !Add(bits, 7, &bits)) {
            return overflow;
        }
        row = bits / 8;
        rows = height;
        if (!Multiply(row, rows, &bytes)) {
            return overflow;
        }
    }

    if (numBytes != nullptr) {
        *numBytes = bytes;
    }
    if (rowBytes != nullptr) {
        *rowBytes = row;
    }
    if (numRows != nullptr) {
        *numRows = rows;
    }
    return S_OK;
}

DXGI_FORMAT MakeSrgbFormat(DXGI_FORMAT format) {
    switch (format) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
        return DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    case DXGI_FORMAT_BC1_UNORM:
        return DXGI_FORMAT_BC1_UNORM_SRGB;
    case DXGI_FORMAT_BC2_UNORM:
        return DXGI_FORMAT_BC2_UNORM_SRGB;
    case DXGI_FORMAT_BC3_UNORM:
        return DXGI_FORMAT_BC3_UNORM_SRGB;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
        return DXGI_FORMAT_B8G8R8A8_UNORM_SRGB;
    case DXGI_FORMAT_B8G8R8X8_UNORM:
        return DXGI_FORMAT_B8G8R8X8_UNORM_SRGB;
    case DXGI_FORMAT_BC7_UNORM:
        return DXGI_FORMAT_BC7_UNORM_SRGB;
    default:
        return format;
    }
}

} // namespace Toolkit
