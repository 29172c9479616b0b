// Layer-internal: a palette filled by the CopyPalette of the layer's indexed sources.
#pragma once

#include "pixel_formats.h"
#include "wic_object.h"

namespace kest::wic {

class Palette final : public WicObject<Palette, IWICPalette> {
public:
    static Palette* Create() { return new Palette(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetColorCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetColors(UINT count, WICColor* colors, UINT* actualCount) override;

    const PaletteColors& Colors() const { return colors_; }
    void SetColors(const PaletteColors& colors) { colors_ = colors; }

    // The layer's palette behind `palette`, or null for one that is not the layer's.
    static Palette* From(IWICPalette* palette);

private:
    friend class kest::platform::SelfOwned<Palette>;
    Palette() = default;
    ~Palette() = default;

    PaletteColors colors_;
};

} // namespace kest::wic
