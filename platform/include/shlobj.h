// Windows API subset: shlobj. ProgramData is $PROGRAMDATA when set, else /etc.
#pragma once

#include "windef.h"
#include "winerror.h"
#include "guiddef.h"
#include "combaseapi.h"

typedef enum KNOWN_FOLDER_FLAG {
    KF_FLAG_DEFAULT = 0x00000000,
} KNOWN_FOLDER_FLAG;

// The returned path is allocated with CoTaskMemAlloc; it is null after a failure.
STDAPI SHGetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token, PWSTR* path);
