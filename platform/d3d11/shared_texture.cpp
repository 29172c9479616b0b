// The DXGI side of textures: shared handles by name and the keyed mutex.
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

HRESULT Texture2D::GetParent(REFIID, void** parent) {
    if (parent != nullptr) {
        *parent = nullptr;
    }
    return E_NOINTERFACE;
}

HRESULT Texture2D::GetDevice(REFIID riid, void** device) {
    return OwnerDevice()->QueryInterface(riid, device);
}

HRESULT Texture2D::GetUsage(DXGI_USAGE* usage) {
    if (usage == nullptr) {
        return E_INVALIDARG;
    }
    *usage = 0;
    if ((desc_.BindFlags & D3D11_BIND_SHADER_RESOURCE) != 0) {
        *usage |= DXGI_USAGE_SHADER_INPUT;
    }
    if ((desc_.BindFlags & D3D11_BIND_RENDER_TARGET) != 0) {
        *usage |= DXGI_USAGE_RENDER_TARGET_OUTPUT;
    }
    return S_OK;
}

HRESULT Texture2D::CreateSharedHandle(const SECURITY_ATTRIBUTES*, DWORD, LPCWSTR name, HANDLE* handle) {
    if (handle == nullptr) {
        return E_INVALIDARG;
    }
    *handle = nullptr;
    if (ShouldFail("CreateSharedHandle")) {
        return E_FAIL;
    }
    if ((desc_.MiscFlags & D3D11_RESOURCE_MISC_SHARED_NTHANDLE) == 0 || desc_.MipLevels != 1 ||
        desc_.ArraySize != 1 || format_->compressed || IsStaging()) {
        return E_INVALIDARG;
    }
    if (shared_ != nullptr) {
        return DXGI_ERROR_INVALID_CALL; // a texture is shared under one name
    }
    const std::string posixName = SharedMemoryName(name);
    if (posixName.empty()) {
        return E_INVALIDARG;
    }
    bool exists = false;
    auto memory = SharedMemory::Create(posixName, desc_, RowPitch(0), exists);
    if (memory == nullptr) {
        return exists ? DXGI_ERROR_NAME_ALREADY_EXISTS : E_OUTOFMEMORY;
    }
    SharedTextureHeader& header = memory->Header();
    header.owned = localOwned_ ? 1 : 0;
    header.ownerPid = localOwned_ ? getpid() : 0;
    header.key = localKey_;
    shared_ = memory;
    creator_ = true;
    contentSerial_ = 0;
    writesAtSync_ = writes_ > 0 ? writes_ - 1 : writes_; // what was written before goes out at the next Flush
    OwnerDevice()->RegisterShared(this);
    *handle = platform::RegisterHandle(std::make_shared<SharedNameHandle>(std::move(memory)));
    return S_OK;
}

HRESULT Texture2D::OpenShared(Device* device, LPCWSTR name, ID3D11Texture2D** out) {
    const std::string posixName = SharedMemoryName(name);
    if (posixName.empty()) {
        return E_INVALIDARG;
    }
    auto memory = SharedMemory::Open(posixName);
    if (memory == nullptr) {
        return E_INVALIDARG;
    }
    SharedTextureHeader& header = memory->Header();
    D3D11_TEXTURE2D_DESC desc{};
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
        return E_INVALIDARG;
    }
    memory->Lock();
    const uint64_t serial = header.contentSerial;
    memory->Unlock();
    const D3D11_SUBRESOURCE_DATA initial{memory->Pixels(), header.rowPitch, 0};
    ID3D11Texture2D* created = nullptr;
    const HRESULT hr = Create(device, desc, &initial, &created);
    if (FAILED(hr)) {
        return E_INVALIDARG;
    }
    auto* texture = static_cast<Texture2D*>(created);
    texture->shared_ = std::move(memory);
    texture->contentSerial_ = serial;
    *out = created;
    return S_OK;
}

HRESULT Texture2D::AcquireSync(UINT64 key, DWORD milliseconds) {
    if (holding_) {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (ShouldFail("AcquireSync")) {
        return static_cast<HRESULT>(WAIT_TIMEOUT);
    }
    if (shared_ == nullptr) {
        // Not shared yet: no one else can hold it.
        if (localOwned_ || localKey_ != key) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<DWORD>(milliseconds, 1000)));
            return static_cast<HRESULT>(WAIT_TIMEOUT);
        }
        localOwned_ = true;
        holding_ = true;
        return S_OK;
    }
    SharedTextureHeader& header = shared_->Header();
    HRESULT result = S_OK;
    const timespec deadline = DeadlineAfter(milliseconds);
    shared_->Lock();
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
            shared_->Unlock();
            return static_cast<HRESULT>(WAIT_TIMEOUT);
        }
    }
    header.owned = 1;
    header.ownerPid = getpid();
    header.everAcquired = 1;
    const uint64_t serial = header.contentSerial;
    shared_->Unlock();
    holding_ = true;
    if (serial != contentSerial_) {
        Pull(OwnerDevice()->ImmediateContext(), serial);
    }
    return result;
}

HRESULT Texture2D::ReleaseSync(UINT64 key) {
    if (!holding_) {
        return DXGI_ERROR_INVALID_CALL;
    }
    if (shared_ == nullptr) {
        localOwned_ = false;
        localKey_ = key;
        holding_ = false;
        return S_OK;
    }
    if (writes_ != writesAtSync_) {
        Publish(OwnerDevice()->ImmediateContext());
    }
    SharedTextureHeader& header = shared_->Header();
    shared_->Lock();
    header.owned = 0;
    header.ownerPid = 0;
    header.key = key;
    pthread_cond_broadcast(&header.released);
    shared_->Unlock();
    holding_ = false;
    return S_OK;
}

void Texture2D::Pull(Context& context, uint64_t serial) {
    context.UpdateSubresource(static_cast<ID3D11Texture2D*>(this), 0, nullptr, shared_->Pixels(),
                              shared_->Header().rowPitch, 0);
    contentSerial_ = serial;
    writesAtSync_ = writes_;
}

void Texture2D::Publish(Context& context) {
    std::vector<uint8_t> pixels;
    if (!context.ReadSubresource(this, 0, pixels) || pixels.size() != shared_->Header().pixelBytes) {
        return;
    }
    std::memcpy(shared_->Pixels(), pixels.data(), pixels.size());
    shared_->Lock();
    contentSerial_ = ++shared_->Header().contentSerial;
    shared_->Unlock();
    writesAtSync_ = writes_;
}

void Texture2D::RefreshFromShared(Context& context) {
    if (shared_ == nullptr || holding_) {
        return; // a holder already has the newest contents
    }
    shared_->Lock();
    const uint64_t serial = shared_->Header().contentSerial;
    shared_->Unlock();
    if (serial != contentSerial_) {
        Pull(context, serial);
    }
}

void Texture2D::PublishIfNeverAcquired(Context& context) {
    if (shared_ == nullptr || writes_ == writesAtSync_) {
        return;
    }
    shared_->Lock();
    const bool acquired = shared_->Header().everAcquired != 0;
    shared_->Unlock();
    if (!acquired) {
        Publish(context);
    }
}

} // namespace kest::d3d11
