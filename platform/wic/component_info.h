// Layer-internal: component information, which the layer has for pixel formats only.
#pragma once

#include <wincodec.h>

namespace kest::wic {

// WINCODEC_ERR_COMPONENTNOTFOUND for anything but a pixel format the layer knows.
HRESULT CreateComponentInfo(REFCLSID component, IWICComponentInfo** info);

} // namespace kest::wic
