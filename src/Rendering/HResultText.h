// An HRESULT as the log shows it: 0x and eight hexadecimal digits.
#pragma once

#include <cstdio>
#include <string>

#include <windows.h>

namespace Kest {

inline std::string HResultText(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

} // namespace Kest
