/*
 * Creates a named, page-file-backed mapping exclusively and maps it when asked. The name and the
 * view are released separately. The constructor throws SharedMemoryError on any failure, after
 * closing anything it opened.
 */
#include "NamedSharedMemory.h"

namespace Kest {
namespace {

[[noreturn]] void Fail(const std::string& name, const char* what, DWORD error) {
    throw SharedMemoryError("Could not " + std::string(what) + " shared memory " + name + " (error " +
                            std::to_string(error) + ")");
}

} // namespace

NamedSharedMemory::NamedSharedMemory(const std::string& name, uint32_t size, bool map) {
    HANDLE handle = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
    // This is read at once because, for a name that already exists, CreateFileMappingA still
    // returns a handle and reports ERROR_ALREADY_EXISTS here.
    const DWORD error = GetLastError();
    if (handle == nullptr) {
        Fail(name, "create", error);
    }
    if (error == ERROR_ALREADY_EXISTS) {
        // Someone else's object: let go of it untouched.
        CloseHandle(handle);
        throw SharedMemoryError("Shared memory " + name + " exists already");
    }
    if (map) {
        view = MapViewOfFile(handle, FILE_MAP_ALL_ACCESS, 0, 0, size);
        if (view == nullptr) {
            const DWORD mapError = GetLastError();
            CloseHandle(handle);
            Fail(name, "map", mapError);
        }
    }
    // Stored last: each throw above has already closed the handle.
    mapping.store(handle);
}

NamedSharedMemory::~NamedSharedMemory() {
    CloseName();
    if (view != nullptr) {
        UnmapViewOfFile(view);
    }
}

bool NamedSharedMemory::CloseName() {
    HANDLE handle = mapping.exchange(nullptr);
    // Only a too-many-open-files failure puts the handle back for a later retry; any other failure
    // counts as let go.
    if (handle != nullptr && !CloseHandle(handle) && GetLastError() == ERROR_TOO_MANY_OPEN_FILES) {
        mapping.store(handle);
        return false;
    }
    return true;
}

} // namespace Kest
