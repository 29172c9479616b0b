/*
 * Loads a sprite-font file in a fixed order: the magic, the glyph count and records, the line
 * spacing, the default character, then the texture description and its pixel block. From these it
 * builds one immutable single-mip texture and its view. The glyphs are sorted by code unit so that
 * FindGlyph can bisect them, and it falls back to the default glyph or throws. ForEachGlyph is the
 * one layout walk that both MeasureString and DrawString use, so measured and drawn positions
 * agree. DrawString also measures the text first when it mirrors it.
 */
#include "SpriteFont.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "BinaryReader.h"
#include "ComException.h"
#include "ComReference.h"
#include "DdsFormat.h"

namespace Toolkit {
namespace {

// The string_view stops at the terminator, so exactly eight bytes are compared.
constexpr char kMagic[] = "KESTfont";

// The same set in every locale.
bool IsSpace(uint32_t c) {
    // Space, tab, line feed, vertical tab, form feed and carriage return.
    return c == 0x20 || (c >= 0x09 && c <= 0x0D);
}

float GlyphWidth(const SpriteFont::Glyph& glyph) {
    // Widening to 64 bits before subtracting means extreme LONG edges cannot overflow. A rectangle
    // whose edges are reversed gives a negative width.
    return static_cast<float>(static_cast<int64_t>(glyph.Subrect.right) - glyph.Subrect.left);
}

float GlyphHeight(const SpriteFont::Glyph& glyph) {
    return static_cast<float>(static_cast<int64_t>(glyph.Subrect.bottom) - glyph.Subrect.top);
}

// The pixel block must hold every row the texture reads, so that creating it reads nothing past the file.
void CheckPixelBlock(uint32_t width, uint32_t height, DXGI_FORMAT format, uint32_t stride, uint32_t rows) {
    // A format with zero bits per pixel is rejected. Otherwise the stride must cover one row and
    // the row count must cover the rows the size and format need.
    uint64_t rowBytes = 0;
    uint64_t numRows = 0;
    if (DxgiBitsPerPixel(format) == 0 ||
        FAILED(GetDdsSurfaceInfo(width, height, format, nullptr, &rowBytes, &numRows)) || stride < rowBytes ||
        rows < numRows) {
        throw com_exception(E_INVALIDARG);
    }
}

} // namespace

class SpriteFont::Impl {
public:
    Impl(ID3D11Device* device, const wchar_t* fileName);

    const Glyph* FindGlyph(wchar_t character) const;

    // Calls visit(glyph, x, y) for each glyph that is measured and drawn, x and y being the glyph's pen
    // position and line top.
    template <typename Visit>
    void ForEachGlyph(const wchar_t* text, Visit visit) const;

