// The layer's ID3DBlob: a reference-counted block of bytes.
#pragma once

#include <cstddef>
#include <string_view>

#include "d3dcommon.h"

namespace kest::platform::d3dcompiler {

// A new blob holding a copy of the bytes, or null when memory runs out.
ID3DBlob* CreateBlob(const void* data, size_t size);

// A blob holding the text followed by a terminating zero.
ID3DBlob* CreateTextBlob(std::string_view text);

} // namespace kest::platform::d3dcompiler
