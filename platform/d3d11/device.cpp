/*
 * Implements the device's methods. Create builds a device around a Gpu, and each Create method
 * hands off to the object's own class. CheckFormatSupport answers from Vulkan's format properties.
 * The device also keeps the list of shared textures published at Flush. Each Create method first
 * passes through BeginCreate, and textures are then checked against the device's feature level.
 * Create builds the Gpu, pipeline cache, default sampler and context in that order, as the later
 * ones take the Gpu or the device. The destructor tears them down in the reverse order. Shared
 * textures sit in a mutex-guarded list that PublishSharedAtFlush copies before publishing.
 */
#include "device.h"
#include "kest_platform/dxgi_adapter.h"

#include "context.h"
#include "failure_injection.h"
#include "feature_level_limits.h"
#include "pipeline_cache.h"
#include "resources.h"
#include "shared_surface.h"
#include "shaders.h"
#include "states.h"
#include "textures_1d_3d.h"
#include "views.h"

namespace kest::d3d11 {
namespace {

// How every Create method starts. The output is cleared first, so that a refusal leaves no stale pointer;
// a missing description is refused before a failure injected for the method, and both before the object's
// own checks. S_OK when the object's class may go on to make it.
template <class Out>
HRESULT BeginCreate(const char* method, Out** out, bool descriptionMissing = false) {
    // Cleared on every path, including refusals, so the caller never sees a pointer left from an
    // earlier call.
    if (out != nullptr) {
        *out = nullptr;
    }
    if (descriptionMissing) {
        return E_INVALIDARG;
    }
    // An injected failure for this method name reports E_FAIL.
    return ShouldFail(method) ? E_FAIL : S_OK;
}

} // namespace

HRESULT Device::Create(UINT flags, Device** out) {
    auto gpu = Gpu::Create();
    // No usable GPU: nothing has been allocated yet, and the result is DXGI_ERROR_UNSUPPORTED.
    if (!gpu) {
        return DXGI_ERROR_UNSUPPORTED;
    }
    auto* device = new Device();
    device->flags_ = flags;
    device->gpu_ = std::move(gpu);
    // The pipeline cache and the default sampler are both built on the Gpu, so gpu_ must be set
    // before either.
    device->pipelines_ = std::make_unique<PipelineCache>(*device->gpu_);
    device->defaultSampler_ = CreateVkSampler(*device->gpu_, DefaultSamplerDesc());
    // Made last, after everything it may use through the device; Initialise is what can fail.
    device->context_ = std::make_unique<Context>(device);
    // Release on this path runs the destructor with whatever members exist. That is why the
    // destructor checks defaultSampler_ for VK_NULL_HANDLE before destroying it.
    if (device->defaultSampler_ == VK_NULL_HANDLE || !device->context_->Initialise()) {
        device->Release();
        return E_FAIL;
    }
    *out = device;
    return S_OK;
}

Device::~Device() {
    // The context goes first: its bindings may hold the last references to objects whose Vulkan handles are
    // destroyed with the device.
    context_.reset();
    // Reset before gpu_, because the cache was built on the Gpu.
    pipelines_.reset();
    if (defaultSampler_ != VK_NULL_HANDLE) {
        vkDestroySampler(gpu_->device, defaultSampler_, nullptr);
    }
    // The Gpu goes last, after every object made with it.
    gpu_.reset();
}

HRESULT Device::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // Every interface shares the one count. Each successful branch ends with a single AddRef
    // below.
    if (riid == IID_IUnknown || riid == IID_ID3D11Device) {
        *object = static_cast<ID3D11Device*>(this);
    } else if (riid == IID_ID3D11Device1) {
        *object = static_cast<ID3D11Device1*>(this);
    } else if (riid == IID_IDXGIDevice || riid == IID_IDXGIObject) {
        *object = static_cast<IDXGIDevice*>(this);
    } else if (riid == IID_ID3D11Debug && (flags_ & D3D11_CREATE_DEVICE_DEBUG) != 0) {
        // Offered only to a device made with the debug flag, as the debug layer is.
        *object = static_cast<ID3D11Debug*>(this);
    } else {
        // `*object` was already set to null above.
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                             ID3D11Buffer** buffer) {
    const HRESULT refused = BeginCreate("CreateBuffer", buffer, desc == nullptr);
    // `*desc` is dereferenced only when BeginCreate did not refuse, and a null desc is always
    // refused.
    return FAILED(refused) ? refused : Buffer::Create(this, *desc, data, buffer);
}

HRESULT Device::CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                ID3D11Texture1D** texture) {
    const HRESULT refused = BeginCreate("CreateTexture1D", texture, desc == nullptr);
    if (FAILED(refused)) {
        return refused;
    }
    // Textures alone are checked against the feature level. A device set to a lower level refuses
    // a texture beyond that level's limits with E_INVALIDARG before Texture1D::Create runs.
    return FitsFeatureLevel(featureLevel_, *desc) ? Texture1D::Create(this, *desc, data, texture)
                                                  : E_INVALIDARG;
}

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                ID3D11Texture2D** texture) {
    const HRESULT refused = BeginCreate("CreateTexture2D", texture, desc == nullptr);
    if (FAILED(refused)) {
        return refused;
    }
    return FitsFeatureLevel(featureLevel_, *desc) ? Texture2D::Create(this, *desc, data, texture)
                                                  : E_INVALIDARG;
}

