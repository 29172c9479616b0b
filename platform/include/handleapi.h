// Handles: every HANDLE the layer gives out names a kest::platform::HandleObject (kest_platform/handle.h).
#pragma once

#include "windef.h"
#include "winerror.h"

// Unlike Windows, closing the handle that keeps a shared-memory name (a file mapping's creator, a shared
// texture's) fails with ERROR_TOO_MANY_OPEN_FILES, and the handle stays open, when the process has no
// descriptor left to check that the name is still its object: close it again later.
EXTERN_C BOOL WINAPI CloseHandle(HANDLE handle);
