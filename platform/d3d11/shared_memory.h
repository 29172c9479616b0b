// The POSIX shared memory behind a named, shared texture: a header with the texture's description and its
// keyed mutex, then the pixels of its one subresource. The creator makes it with mode 0600, writes the header
// and names it exclusively only then, and unlinks the name when it lets go (kest_platform/shared_objects.h);
// openers map the same memory.
//
// Every process that maps the memory can write all of it, so nothing in it is trusted after the fact: the
// description is the creator's own, or what an opener checked once against the mapping's size and kept
// (Layout()); the keyed mutex is plain words changed by compare-and-swap (shared_keyed_mutex.h); and the
// mapping is guarded against the object being cut short under it (Broken()).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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
    // The keyed mutex: the holder's process id (0: free) and the key the next acquisition must name, which
    // only the holder writes; releases counts the releases and is the word that waiters sleep on.
    uint32_t holder;
    uint32_t releases;
    uint64_t key;
    uint64_t contentSerial; // advanced each time a device publishes the pixels
    uint32_t reserved;
};

// The description as this process knows it: set at creation, or checked once at opening.
struct SharedTextureLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    uint32_t bindFlags = 0;
    uint32_t miscFlags = 0;
    uint32_t rowPitch = 0;
    uint64_t pixelBytes = 0;
};

class SharedMemory {
public:
    // Makes the memory for `/<name>` with its header written, its pixels `pixelBytes` bytes of rows
    // `rowPitch` apart (a device's linear layout, which may pad rows and the end); no process can open it
    // until Name(). Null when it cannot be made.
    static std::shared_ptr<SharedMemory> Create(const std::string& name, const D3D11_TEXTURE2D_DESC& desc,
                                                uint32_t rowPitch, uint64_t pixelBytes);
    // Opens an existing name; null when it does not exist or does not hold a well-formed texture.
    static std::shared_ptr<SharedMemory> Open(const std::string& name);
    ~SharedMemory();

    const SharedTextureLayout& Layout() const { return layout_; }
    // The shared words (keyed mutex, serials); only ever accessed atomically.
    SharedTextureHeader& Header() { return *header_; }
    // Layout().pixelBytes bytes, all inside the mapping; page-aligned, so devices can import them.
    uint8_t* Pixels() { return reinterpret_cast<uint8_t*>(header_) + kPixelOffset; }
    // True once the object was cut short under the mapping, which from then on holds zeros of its own.
    bool Broken() const;
    // Gives the created memory its name, exclusively: what the header holds by then is what every opener
    // finds. False, with `alreadyExists` set when the name is taken, when it cannot.
    bool Name(bool& alreadyExists);
    // Removes the name (creator only, once, and only while it still names this object); every mapping stays,
    // this one's too. Takes no descriptor. Any thread, while others use the memory.
    void Unlink();

    // Whether `other` maps the same object as this mapping (another mapping of it in this process, such as a
    // texture opened by the name of one this process made). Fixed once mapped, so any thread may ask.
    bool SameObject(const SharedMemory& other) const {
        return object_.inode != 0 && object_.device == other.object_.device &&
               object_.inode == other.object_.inode;
    }

    static constexpr size_t kPixelOffset = 4096;

private:
    SharedMemory() = default;
    bool Map(int fd, size_t size);

    std::string name_;
    SharedTextureLayout layout_;
    SharedTextureHeader* header_ = nullptr;
    size_t size_ = 0;
    int fd_ = -1; // the creator's, to tell its object from whatever holds the name later
    struct {
        uint64_t device = 0;
        uint64_t inode = 0;
    } object_; // the file system's identity of the object mapped; inode 0 while unknown
    std::mutex nameMutex_;
    bool named_ = false;
};

// The POSIX name for a UTF-16 name: "/" and its UTF-8 form; empty when it cannot be one.
std::string SharedMemoryName(LPCWSTR name);

} // namespace kest::d3d11
