// What a shared texture adds to a texture: its keyed mutex, the shared memory of its name and the hand-over
// of its pixels through that memory.
//
// Where the device can import host memory, the texture's image is the shared memory itself, in the linear
// layout every process's device gives it: the keyed mutex alone orders the processes' work on it, and a
// release flushes this device's work first, so no pixel moves at the hand-overs. Otherwise (no import, a
// creator that had an image when it was named, a depth texture, or another process laid the memory out
// differently) the texture keeps an image of its own and the contents cross through the memory.
//
// The contents cross by serials. Each publication (a copy of an image into the memory, or the announcement
// that an image over the memory was written) takes the next serial of the memory's header; each texture
// knows the serial its image holds and whether it was written since it last published or took in. A Flush of
// the device publishes every named or opened texture of it written since, a release its own; a texture takes
// in (pulls) the memory only when its serial is newer than the image's and the image has nothing unpublished:
// at an acquisition, and before the context reads it or writes into it. Where both sides wrote since they
// last met, which Direct3D leaves undefined, neither loses its writes to a pull: each keeps its own image,
// the one that publishes last is what the memory holds, and the other takes that in once it has published
// its own.
//
// Thread rule: Acquire, Release, Refresh and PublishAtFlush record into the device's immediate context, so
// the caller holds whatever lock guards that context (the system's ContextLock) around them, as around any
// other use of the context. MarkWritten and Refresh are called by the context itself. CreateNamed may run on
// any thread while the context uses this texture or any other: it moves no image (Texture::ImageForName
// decides, under the texture's lock, where the image will be), and what it sets is handed to the context by
// named_'s release store, which Named(), Memory() and InPlace() load with acquire; the context reads nothing
// of the name before Named() says so. The keyed-mutex state of an unnamed texture is under nameMutex_.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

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
    // Whether the texture's image is the shared memory itself.
    bool InPlace() const { return Named() && inPlace_; }

    // IDXGIKeyedMutex, on the owner device's immediate context. Acquire gives E_FAIL, and takes nothing,
    // once the memory behind the name was cut short by another process.
    HRESULT Acquire(UINT64 key, DWORD milliseconds);
    HRESULT Release(UINT64 key);

    // The immediate context recorded a write into the texture.
    void MarkWritten();
    // Before the context reads the texture or writes into it: takes in newer published contents, unless the
    // image has writes of its own not yet published.
    void Refresh(Context& context);
    // At the device's Flush, over all its named and opened textures: publishes what was written into each
    // since it last published or took in. Textures of one memory on one device are one texture to Direct3D,
    // where the last write through any of them is what all show: of several of them written since, only the
    // one written last is published, and the others take it in.
    static void PublishAtFlush(Context& context, const std::vector<SharedSurface*>& surfaces);

private:
    bool WrittenSinceSync() const { return writes_ != writesAtSync_; }
    // Takes in the memory's contents of `serial` when they are newer than the image's and it may.
    void TakeIn(Context& context, uint64_t serial);
    void Pull(Context& context, uint64_t serial);
    void Publish(Context& context);
    // Tells holders that copy (and this side's serial) that the memory holds newer contents.
    void AnnounceContents();

    Texture2D& texture_;
    std::mutex nameMutex_;           // naming, and the keyed mutex while there is no name
    std::atomic<bool> named_{false}; // memory_ and what naming set are the context's to read
    std::shared_ptr<SharedMemory> memory_;
    bool inPlace_ = false;    // the texture's image is the shared memory
    bool holding_ = false;    // this texture holds the keyed mutex
    bool localOwned_ = false; // keyed-mutex state before the texture has a name
    uint64_t localKey_ = 0;
    uint64_t contentSerial_ = 0; // the published contents this device's image holds
    // The context's stamp of the last write into the texture (0: none yet), read by naming on any thread.
    std::atomic<uint64_t> writes_{0};
    uint64_t writesAtSync_ = 0; // that stamp when the image last published or took in
    bool pulling_ = false;      // the pull's own upload is no use of the texture that should pull again
};

} // namespace kest::d3d11
