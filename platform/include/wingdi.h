// Windows API subset: wingdi.
#pragma once

#include "windef.h"
#include "winerror.h"

#define CLR_INVALID 0xFFFFFFFF

// The colour of a pixel of the device context's window or screen; CLR_INVALID outside it or when it cannot be
// read (a window that is not shown).
EXTERN_C COLORREF WINAPI GetPixel(HDC dc, int x, int y);
