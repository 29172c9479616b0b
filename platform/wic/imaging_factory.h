// Layer-internal: the imaging factory that CoCreateInstance makes.
#pragma once

#include <wincodec.h>

namespace kest::wic {

// The version-2 class offers IWICImagingFactory2 and IWICImagingFactory; the version-1 class only the latter.
HRESULT CreateImagingFactory(bool version2, REFIID iid, void** object);

} // namespace kest::wic
