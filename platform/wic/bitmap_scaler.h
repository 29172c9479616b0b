// Layer-internal: the bitmap scaler.
#pragma once

#include <wincodec.h>

namespace kest::wic {

HRESULT CreateBitmapScaler(IWICBitmapScaler** scaler);

} // namespace kest::wic
