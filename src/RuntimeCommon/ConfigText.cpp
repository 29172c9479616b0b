/*
 * A 300-byte value shows its first 256 bytes followed by "... (300 bytes)", and a 256-byte value
 * is shown whole.
 */
#include "ConfigText.h"

#include "PrintableText.h"

namespace Kest {

std::string DisplayConfigText(const std::string& text) {
    std::string out = PrintableText(text, CONFIG_TEXT_SHOWN);
    if (text.size() > CONFIG_TEXT_SHOWN) {
        out += "... (" + std::to_string(text.size()) + " bytes)";
    }
    return out;
}

} // namespace Kest
