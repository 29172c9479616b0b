// The sprite font: files built here, measuring and drawing through a sprite batch, malformed files, and the
// font the build generates.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ComException.h"
#include "SpriteBatch.h"
#include "SpriteFont.h"
#include "d3d11_device_fixture.h"
#include "font_file_builder.h"
#include "sprite_test_support.h"
#include "temp_folder.h"
#include "wide_text.h"

using namespace Toolkit;

namespace {

class SpriteFontTest : public D3D11DeviceTest {
protected:
    // Each Load writes the builder's bytes to the same file name in the temp folder, overwriting
    // the previous file, and loads a SpriteFont from that path.
    std::unique_ptr<SpriteFont> Load(const FontFileBuilder& font) {
        const std::vector<uint8_t> bytes = font.Build();
        return std::make_unique<SpriteFont>(device, Wide(folder.Write("font.spritefont", bytes)).c_str());
    }

    // What loading the file throws, or "loaded".
    std::string LoadError(const std::wstring& path) {
        // The font is constructed and dropped at once, so only whether loading throws is observed.
        try {
            SpriteFont font(device, path.c_str());
        } catch (const std::exception& e) {
            return e.what();
        }
        return "loaded";
    }

    TempFolder folder;
};

// Formats the measured width and height as "WxH", truncated to whole units, or returns the error
// text; the third and fourth components must be zero.
std::string Measured(const SpriteFont& font, const wchar_t* text) {
    try {
        const SpriteFloat4 size = font.MeasureString(text);
        EXPECT_EQ(size.z, 0.0f);
        EXPECT_EQ(size.w, 0.0f);
        return std::to_string(int(size.x)) + "x" + std::to_string(int(size.y));
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST_F(SpriteFontTest, MeasuresLinesGlyphsAndSpaces) {
    FontFileBuilder wideSpace = FontFileBuilder::Sample();
    // Glyph 0 of the sample is the space; a 3 x 1 subrect makes it wide enough to be measured.
    wideSpace.glyphs[0].Subrect = {0, 12, 3, 13};
    FontFileBuilder withDefault = FontFileBuilder::Sample();
    withDefault.defaultCharacter = 0x10041; // only the low 16 bits count: 'A'
    const auto sample = Load(FontFileBuilder::Sample());
    const auto spacious = Load(wideSpace);
    const auto defaulting = Load(withDefault);

    struct Case {
        const SpriteFont* font;
        const wchar_t* text;
        const char* size;
    };
    const Case cases[] = {
        {sample.get(), L"", "0x0"},
        {sample.get(), L"\n\r\n", "0x0"},
        {sample.get(), L"A", "5x10"},
        {sample.get(), L"A\n\n", "5x10"}, // trailing line feeds add nothing
        {sample.get(), L"A ", "5x10"},    // nor a space whose glyph is at most 1 x 1
        {spacious.get(), L"A ", "11x10"}, // a larger one is measured: 5 + 3 + 3
        {sample.get(), L"AB", "9x10"},    // B's offset -1 pulls it back to 4
        {sample.get(), L"B", "5x10"},     // ... but not before the line's start
        {sample.get(), L"A\nA", "5x20"},
        {sample.get(), L"T", "3x15"}, // taller than the line: 12 + 3
        {sample.get(), L"AZ", "Character not in font"},
        {defaulting.get(), L"AZ", "10x10"}, // Z is drawn as A
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Measured(*c.font, c.text), c.size) << "text of " << std::wcslen(c.text) << " units";
    }
}

TEST_F(SpriteFontTest, DrawsOneSpritePerGlyphAboutTheOrigin) {
    // The target is only 64 x 64, but vertices are read from the ring, so glyphs placed near (100,
    // 50) are still checked.
    BindTarget(64, 64);
    const auto font = Load(FontFileBuilder::Sample());
    SpriteBatch batch(context);
    struct Corner {
        float left, top, right, bottom, u0;
    };
    struct Case {
        const char* what;
        SpriteFloat2 origin;
        SpriteEffects effects;
        Corner a, b; // where A and B land, and the u of A's top-left corner
    };
    // Without an origin, A spans 100..104 and B starts at 100 + 5 - 1 = 104; origin (4.5, 5) is
    // subtracted from every corner, so 100 - 4.5 = 95.5 and 52 - 5 = 47. Flipped, the box 100..109
    // is mirrored: A moves to 105..109 and B to 100..105.
    const Case cases[] = {
        {"plain", {0, 0}, SpriteEffects_None, {100, 52, 104, 58, 0.0f}, {104, 51, 109, 58, 0.25f}},
        {"centred on the position",
         {4.5f, 5},
         SpriteEffects_None,
         {95.5f, 47, 99.5f, 53, 0.0f},
         {99.5f, 46, 104.5f, 53, 0.25f}},
        // Laid out mirrored inside the measured box (9 x 10), each glyph flipped.
        {"flipped horizontally",
         {0, 0},
         SpriteEffects_FlipHorizontally,
         {105, 52, 109, 58, 0.25f},
         {100, 51, 105, 58, 0.5625f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kest::platform::StartContextTrace(context);
        batch.Begin();
        font->DrawString(&batch, L"AB", {100, 50}, {1, 1, 1, 1}, 0, c.origin, 1, c.effects, 0);
        batch.End();
        const auto vertices = DrawnVertices(context, kest::platform::StopContextTrace(context));
        // Two glyphs of four vertices each; index 0 of each is the top-left corner and index 3 the
        // bottom-right.
        ASSERT_EQ(vertices.size(), 8u);
        const Corner* expected[] = {&c.a, &c.b};
        for (int g = 0; g < 2; ++g) {
            SCOPED_TRACE(g);
            const auto& topLeft = vertices[g * 4];
            const auto& bottomRight = vertices[g * 4 + 3];
            EXPECT_FLOAT_EQ(topLeft.position[0], expected[g]->left);
            EXPECT_FLOAT_EQ(topLeft.position[1], expected[g]->top);
            EXPECT_FLOAT_EQ(bottomRight.position[0], expected[g]->right);
            EXPECT_FLOAT_EQ(bottomRight.position[1], expected[g]->bottom);
            EXPECT_FLOAT_EQ(topLeft.textureCoordinate[0], expected[g]->u0);
        }
    }
}

TEST_F(SpriteFontTest, GlyphsBeforeAMissingCharacterStayQueued) {
    BindTarget(64, 64);
    const auto font = Load(FontFileBuilder::Sample());
    SpriteBatch batch(context);
    batch.Begin();
    // The third character is missing, so the call throws after both A glyphs are already queued.
    EXPECT_THROW(font->DrawString(&batch, L"AAZ", {}, {1, 1, 1, 1}, 0, {}, 1, SpriteEffects_None, 0),
                 std::runtime_error);
    kest::platform::StartContextTrace(context);
    batch.End();
    // End still draws those two, as one draw.
    const auto draws = DrawsOf(kest::platform::StopContextTrace(context));
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].sprites, 2u);

    // Drawing outside a pair fails at the first glyph.
    try {
        // Outside a pair, the batch's own error surfaces from the first glyph's Draw.
        font->DrawString(&batch, L"A", {}, {1, 1, 1, 1}, 0, {}, 1, SpriteEffects_None, 0);
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Begin must be called before Draw");
    }
}

TEST_F(SpriteFontTest, MalformedFilesAreRefusedWithTheirReason) {
    const std::string endOfFile = "End of file";
    // Truncation is reported as "End of file"; bad texture descriptions surface as the text of a
    // com_exception for E_INVALIDARG.
    const std::string invalid = com_exception(E_INVALIDARG).what();
    const auto keep = [](FontFileBuilder&) {};
    // SIZE_MAX as the cut keeps the whole file, since the resize takes the smaller of the two
    // sizes.
    constexpr size_t kWhole = SIZE_MAX;
    struct Case {
        const char* what;
        std::function<void(FontFileBuilder&)> change;
        size_t cut; // bytes kept
        std::string error;
    };
    const std::vector<Case> cases = {
        {"empty", keep, 0, endOfFile},
        {"ends after four magic bytes", keep, 4, endOfFile},
        {"eighth magic byte", [](FontFileBuilder& f) { f.magic = "KESTfonT"; }, kWhole,
         "Not a sprite font output binary"},
        {"first magic byte of a short file", [](FontFileBuilder& f) { f.magic.assign(1, 'X'); }, 1,
         "Not a sprite font output binary"},
        {"cut inside the glyph records", keep, 12 + 32 + 5, endOfFile},
        {"glyph count past the end", [](FontFileBuilder& f) { f.glyphCount = 500; }, kWhole, endOfFile},
        {"glyph count wrapping in 32 bits", [](FontFileBuilder& f) { f.glyphCount = 0x08000001; }, kWhole,
         endOfFile},
        {"pixel block cut short", [](FontFileBuilder& f) { f.pixelBytes = 1000; }, kWhole, endOfFile},
        {"pixel run wrapping in 32 bits",
         [](FontFileBuilder& f) {
             // 0x10000 x 0x10001 = 0x100010000, which wraps in 32 bits to 0x10000, the declared
             // pixel byte count, so a size check done in 32 bits would find it matching; the
             // expected error is still End of file.
             f.stride = 0x10000;
             f.rows = 0x10001;
             f.pixelBytes = 0x10000;
         },
         kWhole, endOfFile},
        {"stride below the row bytes", [](FontFileBuilder& f) { f.stride = 60; }, kWhole, invalid},
        {"fewer rows than the texture", [](FontFileBuilder& f) { f.rows = 15; }, kWhole, invalid},
        {"unknown format", [](FontFileBuilder& f) { f.format = 0; }, kWhole, invalid},
        {"format without a size", [](FontFileBuilder& f) { f.format = 999; }, kWhole, invalid},
        {"width 0", [](FontFileBuilder& f) { f.width = 0; }, kWhole, invalid},
        {"width 16385",
         [](FontFileBuilder& f) {
             // The stride grows with the width, so only the width, one past D3D11's 16384 limit
             // for 2D textures, is out of range.
             f.width = 16385;
             f.stride = 16385 * 4;
         },
         kWhole, invalid},
        {"default without a glyph", [](FontFileBuilder& f) { f.defaultCharacter = 'Q'; }, kWhole,
         "Character not in font"},
        {"bytes after the pixels", [](FontFileBuilder& f) { f.extraBytes = 7; }, kWhole, "loaded"},
        {"no glyphs", [](FontFileBuilder& f) { f.glyphs.clear(); }, kWhole, "loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontFileBuilder font = FontFileBuilder::Sample();
        c.change(font);
        std::vector<uint8_t> bytes = font.Build();
        bytes.resize(std::min(bytes.size(), c.cut));
        EXPECT_EQ(LoadError(Wide(folder.Write("case.spritefont", bytes))), c.error);
    }

    // Files that cannot be read, a FIFO without a writer included (never waited on).
    ASSERT_EQ(mkfifo((folder.Path() / "fifo").c_str(), 0600), 0);
    for (const auto& path : {folder.Path() / "missing.spritefont", folder.Path(), folder.Path() / "fifo"}) {
        EXPECT_EQ(LoadError(Wide(path)), "BinaryReader") << path;
    }
}

TEST_F(SpriteFontTest, AnUnsortedFileStillFindsEveryGlyph) {
    FontFileBuilder unsorted = FontFileBuilder::Sample();
    std::swap(unsorted.glyphs[1], unsorted.glyphs[3]);       // ' ', 'T', 'B', 'A'
    unsorted.glyphs.push_back({'A', {0, 0, 8, 6}, 0, 0, 0}); // a later duplicate is not the one found
    const auto font = Load(unsorted);
    for (wchar_t c : {L' ', L'A', L'B', L'T'}) {
        EXPECT_EQ(font->FindGlyph(c)->Character, uint32_t(c));
    }
    EXPECT_EQ(font->FindGlyph(L'A')->Subrect.right, 4);
    EXPECT_EQ(Measured(*font, L"AB"), "9x10");
    FontFileBuilder empty = FontFileBuilder::Sample();
    empty.glyphs.clear();
    // Line breaks need no glyph lookup, so a font without glyphs measures them as 0 x 0, while any
    // other character fails.
    EXPECT_EQ(Measured(*Load(empty), L"\r\n"), "0x0");
    EXPECT_EQ(Measured(*Load(empty), L"x"), "Character not in font");
}

TEST_F(SpriteFontTest, TheGeneratedFontHoldsEveryPrintableAsciiCharacter) {
    // KEST_GENERATED_FONT names the font file the build produced.
    SpriteFont font(device, Wide(KEST_GENERATED_FONT).c_str());
    for (wchar_t c = 0x20; c <= 0x7E; ++c) {
        EXPECT_EQ(font.FindGlyph(c)->Character, uint32_t(c)) << int(c);
    }
    // Characters it lacks are drawn with '?'.
    EXPECT_EQ(font.FindGlyph(wchar_t(0xE9))->Character, uint32_t('?'));
    const SpriteFloat4 size = font.MeasureString(L"Hello");
    // The bounds are loose because the exact size depends on the generated glyphs.
    EXPECT_GT(size.x, 30.0f);
    EXPECT_GE(size.y, 20.0f);
    EXPECT_LE(size.y, 32.0f);
}

} // namespace
