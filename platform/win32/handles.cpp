#include <mutex>
#include <unordered_map>

#include "kest_platform/handle.h"
#include "errhandlingapi.h"
#include "handleapi.h"
#include "synchapi.h"

namespace kest::platform {

namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<HandleObject>> objects;
    uintptr_t next = 1;
};

HandleTable& Table() {
    static HandleTable* table = new HandleTable; // outlives every static destructor that may close a handle
    return *table;
}

} // namespace

DWORD HandleObject::Wait(DWORD) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE RegisterHandle(std::shared_ptr<HandleObject> object) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    // Ids are multiples of 4, like Windows handles, and never reused within a process.
    const uintptr_t id = table.next++ << 2;
    table.objects.emplace(id, std::move(object));
    return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<HandleObject> LookupHandle(HANDLE handle) {
    HandleTable& table = Table();
    std::lock_guard lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == table.objects.end() ? nullptr : it->second;
}

} // namespace kest::platform

using kest::platform::HandleObject;

BOOL WINAPI CloseHandle(HANDLE handle) {
    auto& table = kest::platform::Table();
    const auto id = reinterpret_cast<uintptr_t>(handle);
    std::shared_ptr<HandleObject> object = kest::platform::LookupHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Outside the lock: letting go of a name may touch the file system.
    if (!object->Close()) {
        return FALSE;
    }
    {
        std::lock_guard lock(table.mutex);
        auto it = table.objects.find(id);
        if (it == table.objects.end() || it->second != object) {
            SetLastError(ERROR_INVALID_HANDLE); // closed by another thread meanwhile
            return FALSE;
        }
        table.objects.erase(it);
    }
    // The object dies outside the lock; a thread still waiting on it keeps it alive until it returns.
    return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    std::shared_ptr<HandleObject> object = kest::platform::LookupHandle(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds);
}
