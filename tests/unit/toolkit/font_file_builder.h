// Sprite-font files built byte for byte for the font's tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "SpriteFont.h"

struct FontFileBuilder {
    std::string magic = "KESTfont";
    std::vector<Toolkit::SpriteFont::Glyph> glyphs;
    std::optional<uint32_t> glyphCount; // the count written, when it differs from glyphs.size()
    float lineSpacing = 10.0f;
    uint32_t defaultCharacter = 0;
    uint32_t width = 16;
    uint32_t height = 16;
    uint32_t format = 28; // DXGI_FORMAT_R8G8B8A8_UNORM
    uint32_t stride = 64;
    uint32_t rows = 16;
    std::optional<size_t> pixelBytes; // the bytes written after the header, when not stride * rows
    size_t extraBytes = 0;

    // Glyphs 'A' (4 x 6, 2 below the line's top, advance 1), 'B' (5 x 7, offset -1, 1 below the top), a
    // 1 x 1 space advancing 3 and 'T' (2 x 12, 3 below the top), in character order.
    static FontFileBuilder Sample();

    std::vector<uint8_t> Build() const;
};
