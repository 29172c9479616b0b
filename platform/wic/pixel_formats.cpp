/*
 * Holds the table of pixel formats the layer knows, looked up by GUID, and the row conversions the
 * format converter uses. Every conversion passes through four straight-alpha floats per pixel.
 * UnpackRow turns a row of any decoded format into that, and PackRow writes it back into a target
 * with U8, U16 or F32 samples. CanConvertFormats picks the allowed pairs from the table's decoded
 * flag and a short list of targets other than 32bppRGBA. ReadSample and WriteSample handle one
 * byte-aligned channel, and PackedValue handles sub-byte values and palette indices.
 */
#include "pixel_formats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace kest::wic {

namespace {

using S = SampleType;

// Every format of the loader's tables, the layer's decoders and the test container.
const PixelFormatDesc kFormats[] = {
    // guid, bpp, channels, sample, r, g, b, a, premultiplied, cmyk, indexed, decoded
    {&GUID_WICPixelFormat1bppIndexed, 1, 1, S::Packed, -1, -1, -1, -1, false, false, true, true},
    {&GUID_WICPixelFormat2bppIndexed, 2, 1, S::Packed, -1, -1, -1, -1, false, false, true, true},
    {&GUID_WICPixelFormat4bppIndexed, 4, 1, S::Packed, -1, -1, -1, -1, false, false, true, true},
    {&GUID_WICPixelFormat8bppIndexed, 8, 1, S::Packed, -1, -1, -1, -1, false, false, true, true},
    {&GUID_WICPixelFormatBlackWhite, 1, 1, S::Packed, 0, 0, 0, -1, false, false, false, true},
    {&GUID_WICPixelFormat2bppGray, 2, 1, S::Packed, 0, 0, 0, -1, false, false, false, true},
    {&GUID_WICPixelFormat4bppGray, 4, 1, S::Packed, 0, 0, 0, -1, false, false, false, true},
    {&GUID_WICPixelFormat8bppGray, 8, 1, S::U8, 0, 0, 0, -1, false, false, false, true},
    {&GUID_WICPixelFormat16bppGray, 16, 1, S::U16, 0, 0, 0, -1, false, false, false, true},
    {&GUID_WICPixelFormat24bppBGR, 24, 3, S::U8, 2, 1, 0, -1, false, false, false, true},
    {&GUID_WICPixelFormat32bppBGRA, 32, 4, S::U8, 2, 1, 0, 3, false, false, false, true},
    {&GUID_WICPixelFormat32bppRGBA, 32, 4, S::U8, 0, 1, 2, 3, false, false, false, true},
    {&GUID_WICPixelFormat32bppPRGBA, 32, 4, S::U8, 0, 1, 2, 3, true, false, false, true},
    {&GUID_WICPixelFormat48bppRGB, 48, 3, S::U16, 0, 1, 2, -1, false, false, false, true},
    {&GUID_WICPixelFormat64bppRGBA, 64, 4, S::U16, 0, 1, 2, 3, false, false, false, true},
    {&GUID_WICPixelFormat32bppCMYK, 32, 4, S::U8, -1, -1, -1, -1, false, true, false, true},
    // Formats no decoder of the layer gives: the test container may report them.
    {&GUID_WICPixelFormat8bppAlpha, 8, 1, S::U8, -1, -1, -1, 0, false, false, false, false},
    {&GUID_WICPixelFormat24bppRGB, 24, 3, S::U8, 0, 1, 2, -1, false, false, false, false},
    {&GUID_WICPixelFormat32bppBGR, 32, 4, S::U8, 2, 1, 0, -1, false, false, false, false},
    {&GUID_WICPixelFormat32bppRGB, 32, 4, S::U8, 0, 1, 2, -1, false, false, false, false},
    {&GUID_WICPixelFormat32bppPBGRA, 32, 4, S::U8, 2, 1, 0, 3, true, false, false, false},
    {&GUID_WICPixelFormat48bppBGR, 48, 3, S::U16, 2, 1, 0, -1, false, false, false, false},
    {&GUID_WICPixelFormat64bppBGRA, 64, 4, S::U16, 2, 1, 0, 3, false, false, false, false},
    {&GUID_WICPixelFormat64bppPRGBA, 64, 4, S::U16, 0, 1, 2, 3, true, false, false, false},
    {&GUID_WICPixelFormat64bppPBGRA, 64, 4, S::U16, 2, 1, 0, 3, true, false, false, false},
    {&GUID_WICPixelFormat64bppRGB, 64, 4, S::U16, 0, 1, 2, -1, false, false, false, false},
    {&GUID_WICPixelFormat32bppGrayFloat, 32, 1, S::F32, 0, 0, 0, -1, false, false, false, false},
    {&GUID_WICPixelFormat96bppRGBFloat, 96, 3, S::F32, 0, 1, 2, -1, false, false, false, false},
    {&GUID_WICPixelFormat128bppRGBAFloat, 128, 4, S::F32, 0, 1, 2, 3, false, false, false, false},
    {&GUID_WICPixelFormat128bppPRGBAFloat, 128, 4, S::F32, 0, 1, 2, 3, true, false, false, false},
    {&GUID_WICPixelFormat128bppRGBFloat, 128, 4, S::F32, 0, 1, 2, -1, false, false, false, false},
    {&GUID_WICPixelFormat16bppBGR555, 16, 3, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat16bppBGR565, 16, 3, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat16bppBGRA5551, 16, 4, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat16bppGrayFixedPoint, 16, 1, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat16bppGrayHalf, 16, 1, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat32bppGrayFixedPoint, 32, 1, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat32bppBGR101010, 32, 3, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat32bppRGBA1010102, 32, 4, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat32bppRGBA1010102XR, 32, 4, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat32bppRGBE, 32, 4, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat40bppCMYKAlpha, 40, 5, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat48bppRGBFixedPoint, 48, 3, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat48bppBGRFixedPoint, 48, 3, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat48bppRGBHalf, 48, 3, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat64bppRGBFixedPoint, 64, 3, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat64bppRGBAFixedPoint, 64, 4, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat64bppBGRAFixedPoint, 64, 4, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat64bppRGBHalf, 64, 3, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat64bppRGBAHalf, 64, 4, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat64bppPRGBAHalf, 64, 4, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat64bppCMYK, 64, 4, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat80bppCMYKAlpha, 80, 5, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat96bppRGBFixedPoint, 96, 3, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat128bppRGBAFixedPoint, 128, 4, S::None, -1, -1, -1, -1, false, false, false, false},
    {&GUID_WICPixelFormat128bppRGBFixedPoint, 128, 3, S::None, -1, -1, -1, -1, false, false, false, false},
};

// Conversions to a target other than 32bppRGBA, from formats a decoder gives.
struct FormatPair {
    const GUID* from;
    const GUID* to;
};
// Checked only once the source is known to be decoded; 32bppRGBA targets need no entry, since
// every decoded source converts to it.
const FormatPair kOtherTargets[] = {
    {&GUID_WICPixelFormatBlackWhite, &GUID_WICPixelFormat8bppGray},
    {&GUID_WICPixelFormat2bppGray, &GUID_WICPixelFormat8bppGray},
    {&GUID_WICPixelFormat4bppGray, &GUID_WICPixelFormat8bppGray},
    {&GUID_WICPixelFormat48bppRGB, &GUID_WICPixelFormat64bppRGBA},
};

float ReadSample(SampleType sample, const uint8_t* pixel, int channel) {
    switch (sample) {
    case S::U8:
        // Dividing by 255 maps 0..255 onto 0..1, so 128 reads as about 0.502.
        return pixel[channel] / 255.0f;
    case S::U16: {
        const uint8_t* p = pixel + 2 * channel;
        // The low byte comes first; the bytes 0x00 0x80 give 32768 / 65535, about 0.5.
        return static_cast<float>(p[0] | (p[1] << 8)) / 65535.0f;
    }
    case S::F32: {
        float value;
        std::memcpy(&value, pixel + 4 * channel, sizeof value);
        // Float samples are returned unscaled, so values outside 0..1 pass through; memcpy reads
        // them without assuming alignment.
        return value;
    }
    default:
        // Packed and None samples have no per-channel reading here and read as 0.
        return 0.0f;
    }
}

void WriteSample(SampleType sample, uint8_t* pixel, int channel, float value) {
    switch (sample) {
    case S::U8:
        // Clamping before rounding makes out-of-range values saturate rather than wrap; 0.5
        // becomes lround(127.5) = 128.
        pixel[channel] = static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
        break;
    case S::U16: {
        const auto word = static_cast<uint16_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
        // The low byte is written first, matching ReadSample.
        pixel[2 * channel] = static_cast<uint8_t>(word & 0xFF);
        pixel[2 * channel + 1] = static_cast<uint8_t>(word >> 8);
        break;
    }
    case S::F32:
        // Float targets take the value as given, with no clamping.
        std::memcpy(pixel + 4 * channel, &value, sizeof value);
        break;
    default:
        break;
    }
}

// The value of pixel x of a row of `bits`-bit values, the first pixel in the high bits of each byte.
unsigned PackedValue(const uint8_t* row, UINT x, UINT bits) {
    // Bit offset of pixel x. The pixel is right-aligned by the shift and kept by the mask; for 2
    // bits and x = 5 this gives bit 10, byte 1, shift 8 - 2 - 2 = 4. The bit depth must divide 8,
    // so that no pixel straddles two bytes.
    const uint64_t bit = uint64_t{x} * bits;
    const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

void SetRgba(float* out, float r, float g, float b, float a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

} // namespace

// Linear scan of the static table; the returned pointer stays valid for the life of the program.
const PixelFormatDesc* FindPixelFormat(const GUID& format) {
    for (const PixelFormatDesc& desc : kFormats) {
        if (*desc.guid == format) {
            return &desc;
        }
    }
    return nullptr;
}

bool CanConvertFormats(const GUID& from, const GUID& to) {
    const PixelFormatDesc* source = FindPixelFormat(from);
    const PixelFormatDesc* target = FindPixelFormat(to);
    if (source == nullptr || target == nullptr) {
        return false;
    }
    // Copying a format to itself is allowed for any known format, even an undecoded or None one.
    // Both lookups run first, so two equal but unknown GUIDs still fail.
    if (from == to) {
        return true;
    }
    // Only a format some decoder gives can be the source of a real conversion.
    if (!source->decoded) {
        return false;
    }
    if (to == GUID_WICPixelFormat32bppRGBA) {
        return true;
    }
    return std::any_of(std::begin(kOtherTargets), std::end(kOtherTargets),
                       [&](const FormatPair& pair) { return *pair.from == from && *pair.to == to; });
}

void UnpackRow(const PixelFormatDesc& format, const uint8_t* row, UINT width, const PaletteColors& palette,
               float* rgba) {
    // Integer division gives 0 for formats below 8 bits, but the packed path below never uses it.
    const UINT bytesPerPixel = format.bitsPerPixel / 8;
    for (UINT x = 0; x < width; ++x) {
        float* out = rgba + 4 * static_cast<size_t>(x);
        if (format.sample == S::Packed) {
            const unsigned value = PackedValue(row, x, format.bitsPerPixel);
            if (format.indexed) {
                // An index past the end of the palette reads as opaque black instead of reading
                // outside the vector.
                const WICColor colour = value < palette.size() ? palette[value] : 0xFF000000u;
                // Splits 0xAARRGGBB into channels; 0x80FF0000 gives (1, 0, 0, 0.502).
                SetRgba(out, ((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                        (colour & 0xFF) / 255.0f, (colour >> 24) / 255.0f);
            } else {
                // Gray is scaled by the largest value of its depth; a 4-bit value of 5 gives 5 /
                // 15 = 0.333.
                const float grey =
                    static_cast<float>(value) / static_cast<float>((1u << format.bitsPerPixel) - 1);
                SetRgba(out, grey, grey, grey, 1.0f);
            }
            continue;
        }
        const uint8_t* pixel = row + static_cast<size_t>(x) * bytesPerPixel;
        if (format.cmyk) {
            // The four samples are read as C, M, Y, K at positions 0 to 3, and each colour is (1 -
            // C)(1 - K). All zeros give white, and K at full gives black. CMYK has no alpha, so
            // the result is opaque.
            const float k = 1.0f - ReadSample(format.sample, pixel, 3);
            SetRgba(out, (1.0f - ReadSample(format.sample, pixel, 0)) * k,
                    (1.0f - ReadSample(format.sample, pixel, 1)) * k,
                    (1.0f - ReadSample(format.sample, pixel, 2)) * k, 1.0f);
            continue;
        }
        // A missing alpha reads as opaque, and a missing colour channel reads as 0, so 8bppAlpha
        // unpacks to black with its alpha.
        const float a = format.a >= 0 ? ReadSample(format.sample, pixel, format.a) : 1.0f;
        float r = format.r >= 0 ? ReadSample(format.sample, pixel, format.r) : 0.0f;
        float g = format.g >= 0 ? ReadSample(format.sample, pixel, format.g) : 0.0f;
        float b = format.b >= 0 ? ReadSample(format.sample, pixel, format.b) : 0.0f;
        if (format.premultiplied) {
            // Dividing by alpha restores straight colour. Zero alpha gives zero colour instead of
            // a division by zero. The cap holds values that rounding pushed above 1; r = 0.5 with
            // a = 0.4 gives 1.25, capped to 1.
            const float unscale = a > 0.0f ? 1.0f / a : 0.0f;
            r = std::min(r * unscale, 1.0f);
            g = std::min(g * unscale, 1.0f);
            b = std::min(b * unscale, 1.0f);
        }
        SetRgba(out, r, g, b, a);
    }
}

void PackRow(const PixelFormatDesc& format, const float* rgba, UINT width, uint8_t* row) {
    const UINT bytesPerPixel = format.bitsPerPixel / 8;
    for (UINT x = 0; x < width; ++x) {
        const float* in = rgba + 4 * static_cast<size_t>(x);
        uint8_t* pixel = row + static_cast<size_t>(x) * bytesPerPixel;
        // Premultiplied targets have their colour scaled by alpha; straight targets get the colour
        // unchanged.
        const float alpha = format.premultiplied ? in[3] : 1.0f;
        // A one-channel target with red at position 0 is gray and gets the BT.601 luma weights,
        // without alpha. 8bppAlpha has r = -1, so it skips this path.
        if (format.channelCount == 1 && format.r == 0) {
            WriteSample(format.sample, pixel, 0, 0.299f * in[0] + 0.587f * in[1] + 0.114f * in[2]);
            continue;
        }
        for (UINT c = 0; c < format.channelCount; ++c) {
            // Every channel is cleared first. A fourth channel that is not alpha, such as the
            // padding of 32bppBGR or 64bppRGB, is set to full; the colour and alpha writes below
            // then overwrite their own positions.
            WriteSample(format.sample, pixel, static_cast<int>(c), c == 3 && format.a != 3 ? 1.0f : 0.0f);
        }
        if (format.r >= 0) {
            // In the table, every format with r at 0 or above also has g and b.
            WriteSample(format.sample, pixel, format.r, in[0] * alpha);
            WriteSample(format.sample, pixel, format.g, in[1] * alpha);
            WriteSample(format.sample, pixel, format.b, in[2] * alpha);
        }
        if (format.a >= 0) {
            // Alpha is written straight, whether or not the target is premultiplied.
            WriteSample(format.sample, pixel, format.a, in[3]);
        }
    }
}

} // namespace kest::wic
