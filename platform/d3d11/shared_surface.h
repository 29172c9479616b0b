// What a shared texture adds to a texture: its keyed mutex, the shared memory of its name and the hand-over
// of its pixels through that memory.
//
// Where the device can import host memory, the texture's image is the shared memory itself, in the linear
// layout every process's device gives it: the keyed mutex alone orders the processes' work on it, and a
// release flushes this device's work first, so no pixel moves at the hand-overs. Otherwise (no import, or
// another process laid the memory out differently) each device keeps its own image and the contents cross at
// the hand-overs: acquiring takes in what the last releaser published, releasing publishes what this device
// wrote since.
//
// Thread rule: Acquire, Release, Refresh and PublishIfNeverAcquired record into the device's immediate
// context, so the caller holds whatever lock guards that context (the system's ContextLock) around them, as
// around any other use of the context. MarkWritten is called by the context itself. CreateNamed may run on
// any thread while the context uses this texture or any other: it moves no image (Texture::ImageForName
// decides, under the texture's lock, where the image will be), and what it sets is handed to the context
// by named_'s release store, which Named() and Memory() load with acquire; the context reads nothing of the
// name before Named() says so. The keyed-mutex state of an unnamed texture is under nameMutex_.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "d3d11.h"

namespace kest::d3d11 {

class Context;
class SharedMemory;
class Texture2D;

class SharedSurface {
public:
    explicit SharedSurface(Texture2D& texture) : texture_(texture) {}
    ~SharedSurface();
    SharedSurface(const SharedSurface&) = delete;
    SharedSurface& operator=(const SharedSurface&) = delete;

    // Gives the texture a name: creates the shared memory and hands out the handle that keeps the name.
    // Closing the handle, on any thread, removes the name and nothing else: the texture stays shared with
    // those that opened it.
    HRESULT CreateNamed(LPCWSTR name, HANDLE* handle);
    // Opens a name another texture created: the memory, the description of the texture to make for it and the
    // serial of the contents its pixels hold (read before them).
    static std::shared_ptr<SharedMemory> OpenNamed(LPCWSTR name, D3D11_TEXTURE2D_DESC& desc,
                                                   uint64_t& serial);
    // Takes the memory an opened texture was made from; its image holds the contents of `serial`.
    void AttachOpened(std::shared_ptr<SharedMemory> memory, uint64_t serial);
    bool Named() const { return named_.load(std::memory_order_acquire); }
    // The shared memory once the texture is named or opened (set once, kept while the texture lives); null
    // before.
    const SharedMemory* Memory() const { return Named() ? memory_.get() : nullptr; }

    // IDXGIKeyedMutex, on the owner device's immediate context. Acquire gives E_FAIL, and takes nothing,
    // once the memory behind the name was cut short by another process.
    HRESULT Acquire(UINT64 key, DWORD milliseconds);
    HRESULT Release(UINT64 key);

    // The immediate context recorded a write into the texture.
    void MarkWritten() { ++writes_; }
    // Takes in the newest published contents when they differ from this device's (CopyResource from it).
    void Refresh(Context& context);
    // The creator's writes before anyone acquired the texture are published at its Flush.
    void PublishIfNeverAcquired(Context& context);

private:
    void Pull(Context& context, uint64_t serial);
    void Publish(Context& context);
    // Tells holders that copy (and this side's serial) that the memory holds newer contents.
    void AnnounceContents();

    Texture2D& texture_;
    std::mutex nameMutex_;           // naming, and the keyed mutex while there is no name
    std::atomic<bool> named_{false}; // memory_ and what naming set are the context's to read
    std::shared_ptr<SharedMemory> memory_;
    bool creator_ = false;
    bool inPlace_ = false;    // the texture's image is the shared memory
    bool holding_ = false;    // this texture holds the keyed mutex
    bool localOwned_ = false; // keyed-mutex state before the texture has a name
    uint64_t localKey_ = 0;
    uint64_t contentSerial_ = 0;      // the published contents this device's image holds
    std::atomic<uint64_t> writes_{0}; // counted by the context, read by naming
    uint64_t writesAtSync_ = 0;
};

} // namespace kest::d3d11
