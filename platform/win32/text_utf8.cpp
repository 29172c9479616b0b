/*
 * Converts UTF-16 text to UTF-8, joining surrogate pairs into one code point and turning unpaired
 * surrogates into U+FFFD.
 */
#include "user_state.h"

#include "kest_platform/utf8.h"

namespace kest::platform::win32 {

std::string Utf16ToUtf8(const WCHAR* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        // Only the low 16 bits of each WCHAR count, so a wider value is read as its low unit.
        const char32_t unit = static_cast<char32_t>(text[i]) & 0xFFFF;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length) {
            const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        AppendUtf8(out, (unit >= 0xD800 && unit <= 0xDFFF) ? 0xFFFD : unit);
    }
    return out;
}

std::string Utf16ToUtf8(const WCHAR* text) {
    if (text == nullptr) {
        return {};
    }
    // The length leaves out the terminating zero, so the result never contains it.
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return Utf16ToUtf8(text, length);
}

} // namespace kest::platform::win32
