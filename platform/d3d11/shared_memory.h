// The POSIX shared memory behind a named, shared texture: a header with the texture's description and its
// keyed mutex, then the pixels of its one subresource. The creator makes it exclusively with mode 0600 and
// unlinks the name when it lets go; openers map the same memory.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "d3d11.h"

namespace kest::d3d11 {

struct SharedTextureHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t width;
    uint32_t height;
    uint32_t format; // DXGI_FORMAT
    uint32_t bindFlags;
    uint32_t miscFlags;
    uint32_t rowPitch;
    uint64_t pixelBytes;
    pthread_mutex_t mutex; // process-shared, robust; guards everything below
    pthread_cond_t released;
    uint32_t owned;         // the keyed mutex is held
    int32_t ownerPid;       // by this process
    uint64_t key;           // the key the next acquisition must name
    uint64_t contentSerial; // advanced each time a device publishes the pixels
    uint32_t everAcquired;  // until then the creator publishes its writes at Flush
    uint32_t reserved;
};

class SharedMemory {
public:
    // Creates `/<name>` exclusively; null with `alreadyExists` set when the name is taken.
    static std::shared_ptr<SharedMemory> Create(const std::string& name, const D3D11_TEXTURE2D_DESC& desc,
                                                uint32_t rowPitch, bool& alreadyExists);
    // Opens an existing name; null when it does not exist or does not hold a well-formed texture.
    static std::shared_ptr<SharedMemory> Open(const std::string& name);
    ~SharedMemory();

    SharedTextureHeader& Header() { return *header_; }
    uint8_t* Pixels() { return reinterpret_cast<uint8_t*>(header_) + kPixelOffset; }
    // Removes the name (creator only, once); openers that mapped it keep their mapping.
    void Unlink();
    // Locks the header's mutex, recovering it when its holder died.
    void Lock();
    void Unlock();

    static constexpr size_t kPixelOffset = 4096;

private:
    SharedMemory() = default;
    std::string name_;
    SharedTextureHeader* header_ = nullptr;
    size_t size_ = 0;
    bool creator_ = false;
    std::atomic<bool> unlinked_{false};
};

// The POSIX name for a UTF-16 name: "/" and its UTF-8 form; empty when it cannot be one.
std::string SharedMemoryName(LPCWSTR name);

} // namespace kest::d3d11
