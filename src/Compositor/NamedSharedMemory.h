// A named shared-memory object that this process creates exclusively and removes when it lets go: a client's
// frame record and distortion record.
//
// The name lives while a handle to the object is open, not while a view is: CloseName lets the name go at
// once (so that it can be created anew) and keeps the view. On the platform layer the creator's handle alone
// keeps the name (platform/win32/file_mapping.cpp); on Windows a client's open handle keeps it too.
//
// Threads: CloseName may run on any thread while another reads the view; it touches the handle alone.
#pragma once

#include <atomic>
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

    // The mapped bytes; null when not mapped. They stay mapped until destruction.
    void* Data() const { return view; }
    // Closes the handle that keeps the name: the name goes now, the view stays. False when the name could not
    // be let go of now (CloseHandle failed): the handle is kept, and a later call tries again.
    bool CloseName();

private:
    std::atomic<HANDLE> mapping{nullptr};
    void* view = nullptr;
};

} // namespace Kest