    ComReference<ID3D11ShaderResourceView> fontTexture;
    std::vector<Glyph> glyphs;
    const Glyph* defaultGlyph = nullptr;
    float lineSpacing = 0.0f;
};

SpriteFont::Impl::Impl(ID3D11Device* device, const wchar_t* fileName) {
    BinaryReader reader(fileName);

    for (const char expected : std::string_view(kMagic)) {
        if (reader.ReadValue<char>() != expected) {
            throw std::runtime_error("Not a sprite font output binary");
        }
    }

    const uint32_t glyphCount = reader.ReadValue<uint32_t>();
    // The glyphs vector keeps its own copy of the records.
    const Glyph* records = reader.ReadValues<Glyph>(glyphCount);
    glyphs.resize(glyphCount);
    // With zero glyphs, data() may be null, and memcpy with a null pointer is undefined even for
    // zero bytes.
    if (glyphCount > 0) {
        std::memcpy(glyphs.data(), records, glyphCount * sizeof(Glyph));
    }
    // The lookup bisects: a file out of order still finds its glyphs, the first of equal ones first.
    std::stable_sort(glyphs.begin(), glyphs.end(),
                     [](const Glyph& a, const Glyph& b) { return a.Character < b.Character; });

    lineSpacing = reader.ReadValue<float>();

    // Only the low 16 bits are kept, which matches the mask in FindGlyph, and 0 means there is no
    // default. FindGlyph runs here while defaultGlyph is still null, so a default character that
    // is not in the font throws at load. defaultGlyph points into glyphs, so glyphs must not be
    // resized after this.
    const uint32_t defaultCharacter = reader.ReadValue<uint32_t>() & 0xFFFF;
    if (defaultCharacter != 0) {
        defaultGlyph = FindGlyph(static_cast<wchar_t>(defaultCharacter));
    }

    const uint32_t textureWidth = reader.ReadValue<uint32_t>();
    const uint32_t textureHeight = reader.ReadValue<uint32_t>();
    const auto textureFormat = static_cast<DXGI_FORMAT>(reader.ReadValue<uint32_t>());
    const uint32_t textureStride = reader.ReadValue<uint32_t>();
    const uint32_t textureRows = reader.ReadValue<uint32_t>();
    // The byte count is computed in 64 bits so that stride * rows cannot wrap.
    const uint8_t* pixels = reader.ReadValues<uint8_t>(static_cast<uint64_t>(textureStride) * textureRows);
    CheckPixelBlock(textureWidth, textureHeight, textureFormat, textureStride, textureRows);

    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = textureWidth;
    desc.Height = textureHeight;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = textureFormat;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    // The stride read from the file is the row pitch; the slice pitch is unused for 2D textures.
    const D3D11_SUBRESOURCE_DATA data{pixels, textureStride, 0};
    ComReference<ID3D11Texture2D> texture;
    ThrowIfFailed(device->CreateTexture2D(&desc, &data, texture.ReleaseAndGetAddressOf()));

    D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
    viewDesc.Format = textureFormat;
    viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    viewDesc.Texture2D.MostDetailedMip = 0;
    // -1 selects every mip from MostDetailedMip on, which here is just the one level.
    viewDesc.Texture2D.MipLevels = static_cast<UINT>(-1);
    ThrowIfFailed(
        device->CreateShaderResourceView(texture.Get(), &viewDesc, fontTexture.ReleaseAndGetAddressOf()));
}

const SpriteFont::Glyph* SpriteFont::Impl::FindGlyph(wchar_t character) const {
    // A UTF-16 code unit, whatever the width of wchar_t.
    const uint32_t c = static_cast<uint32_t>(character) & 0xFFFF;
    const auto found =
        std::lower_bound(glyphs.begin(), glyphs.end(), c,
                         [](const Glyph& glyph, uint32_t value) { return glyph.Character < value; });
    if (found != glyphs.end() && found->Character == c) {
        return &*found;
    }
    // A missing character gets the default glyph when one exists; otherwise the lookup throws.
    if (defaultGlyph != nullptr) {
        return defaultGlyph;
    }
    throw std::runtime_error("Character not in font");
}

template <typename Visit>
void SpriteFont::Impl::ForEachGlyph(const wchar_t* text, Visit visit) const {
    float x = 0.0f;
    float y = 0.0f;
    for (; *text != 0; ++text) {
        const uint32_t c = static_cast<uint32_t>(*text) & 0xFFFF;
        // A newline sends the pen back to x = 0 and moves down by lineSpacing. A carriage return
        // is skipped without moving the pen.
        if (c == '\n') {
            x = 0.0f;
            y += lineSpacing;
            continue;
        }
        if (c == '\r') {
            continue;
        }
        const Glyph* glyph = FindGlyph(*text);
        x += glyph->XOffset;
        // The clamp applies at every glyph, not just the first. For example, a first glyph with
        // XOffset -2 starts at x = 0 instead of -2.
        if (!(x >= 0.0f)) { // negative, or not a number
            x = 0.0f;
        }
        const float width = GlyphWidth(*glyph);
        const float height = GlyphHeight(*glyph);
        // A whitespace glyph no larger than 1 x 1 is not visited, but it still moves the pen on.
        if (!IsSpace(c) || width > 1.0f || height > 1.0f) {
            visit(*glyph, x, y);
        }
        x += width + glyph->XAdvance;
    }
}

SpriteFont::SpriteFont(ID3D11Device* device, const wchar_t* fileName)
    : pImpl(std::make_unique<Impl>(device, fileName)) {}

SpriteFont::~SpriteFont() = default;

SpriteFloat4 SpriteFont::MeasureString(const wchar_t* text) const {
    SpriteFloat4 result{};
    pImpl->ForEachGlyph(text, [&](const Glyph& glyph, float x, float y) {
        // The right edge includes XAdvance, and each line is at least lineSpacing tall. For
        // example, one glyph 10 wide and 12 tall with XAdvance 1, YOffset 2 and lineSpacing 16
        // measures (11, 16). Empty text measures (0, 0).
        const float right = x + GlyphWidth(glyph) + glyph.XAdvance;
        const float height = std::max(GlyphHeight(glyph) + glyph.YOffset, pImpl->lineSpacing);
        result.x = std::max(result.x, right);
        result.y = std::max(result.y, y + height);
    });
    return result;
}

void SpriteFont::DrawString(SpriteBatch* spriteBatch, const wchar_t* text, SpriteFloat2 position,
                            SpriteFloat4 color, float rotation, SpriteFloat2 origin, float scale,
                            SpriteEffects effects, float layerDepth) const {
    // Both tables are indexed by the flip bits: 0 none, 1 horizontal, 2 vertical, 3 both.
    static constexpr float kMirrored[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    static constexpr float kDirection[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    // The mask keeps the table index within 0 to 3 whatever other bits effects carries.
    const int mirror = static_cast<int>(effects) & SpriteEffects_FlipBoth;

    SpriteFloat2 base = origin;
    if (mirror != 0) {
        // When an axis is flipped, base moves back by the full text size on that axis, so
        // positions count from the far edge.
        const SpriteFloat4 size = MeasureString(text);
        base.x -= size.x * kMirrored[mirror][0];
        base.y -= size.y * kMirrored[mirror][1];
    }
    pImpl->ForEachGlyph(text, [&](const Glyph& glyph, float x, float y) {
        // The offset becomes Draw's origin, which is placed on position, so an unflipped axis
        // takes the pen position negated. For example, with pen x 20, origin (0, 0) and no flip,
        // offset.x is -20 and the glyph lands 20 pixels right of position.
        SpriteFloat2 offset{x * kDirection[mirror][0] + base.x,
                            (y + glyph.YOffset) * kDirection[mirror][1] + base.y};
        if (mirror != 0) {
            offset.x += GlyphWidth(glyph) * kMirrored[mirror][0];
            offset.y += GlyphHeight(glyph) * kMirrored[mirror][1];
        }
        // Every glyph uses the one font texture, so a queued string forms a single run of one
        // texture.
        spriteBatch->Draw(pImpl->fontTexture.Get(), position, &glyph.Subrect, color, rotation, offset,
                          {scale, scale}, effects, layerDepth);
    });
}

const SpriteFont::Glyph* SpriteFont::FindGlyph(wchar_t character) const {
    // Forwards to the lookup in Impl.
    return pImpl->FindGlyph(character);
}

} // namespace Toolkit