HRESULT Device::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                ID3D11Texture3D** texture) {
    const HRESULT refused = BeginCreate("CreateTexture3D", texture, desc == nullptr);
    if (FAILED(refused)) {
        return refused;
    }
    return FitsFeatureLevel(featureLevel_, *desc) ? Texture3D::Create(this, *desc, data, texture)
                                                  : E_INVALIDARG;
}

HRESULT Device::CreateShaderResourceView(ID3D11Resource* resource,
                                         const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                         ID3D11ShaderResourceView** view) {
    // Views pass no missing-description flag: a null desc reaches the view's own Create, which
    // decides what it means.
    const HRESULT refused = BeginCreate("CreateShaderResourceView", view);
    return FAILED(refused) ? refused : ShaderResourceView::Create(this, resource, desc, view);
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                       ID3D11RenderTargetView** view) {
    const HRESULT refused = BeginCreate("CreateRenderTargetView", view);
    return FAILED(refused) ? refused : RenderTargetView::Create(this, resource, desc, view);
}

HRESULT Device::CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                       ID3D11DepthStencilView** view) {
    const HRESULT refused = BeginCreate("CreateDepthStencilView", view);
    return FAILED(refused) ? refused : DepthStencilView::Create(this, resource, desc, view);
}

HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT numElements,
                                  const void* bytecode, SIZE_T length, ID3D11InputLayout** layout) {
    const HRESULT refused = BeginCreate("CreateInputLayout", layout);
    return FAILED(refused) ? refused
                           : InputLayout::Create(this, elements, numElements, bytecode, length, layout);
}

// The class linkage is ignored.
HRESULT Device::CreateVertexShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                   ID3D11VertexShader** shader) {
    const HRESULT refused = BeginCreate("CreateVertexShader", shader);
    return FAILED(refused) ? refused : VertexShader::Create(this, bytecode, length, shader);
}

HRESULT Device::CreatePixelShader(const void* bytecode, SIZE_T length, ID3D11ClassLinkage*,
                                  ID3D11PixelShader** shader) {
    const HRESULT refused = BeginCreate("CreatePixelShader", shader);
    return FAILED(refused) ? refused : PixelShader::Create(this, bytecode, length, shader);
}

HRESULT Device::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
    const HRESULT refused = BeginCreate("CreateBlendState", state);
    return FAILED(refused) ? refused : BlendState::Create(this, desc, state);
}

HRESULT Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                        ID3D11DepthStencilState** state) {
    const HRESULT refused = BeginCreate("CreateDepthStencilState", state);
    return FAILED(refused) ? refused : DepthStencilState::Create(this, desc, state);
}

