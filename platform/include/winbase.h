// Windows API subset: winbase.
#pragma once

#include "windef.h"
#include "winerror.h"

typedef HANDLE HLOCAL;

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// The executable's module for a null name; other names are not looked up (null, ERROR_MOD_NOT_FOUND).
EXTERN_C HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);

// Fixed blocks only: any flag other than LMEM_ZEROINIT gives null with ERROR_INVALID_PARAMETER.
EXTERN_C HLOCAL WINAPI LocalAlloc(UINT flags, SIZE_T bytes);
// Null on success, as on Windows; a null block is allowed.
EXTERN_C HLOCAL WINAPI LocalFree(HLOCAL memory);

// Raises the number of files (descriptors) the process may hold at once towards `number`, as far as the
// system allows; never lowers it. The number it may hold now.
EXTERN_C UINT WINAPI SetHandleCount(UINT number);
