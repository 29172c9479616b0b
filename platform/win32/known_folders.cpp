/*
 * Only the ProgramData folder is known. It comes from the PROGRAMDATA setting, or /etc when that
 * setting is unset or empty, with trailing slashes dropped except for a bare "/". It is returned
 * as a NUL-terminated UTF-16 string in CoTaskMemAlloc memory.
 */
#include <optional>
#include <string>

#include "kest_platform/setting_overrides.h"
#include "knownfolders.h"
#include "shlobj.h"
#include "stringapiset.h"

HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD, HANDLE, PWSTR* path) {
    if (path == nullptr) {
        return E_INVALIDARG;
    }
    *path = nullptr;
    if (folderId != FOLDERID_ProgramData) {
        return E_INVALIDARG;
    }
    const std::optional<std::string> programData = kest::platform::ReadSetting("PROGRAMDATA");
    std::string folder = programData && !programData->empty() ? *programData : "/etc";
    // Windows gives known folders without a trailing separator.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, folder.data(), static_cast<int>(folder.size()), nullptr, 0);
    if (units == 0) {
        return E_FAIL;
    }
    // One unit more than the converted count, for the terminator that MultiByteToWideChar does not
    // write when it is given an explicit length.
    auto* wide = static_cast<PWSTR>(CoTaskMemAlloc((size_t(units) + 1) * sizeof(WCHAR)));
    if (wide == nullptr) {
        return E_OUTOFMEMORY;
    }
    MultiByteToWideChar(CP_UTF8, 0, folder.data(), static_cast<int>(folder.size()), wide, units);
    wide[units] = 0;
    *path = wide;
    return S_OK;
}
