/*
 * Shows at most maxBytes bytes of text, writing each byte outside 0x20 to 0x7E as \x and two
 * uppercase hex digits.
 */
#include "PrintableText.h"

namespace Kest {

std::string PrintableText(const std::string& text, size_t maxBytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const size_t shown = text.size() < maxBytes ? text.size() : maxBytes;
    std::string out;
    out.reserve(shown + 32);
    for (size_t i = 0; i < shown; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (IsPrintableAscii(byte)) {
            out += static_cast<char>(byte);
        } else {
            out += "\\x";
            // High nibble first: 0x0A gives \x0A, 0xFF gives \xFF.
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

} // namespace Kest
