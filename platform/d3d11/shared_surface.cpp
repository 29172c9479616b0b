#include "shared_surface.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "context.h"
#include "device.h"
#include "failure_injection.h"
#include "kest_platform/handle.h"
#include "resources.h"
#include "shared_memory.h"

namespace kest::d3d11 {
namespace {

// The handle CreateSharedHandle gives: the name stays openable until it is closed.
class SharedNameHandle : public platform::HandleObject {
public:
    explicit SharedNameHandle(std::shared_ptr<SharedMemory> memory) : memory_(std::move(memory)) {}
    ~SharedNameHandle() override { memory_->Unlink(); }

private:
    std::shared_ptr<SharedMemory> memory_;
};

bool ProcessAlive(int32_t pid) {
    return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH);
}

timespec DeadlineAfter(DWORD milliseconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t nanos = uint64_t(now.tv_nsec) + uint64_t(milliseconds % 1000) * 1000000ull;
    now.tv_sec += static_cast<time_t>(milliseconds / 1000 + nanos / 1000000000ull);
    now.tv_nsec = static_cast<long>(nanos % 1000000000ull);
    return now;
}

} // namespace

SharedSurface::~SharedSurface() {
    if (memory_ != nullptr) {
        if (creator_) {
            texture_.OwnerDevice()->UnregisterShared(&texture_);
        }
        memory_->Unlink();
    }
}

HRESULT SharedSurface::CreateNamed(LPCWSTR name, HANDLE* handle) {
    if (memory_ != nullptr) {
        return DXGI_ERROR_INVALID_CALL; // a texture is shared under one name
    }
    const std::string posixName = SharedMemoryName(name);
    if (posixName.empty()) {
        return E_INVALIDARG;
    }
    bool exists = false;
    auto memory = SharedMemory::Create(posixName, texture_.Desc(), texture_.RowPitch(0), exists);
    if (memory == nullptr) {
        return exists ? DXGI_ERROR_NAME_ALREADY_EXISTS : E_OUTOFMEMORY;
    }
    SharedTextureHeader& header = memory->Header();
    header.owned = localOwned_ ? 1 : 0;
    header.ownerPid = localOwned_ ? getpid() : 0;
    header.key = localKey_;
    memory_ = memory;
    creator_ = true;
    contentSerial_ = 0;
    writesAtSync_ = writes_ > 0 ? writes_ - 1 : writes_; // what was written before goes out at the next Flush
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
    const SharedTextureHeader& header = memory->Header();
    desc = {};
    desc.Width = header.width;
    desc.Height = header.height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = static_cast<DXGI_FORMAT>(header.format);
    desc.SampleDesc = {1, 0};
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = header.bindFlags;
    desc.MiscFlags =
        header.miscFlags & (D3D11_RESOURCE_MISC_SHARED_NTHANDLE | D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX);
    const FormatInfo& format = GetFormatInfo(desc.Format);
    if (format.vkFormat == VK_FORMAT_UNDEFINED || format.compressed ||
        RowPitchOf(format, desc.Width) != header.rowPitch) {
        return nullptr;
    }
    memory->Lock();
    serial = header.contentSerial;
    memory->Unlock();
    return memory;
}

void SharedSurface::AttachOpened(std::shared_ptr<SharedMemory> memory, uint64_t serial) {
    memory_ = std::move(memory);
    contentSerial_ = serial;
    writesAtSync_ = writes_;
}

HRESULT SharedSurface::Acquire(UINT64 key, DWORD milliseconds) {
    if (holding_) {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (ShouldFail("AcquireSync")) {
        return static_cast<HRESULT>(WAIT_TIMEOUT);
    }
    if (memory_ == nullptr) {
        // Not shared yet: no one else can hold it.
        if (localOwned_ || localKey_ != key) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(milliseconds, 1000)));
            return static_cast<HRESULT>(WAIT_TIMEOUT);
        }
        localOwned_ = true;
        holding_ = true;
        return S_OK;
    }
    SharedTextureHeader& header = memory_->Header();
    HRESULT result = S_OK;
    const timespec deadline = DeadlineAfter(milliseconds);
    memory_->Lock();
    while (header.owned != 0 || header.key != key) {
        if (header.owned != 0 && !ProcessAlive(header.ownerPid)) {
            // Its holder is gone: the mutex is abandoned, and this caller takes it whatever the key.
            result = static_cast<HRESULT>(WAIT_ABANDONED);
            break;
        }
        const int waited = milliseconds == INFINITE
                               ? pthread_cond_wait(&header.released, &header.mutex)
                               : pthread_cond_timedwait(&header.released, &header.mutex, &deadline);
        if (waited == EOWNERDEAD) {
            pthread_mutex_consistent(&header.mutex);
        } else if (waited == ETIMEDOUT) {
            memory_->Unlock();
            return static_cast<HRESULT>(WAIT_TIMEOUT);
        }
    }
    header.owned = 1;
    header.ownerPid = getpid();
    header.everAcquired = 1;
    const uint64_t serial = header.contentSerial;
    memory_->Unlock();
    holding_ = true;
    if (serial != contentSerial_) {
        Pull(texture_.OwnerDevice()->ImmediateContext(), serial);
    }
    return result;
}

HRESULT SharedSurface::Release(UINT64 key) {
    if (!holding_) {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (memory_ == nullptr) {
        localOwned_ = false;
        localKey_ = key;
        holding_ = false;
        return S_OK;
    }
    if (writes_ != writesAtSync_) {
        Publish(texture_.OwnerDevice()->ImmediateContext());
    }
    SharedTextureHeader& header = memory_->Header();
    memory_->Lock();
    header.owned = 0;
    header.ownerPid = 0;
    header.key = key;
    pthread_cond_broadcast(&header.released);
    memory_->Unlock();
    holding_ = false;
    return S_OK;
}

void SharedSurface::Pull(Context& context, uint64_t serial) {
    context.UpdateSubresource(static_cast<ID3D11Texture2D*>(&texture_), 0, nullptr, memory_->Pixels(),
                              memory_->Header().rowPitch, 0);
    contentSerial_ = serial;
    writesAtSync_ = writes_;
}

void SharedSurface::Publish(Context& context) {
    std::vector<uint8_t> pixels;
    if (!context.ReadSubresource(&texture_, 0, pixels) || pixels.size() != memory_->Header().pixelBytes) {
        return;
    }
    std::memcpy(memory_->Pixels(), pixels.data(), pixels.size());
    memory_->Lock();
    contentSerial_ = ++memory_->Header().contentSerial;
    memory_->Unlock();
    writesAtSync_ = writes_;
}

void SharedSurface::Refresh(Context& context) {
    if (memory_ == nullptr || holding_) {
        return; // a holder already has the newest contents
    }
    memory_->Lock();
    const uint64_t serial = memory_->Header().contentSerial;
    memory_->Unlock();
    if (serial != contentSerial_) {
        Pull(context, serial);
    }
}

void SharedSurface::PublishIfNeverAcquired(Context& context) {
    if (memory_ == nullptr || writes_ == writesAtSync_) {
        return;
    }
    memory_->Lock();
    const bool acquired = memory_->Header().everAcquired != 0;
    memory_->Unlock();
    if (!acquired) {
        Publish(context);
    }
}

} // namespace kest::d3d11
