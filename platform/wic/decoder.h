// Layer-internal: the decoder of one image and its frame 0.
#pragma once

#include <memory>

#include "container.h"

namespace kest::wic {

// Reads the container's header and makes a decoder over it (see OpenContainer for the failures).
HRESULT CreateDecoder(const ImageBytes& bytes, IWICBitmapDecoder** decoder);

} // namespace kest::wic
