#include "ConfigText.h"

namespace Kest {

std::string DisplayConfigText(const std::string& text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    const size_t shown = text.size() < CONFIG_TEXT_SHOWN ? text.size() : CONFIG_TEXT_SHOWN;
    std::string out;
    out.reserve(shown + 32);
    for (size_t i = 0; i < shown; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
        } else {
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
        }
    }
    if (shown < text.size()) {
        out += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

} // namespace Kest
