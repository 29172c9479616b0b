// UTF-16 to UTF-8 for the paths the compiler is given (the layer keeps its own small converter).
#pragma once

#include <string>

#include "windef.h"

namespace kest::platform::d3dcompiler {

// Converts the zero-terminated text (one UTF-16 code unit per WCHAR); false for unpaired surrogates or
// elements that are not UTF-16 code units.
bool Utf16ToUtf8(const WCHAR* text, std::string& out);

} // namespace kest::platform::d3dcompiler
