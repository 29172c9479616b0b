#include "shared_surface.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "context.h"
#include "device.h"
#include "failure_injection.h"
#include "kest_platform/handle.h"
#include "resources.h"
#include "shared_keyed_mutex.h"
#include "shared_memory.h"

namespace kest::d3d11 {
namespace {

// The handle CreateSharedHandle gives: the name stays openable until it is closed.
class SharedNameHandle : public platform::HandleObject {
public:
    explicit SharedNameHandle(std::shared_ptr<SharedMemory> memory) : memory_(std::move(memory)) {}
    ~SharedNameHandle() override { memory_->Unlink(); }
    bool Close() override {
        memory_->Unlink();
        return true;
    }

private:
    std::shared_ptr<SharedMemory> memory_;
};

} // namespace

SharedSurface::~SharedSurface() {
    if (memory_ != nullptr) {
        texture_.OwnerDevice()->UnregisterShared(&texture_);
        memory_->Unlink();
    }
}

HRESULT SharedSurface::CreateNamed(LPCWSTR name, HANDLE* handle) {
    std::lock_guard lock(nameMutex_);
    if (memory_ != nullptr) {
        return DXGI_ERROR_INVALID_CALL; // a texture is shared under one name
    }
    const std::string posixName = SharedMemoryName(name);
    if (posixName.empty()) {
        return E_INVALIDARG;
    }
    // The memory is laid out as this device lays out an image over it, when it can. Only a texture that has
    // no image yet (nothing viewed it or used it) gets its image there, at its first need; one that has an
    // image keeps it, and its pixels cross by copies.
    uint32_t rowPitch = texture_.RowPitch(0);
    VkDeviceSize pixelBytes = VkDeviceSize(rowPitch) * texture_.Desc().Height;
    const bool inPlace = !texture_.HasImage() && texture_.HostImageLayout(rowPitch, pixelBytes);
    auto memory = SharedMemory::Create(posixName, texture_.Desc(), rowPitch, pixelBytes);
    if (memory == nullptr) {
        return E_OUTOFMEMORY;
    }
    // The memory has no name yet: plain stores are enough, the keyed mutex is this texture's until it's
    // handed out.
    SharedTextureHeader& header = memory->Header();
    header.holder = localOwned_ ? static_cast<uint32_t>(getpid()) : 0;
    header.key = localKey_;
    bool exists = false;
    if (!memory->Name(exists)) {
        return exists ? DXGI_ERROR_NAME_ALREADY_EXISTS : E_OUTOFMEMORY;
    }
    // Where the image will be is decided against the thread that may be making it. A texture without an
    // image holds zeros, as the new memory does: nothing to publish. One with an image publishes what it
    // holds (its initial data too) at the next Flush.
    const Texture::NamedImage image = texture_.ImageForName(
        inPlace ? memory->Pixels() : nullptr, memory->Layout().rowPitch, memory->Layout().pixelBytes, memory);
    inPlace_ = image.inPlace;
    memory_ = memory;
    contentSerial_ = 0;
    writesAtSync_ = image.hadImage ? writes_.load() - 1 : 0;
    named_.store(true, std::memory_order_release);
    texture_.OwnerDevice()->RegisterShared(&texture_);
    *handle = platform::RegisterHandle(std::make_shared<SharedNameHandle>(std::move(memory)));
    return S_OK;
}

std::shared_ptr<SharedMemory> SharedSurface::OpenNamed(LPCWSTR name, D3D11_TEXTURE2D_DESC& desc,
                                                       uint64_t& serial) {
    const std::string posixName = SharedMemoryName(name);
    if (posixName.empty()) {
        return nullptr;
    }
    auto memory = SharedMemory::Open(posixName);
    if (memory == nullptr) {
        return nullptr;
    }
    const SharedTextureLayout& layout = memory->Layout();
    desc = {};
    desc.Width = layout.width;
    desc.Height = layout.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = layout.format;
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = layout.bindFlags;
    desc.MiscFlags =
        layout.miscFlags & (D3D11_RESOURCE_MISC_SHARED_NTHANDLE | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX);
    serial = std::atomic_ref<uint64_t>(memory->Header().contentSerial).load(std::memory_order_acquire);
    return memory;
}

void SharedSurface::AttachOpened(std::shared_ptr<SharedMemory> memory, uint64_t serial) {
    memory_ = std::move(memory);
    inPlace_ = texture_.InHostMemory();
    contentSerial_ = serial;
    writesAtSync_ = writes_;
    named_.store(true, std::memory_order_release);
    // Its writes are published at the device's Flush as the creator's are.
    texture_.OwnerDevice()->RegisterShared(&texture_);
}

HRESULT SharedSurface::Acquire(UINT64 key, DWORD milliseconds) {
    if (holding_) {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (ShouldFail("AcquireSync")) {
        return static_cast<HRESULT>(WAIT_TIMEOUT);
    }
    std::unique_lock local(nameMutex_);
    if (!Named()) {
        // Not shared yet: no one else can hold it.
        if (localOwned_ || localKey_ != key) {
            local.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(milliseconds, 1000)));
            return static_cast<HRESULT>(WAIT_TIMEOUT);
        }
        localOwned_ = true;
        holding_ = true;
        return S_OK;
    }
    local.unlock();
    SharedTextureHeader& header = memory_->Header();
    const KeyedTake take = AcquireSharedKey(*memory_, key, milliseconds);
    if (take == KeyedTake::TimedOut) {
        return static_cast<HRESULT>(WAIT_TIMEOUT);
    }
    if (take == KeyedTake::Lost) {
        return E_FAIL; // the memory behind the name was cut short: nothing of it can be trusted any more
    }
    const uint64_t serial = std::atomic_ref<uint64_t>(header.contentSerial).load(std::memory_order_acquire);
    if (inPlace_) {
        contentSerial_ = serial; // the image is the memory: the releaser's flush put its pixels there
    } else {
        TakeIn(texture_.OwnerDevice()->ImmediateContext(), serial);
    }
    // The pixels are read last: a cut that only they meet still fails the acquisition.
    if (memory_->Broken()) {
        ReturnSharedKey(header);
        return E_FAIL;
    }
    holding_ = true;
    return take == KeyedTake::Abandoned ? static_cast<HRESULT>(WAIT_ABANDONED) : S_OK;
}

