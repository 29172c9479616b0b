// Windows API subset: synchapi.
#pragma once

#include "windef.h"
#include "winerror.h"

EXTERN_C DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
