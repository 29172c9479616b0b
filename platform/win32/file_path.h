// Layer-internal: UTF-16 Windows paths to the UTF-8 paths the system calls take.
#pragma once

#include <optional>
#include <string>

#include "windef.h"

namespace kest::platform {

// The path with each '\' read as '/'; nothing for a null name or one that is not valid UTF-16.
std::optional<std::string> NativePathFromWide(LPCWSTR path);

// The Win32 error for a failed open or stat of path (errno value given): a missing file in an existing folder
// is ERROR_FILE_NOT_FOUND, a missing folder ERROR_PATH_NOT_FOUND.
DWORD Win32ErrorForPath(const std::string& path, int error);

} // namespace kest::platform
