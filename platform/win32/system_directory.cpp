// The system folder, where libraries that belong to the machine (the vendors' direct-mode libraries) lie.
#include <optional>
#include <string>

#include "errhandlingapi.h"
#include "executable_path.h"
#include "kest_platform/setting_overrides.h"
#include "stringapiset.h"
#include "sysinfoapi.h"

UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size) {
    std::string folder;
    // A non-empty KEST_SYSTEM_DIR setting replaces the default; an empty one counts as unset.
    if (const std::optional<std::string> configured = kest::platform::ReadSetting("KEST_SYSTEM_DIR");
        configured && !configured->empty()) {
        folder = *configured;
    } else {
        // Otherwise the folder is the "system" subfolder of the executable's folder.
        folder = kest::platform::ExecutableFolder();
        if (folder.empty()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        folder += "/system";
    }
    // Folders longer than 32767 bytes are refused before any conversion is tried.
    if (folder.size() > 32767) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    const int length = static_cast<int>(folder.size());
    const int units = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, folder.data(), length, nullptr, 0);
    if (units <= 0) {
        return 0; // not UTF-8: the last error is already ERROR_NO_UNICODE_TRANSLATION
    }
    // A null or too small buffer gets back the size needed, including the terminating zero.
    // Example: 15 units with size 15 returns 16; with size 16 it writes 15 units plus the zero and
    // returns 15.
    if (buffer == nullptr || static_cast<UINT>(units) >= size) {
        return static_cast<UINT>(units) + 1;
    }
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, folder.data(), length, buffer, units);
    buffer[units] = 0;
    return static_cast<UINT>(units);
}
