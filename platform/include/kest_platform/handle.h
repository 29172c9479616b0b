// Layer-internal: the objects behind HANDLEs. A HANDLE is an opaque id into a process-wide table, so a stale
// or forged handle is refused instead of being dereferenced.
#pragma once

#include <memory>

#include "../windef.h"
#include "../winerror.h"

namespace kest::platform {

class HandleObject {
public:
    virtual ~HandleObject() = default;
    // Waits for the object to be signalled: WAIT_OBJECT_0, WAIT_TIMEOUT, WAIT_ABANDONED or WAIT_FAILED.
    // Objects that cannot be waited on keep this default.
    virtual DWORD Wait(DWORD milliseconds);
    // Called by CloseHandle before the handle goes: false keeps the handle open, CloseHandle fails with the
    // error this set, and closing it may be asked again later.
    virtual bool Close() { return true; }
};

// Enters an object into the table and returns its new handle.
HANDLE RegisterHandle(std::shared_ptr<HandleObject> object);
// The object behind a handle, or null for a handle that is not open.
std::shared_ptr<HandleObject> LookupHandle(HANDLE handle);
// The object behind a handle when it is of type T, or null.
template <typename T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

} // namespace kest::platform
