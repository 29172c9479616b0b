// Handles: every HANDLE the layer gives out names a kest::platform::HandleObject (kest_platform/handle.h).
#pragma once

#include "windef.h"
#include "winerror.h"

// Closing the handle that keeps a shared-memory name (a file mapping's creator, a shared texture's) lets the
// name go, and takes no descriptor to do so.
EXTERN_C BOOL WINAPI CloseHandle(HANDLE handle);
