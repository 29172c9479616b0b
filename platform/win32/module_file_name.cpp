// The executable's path comes from /proc/self/exe; its bytes are taken as UTF-8.
#include <string>

#include "executable_path.h"
#include "errhandlingapi.h"
#include "libloaderapi.h"
#include "stringapiset.h"

using kest::platform::ReadExecutablePath;

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size) {
    // Only the executable itself, named by a null module, is known here.
    if (module != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    if (fileName == nullptr && size != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path;
    if (!ReadExecutablePath(path) || path.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    const int units = MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    if (units == 0) {
        return 0;
    }
    std::wstring wide(size_t(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), units);

    // A zero size is checked only after the path has been read and converted, so a missing path
    // reports its own error first.
    if (size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A name that fits with its terminator is copied whole: 10 units in a buffer of 11 returns 10.
    if (wide.size() < size) {
        wide.copy(fileName, wide.size());
        fileName[wide.size()] = 0;
        return static_cast<DWORD>(wide.size());
    }
    // Cut to the buffer, terminator included.
    wide.copy(fileName, size - 1);
    fileName[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    // Returning size rather than the copied count is how a caller tells that the name was cut.
    return size;
}
