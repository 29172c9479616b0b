// A named shared-memory object that this process creates exclusively and removes when it lets go: a client's
// frame record and distortion record.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include <windows.h>

namespace Kest {

class SharedMemoryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NamedSharedMemory {
public:
    // Creates `name` with `size` zero bytes, read-write, and maps it when `map` is set. Throws
    // SharedMemoryError when the name exists already (which is left as it is) or cannot be created.
    NamedSharedMemory(const std::string& name, uint32_t size, bool map);
    ~NamedSharedMemory();

    NamedSharedMemory(const NamedSharedMemory&) = delete;
    NamedSharedMemory& operator=(const NamedSharedMemory&) = delete;

    // The mapped bytes; null when not mapped.
    void* Data() const { return view; }

private:
    HANDLE mapping = nullptr;
    void* view = nullptr;
};

} // namespace Kest
