/*
 * Implements the layer's IWICPalette over a vector of 0xAARRGGBB colours. A private interface ID
 * that only this class answers lets the layer tell its own palettes apart from any other
 * IWICPalette.
 */
#include "palette.h"

#include <algorithm>

namespace kest::wic {

namespace {

// Answered only by the layer's palette.
constexpr IID kIidLayerPalette = {
    0x4B455354, 0x5749, 0x4331, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01}};

} // namespace

HRESULT Palette::QueryInterface(REFIID riid, void** object) {
    return kest::platform::QueryInterfaceAs<IWICPalette>(this, riid, {IID_IWICPalette, kIidLayerPalette},
                                                         object);
}

HRESULT Palette::GetColorCount(UINT* count) {
    if (count == nullptr) {
        return E_INVALIDARG;
    }
    *count = static_cast<UINT>(colors_.size());
    return S_OK;
}

HRESULT Palette::GetColors(UINT count, WICColor* colors, UINT* actualCount) {
    if (colors == nullptr || actualCount == nullptr) {
        return E_INVALIDARG;
    }
    // At most `count` entries are copied; with 3 colours and count 2, the first 2 are written and
    // actualCount is 2.
    const UINT copied = std::min(count, static_cast<UINT>(colors_.size()));
    std::copy_n(colors_.begin(), copied, colors);
    *actualCount = copied;
    return S_OK;
}

Palette* Palette::From(IWICPalette* palette) {
    void* layer = nullptr;
    if (palette == nullptr || FAILED(palette->QueryInterface(kIidLayerPalette, &layer))) {
        return nullptr;
    }
    auto* ours = static_cast<Palette*>(static_cast<IWICPalette*>(layer));
    // QueryInterface added a reference, which is dropped at once, so the result is borrowed and
    // lives only as long as the caller's reference to `palette`.
    ours->Release();
    return ours;
}

} // namespace kest::wic
