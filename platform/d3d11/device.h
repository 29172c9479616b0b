// The Direct3D 11 device: creates resources, views, states and shaders, and owns the immediate context.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "d3d11_1.h"
#include "gpu.h"
#include "kest_platform/com_object.h"
#include "shared_objects.h"

namespace kest::d3d11 {

class Context;
class PipelineCache;
class Texture2D;

// One object serves the device, DXGI device and debug interfaces. SelfOwned, a private base,
// supplies the count behind AddRef and Release.
class Device final : public ID3D11Device1,
                     public IDXGIDevice,
                     public ID3D11Debug,
                     private platform::SelfOwned<Device> {
public:
    // The only way to make a device, since the constructor and destructor are private.
    static HRESULT Create(UINT flags, Device** out);

    // IUnknown (shared by every interface of the device)
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    // Every interface's AddRef and Release go to the same count.
    ULONG STDMETHODCALLTYPE AddRef() override { return AddRefSelf(); }
    ULONG STDMETHODCALLTYPE Release() override { return ReleaseSelf(); }

    // ID3D11Device
    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                           ID3D11Buffer** buffer) override;
    HRESULT STDMETHODCALLTYPE CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc,
                                              const D3D11_SUBRESOURCE_DATA* data,
                                              ID3D11Texture1D** texture) override;
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                              const D3D11_SUBRESOURCE_DATA* data,
                                              ID3D11Texture2D** texture) override;
    HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc,
                                              const D3D11_SUBRESOURCE_DATA* data,
                                              ID3D11Texture3D** texture) override;
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* resource,
                                                       const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                       ID3D11ShaderResourceView** view) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* resource,
                                                     const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                     ID3D11RenderTargetView** view) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* resource,
                                                     const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                     ID3D11DepthStencilView** view) override;
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT numElements,
                                                const void* bytecode, SIZE_T length,
                                                ID3D11InputLayout** layout) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* bytecode, SIZE_T length,
                                                 ID3D11ClassLinkage* linkage,
                                                 ID3D11VertexShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* bytecode, SIZE_T length,
                                                ID3D11ClassLinkage* linkage,
                                                ID3D11PixelShader** shader) override;
    HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* desc,
                                               ID3D11BlendState** state) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                                      ID3D11DepthStencilState** state) override;
    HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                                    ID3D11RasterizerState** state) override;
    HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* desc,
                                                 ID3D11SamplerState** state) override;
    HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT format, UINT* support) override;
    D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override;
    UINT STDMETHODCALLTYPE GetCreationFlags() override;
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override;
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** context) override;

    // ID3D11Device1
    HRESULT STDMETHODCALLTYPE OpenSharedResource(HANDLE resource, REFIID riid, void** result) override;
    HRESULT STDMETHODCALLTYPE OpenSharedResource1(HANDLE resource, REFIID riid, void** result) override;
    HRESULT STDMETHODCALLTYPE OpenSharedResourceByName(LPCWSTR name, DWORD access, REFIID riid,
                                                       void** result) override;

    // IDXGIObject / IDXGIDevice
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) override;
    HRESULT STDMETHODCALLTYPE GetAdapter(IDXGIAdapter** adapter) override;

    // ID3D11Debug
    HRESULT STDMETHODCALLTYPE ReportLiveDeviceObjects(D3D11_RLDO_FLAGS flags) override;

    // These dereference without checks, so they are valid only between a successful Create and
    // destruction.
    Gpu& GetGpu() { return *gpu_; }
    Context& ImmediateContext() { return *context_; }
    PipelineCache& Pipelines() { return *pipelines_; }
    // Null only while the device is being destroyed.
    PipelineCache* PipelinesIfAny() { return pipelines_.get(); }
    SharedObjectTable& SharedObjects() { return sharedObjects_; }
    VkSampler DefaultSampler() const { return defaultSampler_; }
    // Called once by the creation entry point right after Create, before the device is returned.
    void SetFeatureLevel(D3D_FEATURE_LEVEL level) { featureLevel_ = level; }
    // Named textures this device created or opened, whose writes go out at Flush.
    void RegisterShared(Texture2D* texture);
    // Called when a registered texture leaves the list; it removes every entry for that texture.
    void UnregisterShared(Texture2D* texture);
    // Publishes what was written into them since they last met their memory; on the context's thread, after
    // the Flush waited for the batches that write host memory.
    void PublishSharedAtFlush();
    // Pixels copied between shared memory and a shared texture's own image (either way), for statistics.
    void CountSharedTransfer() { sharedTransfers_.fetch_add(1, std::memory_order_relaxed); }
    // Relaxed ordering fits a statistic that orders no other memory.
    size_t SharedTransfers() const { return sharedTransfers_.load(std::memory_order_relaxed); }

private:
    friend class platform::SelfOwned<Device>;
    // Private so that devices exist only on the heap through Create.
    Device() = default;
    // Private so that only SelfOwned, a friend, deletes the device on its last release.
    ~Device();

    // Returned by GetCreationFlags. Of these flags, QueryInterface tests only
    // D3D11_CREATE_DEVICE_DEBUG, to decide whether ID3D11Debug is offered.
    UINT flags_ = 0;
    // Overwritten by the creation entry point with the chosen level. Device::Create alone leaves
    // 11_1.
    D3D_FEATURE_LEVEL featureLevel_ = D3D_FEATURE_LEVEL_11_1;
    // Reset explicitly at the end of the destructor's body rather than left to declaration order.
    std::unique_ptr<Gpu> gpu_;
    // Outlives the body of the destructor, where the context's bindings release the last shared objects.
    SharedObjectTable sharedObjects_;
    // Reset in the destructor before gpu_, since it was built on the Gpu.
    std::unique_ptr<PipelineCache> pipelines_;
    // Reset first in the destructor.
    std::unique_ptr<Context> context_;
    // VK_NULL_HANDLE when the sampler could not be made; Create then fails and the destructor
    // skips it.
    VkSampler defaultSampler_ = VK_NULL_HANDLE;
    // Guards sharedTextures_ only.
    std::mutex sharedMutex_;
    // Raw pointers that hold no reference. PublishSharedAtFlush takes a private reference to each
    // before use, and UnregisterShared removes an entry when its texture leaves.
    std::vector<Texture2D*> sharedTextures_;
    // Atomic so that any thread can count without taking a lock.
    std::atomic<size_t> sharedTransfers_{0};
};

} // namespace kest::d3d11
