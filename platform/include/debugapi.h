// Windows API subset: debugapi. Text for the debugger goes to the hook of kest_platform/debug_output.h, and
// to stderr when the environment sets KEST_DEBUG_OUTPUT=stderr; otherwise nowhere.
#pragma once

#include "windef.h"

EXTERN_C void WINAPI OutputDebugStringA(LPCSTR text);
EXTERN_C void WINAPI OutputDebugStringW(LPCWSTR text);
