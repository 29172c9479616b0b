// Layer-internal: an open registry key is a fixed list of values, taken when the key was opened.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "winreg.h"

namespace kest::platform {

struct RegistryValue {
    std::wstring name;
    DWORD type;
    std::vector<uint8_t> data;
};

// A new HKEY holding these values, closed by RegCloseKey.
HKEY OpenRegistryKey(std::vector<RegistryValue> values);

} // namespace kest::platform
