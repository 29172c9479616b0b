// Windows API subset: errhandlingapi.
#pragma once

#include "windef.h"
#include "winerror.h"

EXTERN_C DWORD WINAPI GetLastError();
EXTERN_C void WINAPI SetLastError(DWORD error);
