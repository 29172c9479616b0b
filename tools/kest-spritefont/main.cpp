// Renders the printable ASCII characters (U+0020 to U+007E) of a TrueType font with FreeType into a
// sprite-font file: glyph records sorted by character, '?' as the default, and a glyph sheet of
// R8G8B8A8_UNORM white premultiplied by coverage (r = g = b = a), one texel of padding around each glyph.
//   kest-spritefont <font.ttf> <out.spritefont> [pixel size, default 21]
// The same font and size give the same bytes on every run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "../common/replace_file.h"

namespace {

// Inclusive bounds: 0x20 to 0x7E gives 95 glyphs, and each of them must render or the run fails.
constexpr uint32_t kFirst = 0x20;
constexpr uint32_t kLast = 0x7E;
constexpr uint32_t kDefaultCharacter = '?';
constexpr uint32_t kSheetWidth = 256;
constexpr uint32_t kPadding = 1;
constexpr uint32_t kFormatR8G8B8A8Unorm = 28;

// As the font file stores it, little-endian.
struct GlyphRecord {
    uint32_t character;
    int32_t left, top, right, bottom;
    float xOffset;
    float yOffset;
    float xAdvance;
};
// 4 + 16 + 12 bytes with no padding, so Put can write each record as its raw 32 bytes.
static_assert(sizeof(GlyphRecord) == 32);

// One glyph's coverage, copied out of FreeType's slot because the next FT_Load_Char overwrites it,
// plus its pixel metrics.
struct Rendered {
    uint32_t character;
    uint32_t width, height; // at least 1 x 1: an empty glyph (the space) gets one clear texel
    std::vector<uint8_t> coverage;
    int left;     // pen to the glyph's left edge
    int topBelow; // the line's top to the glyph's top
    int advance;  // pen advance
};

// Frees the face before the library. Copies are deleted so neither handle is released twice. A
// failed init leaves library null, which main checks before FT_New_Face.
class FreeType {
public:
    FreeType() {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
        }
    }
    ~FreeType() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
    FreeType(const FreeType&) = delete;
    FreeType& operator=(const FreeType&) = delete;

    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

// Renders the character as an 8-bit gray bitmap and copies it row by row, since pitch may differ
// from width. Returns false when FreeType fails or a non-empty bitmap is not gray. An empty bitmap
// keeps one zero texel and zero offsets, so the space still gets a sheet rectangle and only its
// advance matters.
bool Render(FT_Face face, uint32_t character, int ascender, Rendered& out) {
    if (FT_Load_Char(face, character, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
        return false;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows != 0) {
        return false;
    }
    out.character = character;
    out.width = bitmap.width == 0 ? 1 : bitmap.width;
    out.height = bitmap.rows == 0 ? 1 : bitmap.rows;
    out.coverage.assign(size_t(out.width) * out.height, 0);
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const unsigned char* source = bitmap.buffer + static_cast<ptrdiff_t>(row) * bitmap.pitch;
        std::copy(source, source + bitmap.width, out.coverage.begin() + size_t(row) * out.width);
    }
    out.left = bitmap.width == 0 ? 0 : slot->bitmap_left;
    out.topBelow = bitmap.rows == 0 ? 0 : ascender - slot->bitmap_top;
    // The advance is 26.6 fixed point, rounded to the nearest pixel: 770 (about 12.03 px) becomes
    // (770 + 32) >> 6 = 12.
    out.advance = static_cast<int>((slot->advance.x + 32) >> 6);
    return true;
}

// Appends the value's in-memory bytes, so the file's byte order is the host's.
template <typename T>
void Put(std::string& bytes, const T& value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: kest-spritefont <font.ttf> <out.spritefont> [pixel size]\n");
        return 2;
    }
    // atoi gives 0 for a non-number, which the range check below refuses.
    const int pixelSize = argc == 4 ? std::atoi(argv[3]) : 21;
    if (pixelSize < 4 || pixelSize > 256) {
        std::fprintf(stderr, "kest-spritefont: pixel size must be 4 to 256\n");
        return 2;
    }
    FreeType freeType;
    if (freeType.library == nullptr || FT_New_Face(freeType.library, argv[1], 0, &freeType.face) != 0 ||
        FT_Set_Pixel_Sizes(freeType.face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
        std::fprintf(stderr, "kest-spritefont: cannot open %s at %d pixels\n", argv[1], pixelSize);
        return 1;
    }
    const FT_Size_Metrics& metrics = freeType.face->size->metrics;
    const int ascender = static_cast<int>((metrics.ascender + 32) >> 6);
    const int lineHeight = static_cast<int>((metrics.height + 32) >> 6);

    // Shelf packing, in character order.
    std::vector<Rendered> glyphs;
    std::vector<GlyphRecord> records;
    uint32_t x = kPadding;
    uint32_t y = kPadding;
    uint32_t shelf = 0;
    for (uint32_t c = kFirst; c <= kLast; ++c) {
        Rendered glyph;
        if (!Render(freeType.face, c, ascender, glyph)) {
            std::fprintf(stderr, "kest-spritefont: %s has no glyph for U+%04X\n", argv[1], c);
            return 1;
        }
        // Starts a new shelf when the glyph plus trailing padding would pass the 256-texel edge.
        // At x = 250, a 6-wide glyph needs 257, so x returns to 1 and y moves below the tallest
        // glyph of the closed shelf plus one padding texel.
        if (x + glyph.width + kPadding > kSheetWidth) {
            x = kPadding;
            y += shelf + kPadding;
            shelf = 0;
        }
        const int32_t left = static_cast<int32_t>(x);
        const int32_t top = static_cast<int32_t>(y);
        // xAdvance is what remains of the pen advance after the left bearing and the glyph width,
        // so xOffset + width + xAdvance equals the advance: advance 12, left 1 and width 9 give 2.
        records.push_back({c, left, top, left + int32_t(glyph.width), top + int32_t(glyph.height),
                           float(glyph.left), float(glyph.topBelow),
                           float(glyph.advance - glyph.left - int(glyph.width))});
        x += glyph.width + kPadding;
        shelf = std::max(shelf, glyph.height);
        glyphs.push_back(std::move(glyph));
    }
    // The last shelf is never closed in the loop, so its height and the bottom padding are added
    // here.
    const uint32_t sheetHeight = y + shelf + kPadding;

    std::vector<uint8_t> sheet(size_t(kSheetWidth) * sheetHeight * 4, 0);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Rendered& glyph = glyphs[i];
        for (uint32_t row = 0; row < glyph.height; ++row) {
            for (uint32_t column = 0; column < glyph.width; ++column) {
                const uint8_t value = glyph.coverage[size_t(row) * glyph.width + column];
                uint8_t* texel =
                    &sheet[((size_t(records[i].top) + row) * kSheetWidth + size_t(records[i].left) + column) *
                           4];
                // Premultiplied white: the colour channels equal the coverage, so an uncovered
                // texel is 0 in all four.
                texel[0] = texel[1] = texel[2] = texel[3] = value;
            }
        }
    }

    // Layout: the 8-byte tag, the glyph count, the records, the line height as a float, the
    // default character, then sheet width, height, format, row pitch (256 * 4 = 1024 bytes),
    // height again, and the texels row by row.
    std::string bytes = "KESTfont";
    Put(bytes, static_cast<uint32_t>(records.size()));
    for (const GlyphRecord& record : records) {
        Put(bytes, record);
    }
    Put(bytes, static_cast<float>(lineHeight));
    Put(bytes, kDefaultCharacter);
    for (uint32_t value : {kSheetWidth, sheetHeight, kFormatR8G8B8A8Unorm, kSheetWidth * 4, sheetHeight}) {
        Put(bytes, value);
    }
    bytes.append(reinterpret_cast<const char*>(sheet.data()), sheet.size());

    return ReplaceFile("kest-spritefont", argv[2], bytes) ? 0 : 1;
}
