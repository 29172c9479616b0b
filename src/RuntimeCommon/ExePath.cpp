#include "ExePath.h"

#include <stdexcept>

#include <windows.h>

#include "PathSeparator.h"
#include "TextConversion.h"

namespace Kest {

std::string GetExePath(bool withFileName) {
    std::wstring buffer(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), MAX_PATH);
    // A result of MAX_PATH means the path was cut.
    if (length == 0 || length >= MAX_PATH) {
        throw std::runtime_error("Unable to get exe path");
    }
    buffer.resize(length);
    std::string path = ToUtf8(buffer);
    if (withFileName) {
        return path;
    }
    // The first character is never taken as the separator that ends the folder.
    for (size_t i = path.size(); i-- > 1;) {
        if (path[i] == PATH_SEPARATOR) {
            return path.substr(0, i + 1);
        }
    }
    return path;
}

} // namespace Kest
