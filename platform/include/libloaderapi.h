// Windows API subset: libloaderapi.
#pragma once

#include "windef.h"
#include "winerror.h"

// A null module names the running executable.
EXTERN_C DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