HRESULT Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) {
    const HRESULT refused = BeginCreate("CreateRasterizerState", state);
    return FAILED(refused) ? refused : RasterizerState::Create(this, desc, state);
}

HRESULT Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
    const HRESULT refused = BeginCreate("CreateSamplerState", state);
    return FAILED(refused) ? refused : SamplerState::Create(this, desc, state);
}

HRESULT Device::CheckFormatSupport(DXGI_FORMAT format, UINT* support) {
    // With a null pointer there is nowhere to write, so nothing is written.
    if (support == nullptr) {
        return E_INVALIDARG;
    }
    *support = 0;
    if (ShouldFail("CheckFormatSupport")) {
        return E_FAIL;
    }
    const FormatInfo& info = GetFormatInfo(format);
    // A format with no Vulkan counterpart reports E_FAIL with support left at 0.
    if (info.vkFormat == VK_FORMAT_UNDEFINED) {
        return E_FAIL;
    }
    VkFormatProperties properties;
    // Asked about the format the device actually stores images as, which may differ from the
    // table's vkFormat.
    vkGetPhysicalDeviceFormatProperties(gpu_->physical, gpu_->DeviceFormat(info.vkFormat), &properties);
    const VkFormatFeatureFlags image = properties.optimalTilingFeatures;
    UINT result = 0;
    // Either sampling or being a transfer destination is enough for TEXTURE2D, MIP and
    // CPU_LOCKABLE. Depth formats never get TEXTURECUBE.
    if ((image & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0 ||
        (image & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) != 0) {
        result |=
            D3D11_FORMAT_SUPPORT_TEXTURE2D | D3D11_FORMAT_SUPPORT_MIP | D3D11_FORMAT_SUPPORT_CPU_LOCKABLE;
        if (!info.depth) {
            result |= D3D11_FORMAT_SUPPORT_TEXTURECUBE;
        }
    }
    if ((image & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0) {
        result |= D3D11_FORMAT_SUPPORT_SHADER_LOAD | D3D11_FORMAT_SUPPORT_SHADER_SAMPLE;
    }
    // Typeless formats never get RENDER_TARGET, BLENDABLE or DEPTH_STENCIL, whatever Vulkan allows
    // for the same format.
    if ((image & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT) != 0 && !info.typeless) {
        result |= D3D11_FORMAT_SUPPORT_RENDER_TARGET;
        // MIP_AUTOGEN is reported only for render-target formats that can be both blit source and
        // destination.
        if ((image & VK_FORMAT_FEATURE_BLIT_SRC_BIT) != 0 && (image & VK_FORMAT_FEATURE_BLIT_DST_BIT) != 0) {
            result |= D3D11_FORMAT_SUPPORT_MIP_AUTOGEN;
        }
    }
    if ((image & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT) != 0 && !info.typeless) {
        result |= D3D11_FORMAT_SUPPORT_BLENDABLE;
    }
    if ((image & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) != 0 && !info.typeless) {
        result |= D3D11_FORMAT_SUPPORT_DEPTH_STENCIL;
    }
    // Vertex-buffer support needs both Vulkan's buffer feature and a vertex-format mapping for the
    // DXGI format.
    if ((properties.bufferFeatures & VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT) != 0 &&
        VertexFormatOf(format) != VK_FORMAT_UNDEFINED) {
        result |= D3D11_FORMAT_SUPPORT_IA_VERTEX_BUFFER | D3D11_FORMAT_SUPPORT_BUFFER;
    }
    // Index-buffer support is fixed to these two formats, with no query to Vulkan.
    if (format == DXGI_FORMAT_R16_UINT || format == DXGI_FORMAT_R32_UINT) {
        result |= D3D11_FORMAT_SUPPORT_IA_INDEX_BUFFER | D3D11_FORMAT_SUPPORT_BUFFER;
    }
    // Only these four 8-bit RGBA/BGRA formats report DISPLAY.
    if (format == DXGI_FORMAT_R8G8B8A8_UNORM || format == DXGI_FORMAT_B8G8R8A8_UNORM ||
        format == DXGI_FORMAT_R8G8B8A8_UNORM_SRGB || format == DXGI_FORMAT_B8G8R8A8_UNORM_SRGB) {
        result |= D3D11_FORMAT_SUPPORT_DISPLAY;
    }
    *support = result;
    // A format with no capability at all reports E_FAIL, with `*support` already written as 0.
    return result != 0 ? S_OK : E_FAIL;
}

D3D_FEATURE_LEVEL Device::GetFeatureLevel() {
    return featureLevel_;
}
UINT Device::GetCreationFlags() {
    return flags_;
}
// The device never reports itself removed.
HRESULT Device::GetDeviceRemovedReason() {
    return S_OK;
}

void Device::GetImmediateContext(ID3D11DeviceContext** context) {
    if (context != nullptr) {
        // The reference is taken on the device, not the context, so the context's count is the
        // device's.
        AddRef();
        *context = context_.get();
    }
}

// Shared resources are opened only by name; this path always returns E_NOTIMPL with the result
// cleared.
HRESULT Device::OpenSharedResource1(HANDLE, REFIID, void** result) {
    if (result != nullptr) {
        *result = nullptr;
    }
    return E_NOTIMPL;
}

HRESULT Device::OpenSharedResourceByName(LPCWSTR name, DWORD, REFIID riid, void** result) {
    if (result == nullptr) {
        return E_INVALIDARG;
    }
    *result = nullptr;
    // An injected failure here reports E_INVALIDARG, not E_FAIL.
    if (ShouldFail("OpenSharedResourceByName")) {
        return E_INVALIDARG;
    }
    ID3D11Texture2D* texture = nullptr;
    HRESULT hr = Texture2D::OpenShared(this, name, &texture);
    if (FAILED(hr)) {
        return hr;
    }
    // The reference from OpenShared is dropped after the query. On success the result holds its
    // own reference; on failure the texture loses its last reference here.
    hr = texture->QueryInterface(riid, result);
    texture->Release();
    return hr;
}

void Device::RegisterShared(Texture2D* texture) {
    std::lock_guard lock(sharedMutex_);
    sharedTextures_.push_back(texture);
}

void Device::UnregisterShared(Texture2D* texture) {
    std::lock_guard lock(sharedMutex_);
    // Every entry for the texture is removed, not just the first.
    std::erase(sharedTextures_, texture);
}

void Device::PublishSharedAtFlush() {
    std::vector<Texture2D*> textures;
    std::vector<SharedSurface*> surfaces;
    {
        std::lock_guard lock(sharedMutex_);
        for (Texture2D* texture : sharedTextures_) {
            // Kept alive while publishing outside the lock; one whose last release is destroying it is
            // waiting for this lock to leave the list, and publishes nothing any more.
            if (texture->TryAddRefPrivate()) {
                textures.push_back(texture);
                surfaces.push_back(texture->Surface());
            }
        }
    }
    // The private references are dropped only after publishing. A texture whose other references
    // went away meanwhile may be destroyed in the loop below.
    SharedSurface::PublishAtFlush(*context_, surfaces);
    for (Texture2D* texture : textures) {
        texture->ReleasePrivate();
    }
}

HRESULT Device::GetParent(REFIID, void** parent) {
    if (parent != nullptr) {
        *parent = nullptr;
    }
    // The device gives no parent: the result is always null and E_NOINTERFACE.
    return E_NOINTERFACE;
}

HRESULT Device::GetAdapter(IDXGIAdapter** adapter) {
    // Each call goes to the platform for an adapter; the device keeps none of its own.
    return platform::CreateDxgiAdapter(adapter);
}

HRESULT Device::ReportLiveDeviceObjects(D3D11_RLDO_FLAGS) {
    // Reports nothing and always succeeds.
    return S_OK;
}

} // namespace kest::d3d11
