/*
 * Walks the zero-terminated text one code unit at a time, joins each high surrogate with the low
 * one that follows, and appends every code point as UTF-8. out is cleared first and is left partly
 * filled on failure.
 */
#include "utf16_to_utf8.h"

#include "kest_platform/utf8.h"

namespace kest::platform::d3dcompiler {

bool Utf16ToUtf8(const WCHAR* text, std::string& out) {
    out.clear();
    for (size_t i = 0; text[i] != 0; ++i) {
        const auto unit = static_cast<uint32_t>(text[i]);
        uint32_t code = unit;
        if (unit > 0xFFFF || (unit >= 0xDC00 && unit <= 0xDFFF)) {
            return false;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate at the end reads the terminator, 0, which fails the low-surrogate
            // check.
            const auto low = static_cast<uint32_t>(text[i + 1]);
            if (low < 0xDC00 || low > 0xDFFF) {
                return false;
            }
            // For example, D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            code = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        }
        AppendUtf8(out, code);
    }
    return true;
}

} // namespace kest::platform::d3dcompiler
