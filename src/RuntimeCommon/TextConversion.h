// UTF-8 (all text in std::string) to and from UTF-16 (what the Windows calls take). Malformed input is not an
// error: it converts with replacement characters.
#pragma once

#include <string>

namespace Kest {

// Throws std::runtime_error "ToUtf16 error" when the platform refuses the conversion.
std::wstring ToUtf16(const std::string& text);
// Throws std::runtime_error "ToUtf8 error" when the platform refuses the conversion.
std::string ToUtf8(const std::wstring& text);

} // namespace Kest
