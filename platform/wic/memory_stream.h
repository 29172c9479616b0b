// Layer-internal: the stream the factory makes, over the caller's memory.
#pragma once

#include "container.h"

namespace kest::wic {

HRESULT CreateMemoryStream(IWICStream** stream);

// The bytes of `stream`: its memory in place when it is the layer's stream, else a copy of what it reads
// from its start.
HRESULT StreamBytes(IStream* stream, ImageBytes* bytes);

} // namespace kest::wic
