#include "NamedSharedMemory.h"

namespace Kest {
namespace {

[[noreturn]] void Fail(const std::string& name, const char* what, DWORD error) {
    throw SharedMemoryError("Could not " + std::string(what) + " shared memory " + name + " (error " +
                            std::to_string(error) + ")");
}

} // namespace

NamedSharedMemory::NamedSharedMemory(const std::string& name, uint32_t size, bool map) {
    mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name.c_str());
    const DWORD error = GetLastError();
    if (mapping == nullptr) {
        Fail(name, "create", error);
    }
    if (error == ERROR_ALREADY_EXISTS) {
        // Someone else's object: let go of it untouched.
        CloseHandle(mapping);
        throw SharedMemoryError("Shared memory " + name + " exists already");
    }
    if (map) {
        view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
        if (view == nullptr) {
            const DWORD mapError = GetLastError();
            CloseHandle(mapping);
            Fail(name, "map", mapError);
        }
    }
}

NamedSharedMemory::~NamedSharedMemory() {
    if (view != nullptr) {
        UnmapViewOfFile(view);
    }
    CloseHandle(mapping);
}

} // namespace Kest
