// Buffers and two-dimensional textures.
#pragma once

#include <memory>
#include <vector>

#include "d3d11.h"
#include "device_child.h"
#include "dxgi1_2.h"
#include "format_table.h"
#include "gpu.h"
#include "texture.h"

namespace kest::d3d11 {

// A buffer's storage is host-visible and written only by the CPU. Writing to storage that the commands of the
// current batch read gives the buffer new storage (renaming), so that every draw sees the contents it was
// recorded with: this is what WRITE_DISCARD means, and UpdateSubresource works the same way.
class Buffer final : public DeviceChild<ID3D11Buffer> {
public:
    static HRESULT Create(Device* device, const D3D11_BUFFER_DESC& desc, const D3D11_SUBRESOURCE_DATA* data,
                          ID3D11Buffer** out);
    ~Buffer() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<ID3D11Buffer>(
            this, riid, {IID_ID3D11DeviceChild, IID_ID3D11Resource, IID_ID3D11Buffer}, object);
    }
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
        platform::CopyOut(dimension, D3D11_RESOURCE_DIMENSION_BUFFER);
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* desc) override { platform::CopyOut(desc, desc_); }

    const D3D11_BUFFER_DESC& Desc() const { return desc_; }
    // The storage as the next command will read it; marks it in use by the current batch.
    VkBuffer UseForCommands();
    // Storage to write into, renamed when a batch that may still run reads the old one. With `keepContents`
    // the new storage starts as a copy of the old.
    uint8_t* BeginWrite(bool keepContents);
    // The current storage without renaming (WRITE_NO_OVERWRITE, READ).
    uint8_t* CurrentData() { return current_->host.data; }

private:
    struct Storage {
        HostBuffer host;
        uint64_t lastUse = 0;
    };

    Buffer(Device* device, const D3D11_BUFFER_DESC& desc);
    Storage* NewStorage();

    D3D11_BUFFER_DESC desc_;
    Gpu& gpu_;
    std::vector<std::unique_ptr<Storage>> storage_;
    Storage* current_ = nullptr;
    // Within one batch a storage only ever goes from free to in use (what has finished changes only as a
    // batch is submitted), so the search for a free one resumes where the previous search of the same batch
    // ended instead of starting over on every map.
    uint64_t searchSerial_ = 0;
    size_t searchFrom_ = 0;
};

// A two-dimensional texture. One made with the keyed-mutex flag also offers IDXGIKeyedMutex; with the
// NT-handle flag it can be given a name (IDXGIResource1::CreateSharedHandle). Either flag gives it a shared
// surface (shared_surface.h), which keeps the mutex and the shared memory of the name.
class Texture2D final : public ID3D11Texture2D,
                        public IDXGIResource1,
                        public IDXGIKeyedMutex,
                        public Texture {
public:
    static HRESULT Validate(const D3D11_TEXTURE2D_DESC& desc, const D3D11_SUBRESOURCE_DATA* data);
    static HRESULT Create(Device* device, const D3D11_TEXTURE2D_DESC& desc,
                          const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** out);
    ~Texture2D() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    // IUnknown for all three interfaces, and ID3D11DeviceChild.
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefPublic(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleasePublic(); }
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override { GetDeviceImpl(device); }
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
        platform::CopyOut(dimension, D3D11_RESOURCE_DIMENSION_TEXTURE2D);
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override { platform::CopyOut(desc, desc_); }

    // IDXGIObject, IDXGIDeviceSubObject, IDXGIResource, IDXGIResource1
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override;
    HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) override;
    HRESULT STDMETHODCALLTYPE GetSharedHandle(HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE GetUsage(DXGI_USAGE* usage) override;
    HRESULT STDMETHODCALLTYPE CreateSharedHandle(const SECURITY_ATTRIBUTES* attributes, DWORD access,
                                                 LPCWSTR name, HANDLE* handle) override;
    // IDXGIKeyedMutex
    HRESULT STDMETHODCALLTYPE AcquireSync(UINT64 key, DWORD milliseconds) override;
    HRESULT STDMETHODCALLTYPE ReleaseSync(UINT64 key) override;

    // Opens the shared memory of a name as a texture of this device.
    static HRESULT OpenShared(Device* device, LPCWSTR name, ID3D11Texture2D** out);

    const D3D11_TEXTURE2D_DESC& Desc() const { return desc_; }

private:
    Texture2D(Device* device, const D3D11_TEXTURE2D_DESC& desc);
    bool HasKeyedMutex() const { return (desc_.MiscFlags & D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX) != 0; }

    D3D11_TEXTURE2D_DESC desc_;
};

// The implementation behind a resource interface of this layer.
Buffer* AsBuffer(ID3D11Resource* resource);
Texture2D* AsTexture2D(ID3D11Resource* resource);
// Drops the D3D11_RESOURCE_MISC_SHARED handle of a texture that goes, so that it opens nothing any more.
void ForgetLegacySharedHandle(const Texture2D* texture);

} // namespace kest::d3d11
