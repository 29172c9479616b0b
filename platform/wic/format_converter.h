// Layer-internal: the format converter, which the scaler also uses to expand packed formats.
#pragma once

#include <wincodec.h>

namespace kest::wic {

HRESULT CreateFormatConverter(IWICFormatConverter** converter);

} // namespace kest::wic
