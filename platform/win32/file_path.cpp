/*
 * Converts wide Windows paths to native UTF-8 paths with '/' separators, and maps errno values
 * from path calls to Win32 errors, telling a missing file from a missing folder by checking
 * whether the parent is a folder.
 */
#include "file_path.h"

#include <cerrno>
#include <cwchar>
#include <sys/stat.h>

#include "stringapiset.h"

namespace kest::platform {

std::optional<std::string> NativePathFromWide(LPCWSTR path) {
    if (path == nullptr) {
        return std::nullopt;
    }
    size_t length = 0;
    while (path[length] != 0) {
        ++length;
    }
    if (length == 0) {
        return std::string();
    }
    // Bounds the length so the int count and the converted byte size stay within int range.
    if (length > static_cast<size_t>(INT32_MAX / 4)) {
        return std::nullopt;
    }
    const int wideLength = static_cast<int>(length);
    // WC_ERR_INVALID_CHARS makes invalid UTF-16, such as an unpaired surrogate, fail instead of
    // being replaced.
    const int bytes =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, wideLength, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return std::nullopt;
    }
    std::string native(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, path, wideLength, native.data(), bytes, nullptr,
                            nullptr) != bytes) {
        return std::nullopt;
    }
    for (char& c : native) {
        if (c == '\\') {
            c = '/';
        }
    }
    return native;
}

DWORD Win32ErrorForPath(const std::string& path, int error) {
    switch (error) {
    // For "/a/b/c" this gives ERROR_FILE_NOT_FOUND when "/a/b" is an existing folder and
    // ERROR_PATH_NOT_FOUND otherwise; a path whose only slash leads checks "/".
    case ENOENT: {
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) {
            return ERROR_FILE_NOT_FOUND; // the current folder exists
        }
        const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
        struct stat info;
        if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return ERROR_FILE_NOT_FOUND;
        }
        return ERROR_PATH_NOT_FOUND;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return ERROR_PATH_NOT_FOUND;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    // Any other errno is reported as access denied.
    default:
        return ERROR_ACCESS_DENIED;
    }
}

} // namespace kest::platform
