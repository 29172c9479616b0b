// A bitmap font: glyph rectangles on one glyph sheet, read from a sprite-font file, measured and drawn as one
// sprite per glyph through a SpriteBatch. Text is zero-terminated UTF-16, one code unit per wchar_t; each
// unit is looked up by itself. Errors are thrown (std::exception texts, com_exception); nothing is logged.
// A font is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include <windows.h>

#include <d3d11.h>

#include "SpriteBatch.h"
#include "SpriteTypes.h"

namespace Toolkit {

class SpriteFont {
public:
    // As stored in the file, little-endian.
    struct Glyph {
        uint32_t Character; // a UTF-16 code unit; values above 0xFFFF never match
        RECT Subrect;       // on the glyph sheet, in texels
        float XOffset;      // added to the pen before the glyph
        float YOffset;      // the glyph's top below the line's top
        float XAdvance;     // added to the pen after the glyph's width
    };

    SpriteFont(ID3D11Device* device, const wchar_t* fileName);
    SpriteFont(const SpriteFont&) = delete;
    SpriteFont& operator=(const SpriteFont&) = delete;
    virtual ~SpriteFont();

    // (width, height, 0, 0) in unscaled pixels.
    SpriteFloat4 MeasureString(const wchar_t* text) const;

    // Queues one sprite per drawn glyph; `origin` (in unscaled pixels of the text) lands on `position`, and
    // the text scales and turns about it. The batch must be between Begin and End.
    void DrawString(SpriteBatch* spriteBatch, const wchar_t* text, SpriteFloat2 position, SpriteFloat4 color,
                    float rotation, SpriteFloat2 origin, float scale, SpriteEffects effects,
                    float layerDepth) const;

    // The character's glyph, else the default glyph; std::exception "Character not in font" without one.
    const Glyph* FindGlyph(wchar_t character) const;

private:
    class Impl;
    std::unique_ptr<Impl> pImpl;
};

static_assert(sizeof(SpriteFont::Glyph) == 32, "a glyph record of the font file");

} // namespace Toolkit
