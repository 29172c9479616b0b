// Character classes of the configuration text.
#pragma once

namespace Kest {

// White space as the C locale's isspace has it; bytes of 0x80 and above never are.
inline bool IsConfigSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace Kest
