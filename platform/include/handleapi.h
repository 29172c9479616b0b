// Handles: every HANDLE the layer gives out names a kest::platform::HandleObject (kest_platform/handle.h).
#pragma once

#include "windef.h"
#include "winerror.h"

EXTERN_C BOOL WINAPI CloseHandle(HANDLE handle);
