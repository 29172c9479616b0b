// Windows API subset: winbase.
#pragma once

#include "windef.h"
#include "winerror.h"

// The executable's module for a null name; other names are not looked up (null, ERROR_MOD_NOT_FOUND).
EXTERN_C HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);
