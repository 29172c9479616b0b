// Windows API subset: sysinfoapi.
#pragma once

#include "windef.h"
#include "winerror.h"

// The system folder: $KEST_SYSTEM_DIR when set and not empty, else the folder "system" beside the executable.
// It returns the length without the terminator when the folder fits in `size` units with its terminator, else
// the size needed including the terminator (nothing written); 0 with the last error when it cannot be told.
EXTERN_C UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT size);
