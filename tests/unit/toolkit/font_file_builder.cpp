/*
 * Writes sprite-font files as raw bytes for the font's tests. The layout is the magic string, a
 * glyph count, the glyph records, line spacing, the default character, five texture fields, then
 * the pixel bytes. Sample supplies four glyphs. The optional count and pixel size let a test write
 * a header that disagrees with its contents.
 */
#include "font_file_builder.h"

#include <cstring>

namespace {

template <typename T>
void Append(std::vector<uint8_t>& bytes, const T& value) {
    // Copies the object representation as it is in memory, including any padding, in host byte
    // order.
    const auto* raw = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

} // namespace

FontFileBuilder FontFileBuilder::Sample() {
    FontFileBuilder font;
    font.glyphs = {
        {' ', {0, 12, 1, 13}, 0.0f, 0.0f, 3.0f},
        {'A', {0, 0, 4, 6}, 0.0f, 2.0f, 1.0f},
        {'B', {4, 0, 9, 7}, -1.0f, 1.0f, 0.0f},
        {'T', {10, 0, 12, 12}, 0.0f, 3.0f, 1.0f},
    };
    return font;
}

std::vector<uint8_t> FontFileBuilder::Build() const {
    std::vector<uint8_t> bytes(magic.begin(), magic.end());
    // glyphCount, when set, is written in place of the real count, so a file can claim more or
    // fewer glyphs than follow.
    Append(bytes, glyphCount.value_or(static_cast<uint32_t>(glyphs.size())));
    for (const auto& glyph : glyphs) {
        Append(bytes, glyph);
    }
    Append(bytes, lineSpacing);
    Append(bytes, defaultCharacter);
    for (uint32_t value : {width, height, format, stride, rows}) {
        Append(bytes, value);
    }
    // Defaults to stride × rows, 64 × 16 = 1024 bytes of 0xFF. extraBytes adds trailing bytes on
    // top of either size.
    const size_t pixels = pixelBytes.value_or(size_t(stride) * rows) + extraBytes;
    for (size_t i = 0; i < pixels; ++i) {
        bytes.push_back(0xFF);
    }
    return bytes;
}