HRESULT SharedSurface::Release(UINT64 key) {
    if (!holding_) {
        return DXGI_ERROR_INVALID_CALL;
    }
    std::unique_lock local(nameMutex_);
    if (!Named()) {
        localOwned_ = false;
        localKey_ = key;
        holding_ = false;
        return S_OK;
    }
    local.unlock();
    Context& context = texture_.OwnerDevice()->ImmediateContext();
    if (inPlace_) {
        // What this device recorded reads or writes the memory itself: it must be done before the next
        // holder touches it.
        context.FlushAndWait();
        if (WrittenSinceSync()) {
            AnnounceContents();
        }
    } else if (WrittenSinceSync()) {
        Publish(context);
    }
    ReleaseSharedKey(memory_->Header(), key);
    holding_ = false;
    return S_OK;
}

void SharedSurface::TakeIn(Context& context, uint64_t serial) {
    // Writes of this image that were never published are kept: a pull would lose them for good, and they
    // reach the memory at the next Flush or release.
    if (serial != contentSerial_ && !WrittenSinceSync()) {
        Pull(context, serial);
    }
}

void SharedSurface::Pull(Context& context, uint64_t serial) {
    texture_.OwnerDevice()->CountSharedTransfer();
    pulling_ = true;
    context.UpdateSubresource(static_cast<ID3D11Texture2D*>(&texture_), 0, nullptr, memory_->Pixels(),
                              memory_->Layout().rowPitch, 0);
    pulling_ = false;
    contentSerial_ = serial;
    writesAtSync_ = writes_;
}

void SharedSurface::Publish(Context& context) {
    texture_.OwnerDevice()->CountSharedTransfer();
    std::vector<uint8_t> pixels;
    const SharedTextureLayout& layout = memory_->Layout();
    const size_t packedPitch = texture_.RowPitch(0);
    if (!context.ReadSubresource(&texture_, 0, pixels) || pixels.size() != packedPitch * layout.height) {
        return;
    }
    // The memory's rows may be padded to another device's layout.
    for (uint32_t row = 0; row < layout.height; ++row) {
        std::memcpy(memory_->Pixels() + size_t(row) * layout.rowPitch, pixels.data() + row * packedPitch,
                    packedPitch);
    }
    AnnounceContents();
}

void SharedSurface::AnnounceContents() {
    contentSerial_ =
        std::atomic_ref<uint64_t>(memory_->Header().contentSerial).fetch_add(1, std::memory_order_acq_rel) +
        1;
    writesAtSync_ = writes_;
}

void SharedSurface::Refresh(Context& context) {
    if (!Named() || holding_ || inPlace_ || pulling_) {
        return; // a holder has the newest contents already, and an image over the memory is them
    }
    TakeIn(context,
           std::atomic_ref<uint64_t>(memory_->Header().contentSerial).load(std::memory_order_acquire));
}

void SharedSurface::MarkWritten() {
    writes_ = texture_.OwnerDevice()->ImmediateContext().NextWriteStamp();
}

void SharedSurface::PublishAtFlush(Context& context, const std::vector<SharedSurface*>& surfaces) {
    auto lastOfItsMemory = [&surfaces](const SharedSurface* surface) {
        return std::none_of(surfaces.begin(), surfaces.end(), [surface](const SharedSurface* other) {
            return other->WrittenSinceSync() && other->writes_ > surface->writes_ &&
                   other->memory_->SameObject(*surface->memory_);
        });
    };
    std::vector<SharedSurface*> published;
    for (SharedSurface* surface : surfaces) {
        if (surface->WrittenSinceSync() && lastOfItsMemory(surface)) {
            published.push_back(surface);
        }
    }
    for (SharedSurface* surface : surfaces) {
        if (std::find(published.begin(), published.end(), surface) == published.end()) {
            surface->writesAtSync_ = surface->writes_; // a later write replaced them: takes that in
        } else if (surface->inPlace_) {
            // The Flush that calls this has waited for every batch that writes host memory: the writes are in
            // the memory already.
            surface->AnnounceContents();
        } else {
            surface->Publish(context);
        }
    }
}

} // namespace kest::d3d11
