// Character classes of the configuration text, and how reports show it.
#pragma once

#include <cstddef>
#include <string>

namespace Kest {

// White space as the C locale's isspace has it; bytes of 0x80 and above never are.
inline bool IsConfigSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reports show at most this many bytes of a key or value from the file.
constexpr size_t CONFIG_TEXT_SHOWN = 256;

// A key or value as reports show it: bytes outside printable ASCII as \xNN, and a text longer than
// CONFIG_TEXT_SHOWN bytes cut there and followed by its full length, so that a binary or huge line cannot
// flood or garble the console.
std::string DisplayConfigText(const std::string& text);

} // namespace Kest
