// Windows API subset: combaseapi.
#pragma once

#include "windef.h"
#include "winerror.h"

EXTERN_C LPVOID WINAPI CoTaskMemAlloc(SIZE_T size);
EXTERN_C void WINAPI CoTaskMemFree(LPVOID memory);
