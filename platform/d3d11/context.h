// The immediate context: tracks the bound state (holding references, since the Get calls answer from it) and
// records commands into a batch, submitted at Flush (without waiting for it), Present, Map and readback.
// One class over several files, by job:
//   context.cpp           construction, destruction, IUnknown
//   context_state.cpp     the Set and Get calls, ClearState
//   context_draw.cpp      render passes, draws
//   context_clears.cpp    the clears, kept pending until their subresource is next used
//   context_transfer.cpp  Map, UpdateSubresource, copies, GenerateMips, ReadSubresource
//   context_submit.cpp    CommandsOutsideRendering, Submit, Flush
#pragma once

#include <atomic>
#include <initializer_list>
#include <vector>

#include "d3d11.h"
#include "device_child.h"
#include "gpu.h"
#include "resources.h"
#include "shaders.h"
#include "states.h"
#include "views.h"

namespace kest::d3d11 {

class Device;

class Context final : public ID3D11DeviceContext {
public:
    explicit Context(Device* device);
    ~Context();
    bool Initialise();

    // IUnknown: the context lives and dies with its device.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        return platform::QueryInterfaceAs<ID3D11DeviceContext>(
            this, riid, {IID_ID3D11DeviceChild, IID_ID3D11DeviceContext}, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override;

    void STDMETHODCALLTYPE VSSetConstantBuffers(UINT start, UINT count,
                                                ID3D11Buffer* const* buffers) override;
    void STDMETHODCALLTYPE PSSetShaderResources(UINT start, UINT count,
                                                ID3D11ShaderResourceView* const* views) override;
    void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const* instances,
                                       UINT numInstances) override;
    void STDMETHODCALLTYPE PSSetSamplers(UINT start, UINT count,
                                         ID3D11SamplerState* const* samplers) override;
    void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const* instances,
                                       UINT numInstances) override;
    void STDMETHODCALLTYPE DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override;
    void STDMETHODCALLTYPE Draw(UINT vertexCount, UINT startVertex) override;
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP mapType,
                                  UINT mapFlags, D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT subresource) override;
    void STDMETHODCALLTYPE PSSetConstantBuffers(UINT start, UINT count,
                                                ID3D11Buffer* const* buffers) override;
    void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* layout) override;
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers,
                                              const UINT* strides, const UINT* offsets) override;
    void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override;
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
    void STDMETHODCALLTYPE VSSetShaderResources(UINT start, UINT count,
                                                ID3D11ShaderResourceView* const* views) override;
    void STDMETHODCALLTYPE VSSetSamplers(UINT start, UINT count,
                                         ID3D11SamplerState* const* samplers) override;
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                              ID3D11DepthStencilView* depthStencilView) override;
    void STDMETHODCALLTYPE OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4],
                                           UINT sampleMask) override;
    void STDMETHODCALLTYPE OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override;
    void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* state) override;
    void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
    void STDMETHODCALLTYPE RSSetScissorRects(UINT count, const D3D11_RECT* rects) override;
    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* dst, UINT dstSubresource, UINT dstX,
                                                 UINT dstY, UINT dstZ, ID3D11Resource* src,
                                                 UINT srcSubresource, const D3D11_BOX* srcBox) override;
    void STDMETHODCALLTYPE CopyResource(ID3D11Resource* dst, ID3D11Resource* src) override;
    void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* dst, UINT dstSubresource, const D3D11_BOX* box,
                                             const void* data, UINT rowPitch, UINT depthPitch) override;
    void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT color[4]) override;
    void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                                 UINT8 stencil) override;
    void STDMETHODCALLTYPE GenerateMips(ID3D11ShaderResourceView* view) override;
    void STDMETHODCALLTYPE PSGetShaderResources(UINT start, UINT count,
                                                ID3D11ShaderResourceView** views) override;
    void STDMETHODCALLTYPE PSGetShader(ID3D11PixelShader** shader, ID3D11ClassInstance** instances,
                                       UINT* numInstances) override;
    void STDMETHODCALLTYPE PSGetSamplers(UINT start, UINT count, ID3D11SamplerState** samplers) override;
    void STDMETHODCALLTYPE VSGetShader(ID3D11VertexShader** shader, ID3D11ClassInstance** instances,
                                       UINT* numInstances) override;
    void STDMETHODCALLTYPE PSGetConstantBuffers(UINT start, UINT count, ID3D11Buffer** buffers) override;
    void STDMETHODCALLTYPE IAGetInputLayout(ID3D11InputLayout** layout) override;
    void STDMETHODCALLTYPE IAGetVertexBuffers(UINT start, UINT count, ID3D11Buffer** buffers, UINT* strides,
                                              UINT* offsets) override;
    void STDMETHODCALLTYPE IAGetIndexBuffer(ID3D11Buffer** buffer, DXGI_FORMAT* format,
                                            UINT* offset) override;
    void STDMETHODCALLTYPE VSGetConstantBuffers(UINT start, UINT count, ID3D11Buffer** buffers) override;
    void STDMETHODCALLTYPE IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) override;
    void STDMETHODCALLTYPE VSGetShaderResources(UINT start, UINT count,
                                                ID3D11ShaderResourceView** views) override;
    void STDMETHODCALLTYPE VSGetSamplers(UINT start, UINT count, ID3D11SamplerState** samplers) override;
    void STDMETHODCALLTYPE OMGetRenderTargets(UINT count, ID3D11RenderTargetView** views,
                                              ID3D11DepthStencilView** depthStencilView) override;
    void STDMETHODCALLTYPE OMGetBlendState(ID3D11BlendState** state, FLOAT blendFactor[4],
                                           UINT* sampleMask) override;
    void STDMETHODCALLTYPE OMGetDepthStencilState(ID3D11DepthStencilState** state, UINT* stencilRef) override;
    void STDMETHODCALLTYPE RSGetState(ID3D11RasterizerState** state) override;
    void STDMETHODCALLTYPE RSGetViewports(UINT* count, D3D11_VIEWPORT* viewports) override;
    void STDMETHODCALLTYPE RSGetScissorRects(UINT* count, D3D11_RECT* rects) override;
    void STDMETHODCALLTYPE ClearState() override;
    void STDMETHODCALLTYPE Flush() override;
    D3D11_DEVICE_CONTEXT_TYPE STDMETHODCALLTYPE GetType() override;

    // Layer-internal: a command buffer outside any rendering, ordered after everything recorded before, for
    // a command that reads or writes the `touched` textures (the pending clears of their memory are recorded
    // first).
    VkCommandBuffer CommandsOutsideRendering(std::initializer_list<Texture*> touched);
    // Records the pending clears of `texture` and of any texture over the same shared memory, so that only
    // the caller's references remain on it.
    void RecordPendingClears(const Texture* texture);
    // Submits what was recorded and waits for it and for everything submitted before.
    bool Submit();
    // Flush, then wait for what it submitted: before memory another process reads is handed over.
    void FlushAndWait();
    // Copies one subresource of a texture into `out`, rows packed; waits for the commands before it.
    bool ReadSubresource(Texture* texture, UINT subresource, std::vector<uint8_t>& out);
    // Numbers the writes into shared textures in the order the context records them.
    uint64_t NextWriteStamp() { return ++writeStamp_; }

private:
    struct StageBindings {
        PrivateRef<Buffer> constantBuffers[D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT];
        PrivateRef<ShaderResourceView> views[D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT];
        PrivateRef<SamplerState> samplers[D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT];
    };

    static void SetConstantBuffers(StageBindings& stage, UINT start, UINT count,
                                   ID3D11Buffer* const* buffers);
    static void SetViews(StageBindings& stage, UINT start, UINT count,
                         ID3D11ShaderResourceView* const* views);
    static void SetSamplers(StageBindings& stage, UINT start, UINT count,
                            ID3D11SamplerState* const* samplers);
    static void GetConstantBuffers(StageBindings& stage, UINT start, UINT count, ID3D11Buffer** buffers);
    static void GetViews(StageBindings& stage, UINT start, UINT count, ID3D11ShaderResourceView** views);
    static void GetSamplers(StageBindings& stage, UINT start, UINT count, ID3D11SamplerState** samplers);

    // A clear of whole subresources (one mip, the view's layers, the aspects cleared), held until the next
    // command that uses them; a draw whose pass covers exactly one of them loads it as the pass's clear.
    struct PendingClear {
        PrivateRef<Texture> texture;
        VkImageSubresourceRange range;
        VkClearValue value;
    };
    void AddPendingClear(PendingClear clear);
    void RecordClear(const PendingClear& clear);
    void RecordClearsSampledByDraw();
    // Sets the load operations of one attachment of a pass about to begin over `area`.
    void LoadAttachment(const ViewBase& view, VkExtent2D area, VkRenderingAttachmentInfo& attachment,
                        VkRenderingAttachmentInfo* stencil);
    void SettlePendingClears(bool keepPrivate);
    // Whether a bound target's texture is `texture` or over the same shared memory.
    bool IsMemoryBoundAsTarget(const Texture* texture) const;

    // A command buffer and what it holds on to until it has run. There are two: one records while the other
    // may still run, so a Flush need not wait.
    struct Batch {
        VkCommandBuffer commands = VK_NULL_HANDLE;
        VkFence fence = VK_NULL_HANDLE;
        uint64_t serial = 0; // Gpu::batchSerial when it was recorded
        uint64_t work = 0;   // its number among the device's work while it runs, 0 when it does not
        std::vector<HostBuffer> uploads;
    };
    // Submits the recording batch (when it holds commands) and begins recording into a command buffer no
    // running batch holds; with `wait`, once it and everything before it have run. False when the device
    // failed.
    bool SubmitBatch(bool wait);
    // The batch writes `texture` (see writesHostMemory_).
    void NoteWrite(Texture* texture);
    // Records the first layout (and zeros) of the texture's image, once, before the first command that uses
    // it (Texture::FirstUse), outside any pass; makes a shared texture's image if it has none yet.
    void RecordFirstUse(Texture* texture);
    // The same for every texture the draw about to be recorded binds (targets and sampled views).
    void RecordFirstUsesOfDraw();
    // Waits for a running batch, then frees what it held.
    bool Finish(Batch& batch);
    void BeginRecording(Batch& batch);

    bool PrepareDraw(bool indexed);
    bool BeginRendering();
    void EndRendering();
    void PushDescriptors(const struct Pipeline& pipeline);
    // The view bound where a texture binding of a pipeline reads; null for an empty slot.
    ShaderResourceView* ViewAt(const struct ShaderResourceBinding& binding);
    void RefreshSampledByDraw(const struct Pipeline& pipeline);
    bool IsBoundAsTarget(const Texture* texture) const;
    void CopyTextures(Texture* dst, Texture* src);
    // CopySubresourceRegion where either side is a staging texture, over a region FitRegionCopy gave.
    void CopyRegionWithStaging(Texture* dst, uint32_t dstSubresource, Texture* src, uint32_t srcSubresource,
                               const struct RegionCopy& region);

    Device* device_;
    Gpu& gpu_;
    VkCommandPool pool_ = VK_NULL_HANDLE;
    Batch batches_[2];
    size_t recording_ = 0;                      // the batch commands are recorded into
    VkCommandBuffer commands_ = VK_NULL_HANDLE; // its command buffer
    // The device's flag (Gpu::contextHasCommands): a release on any thread reads it to know whether this
    // batch may still use what goes.
    std::atomic<bool>& hasCommands_;
    bool rendering_ = false;
    std::vector<HostBuffer> uploads_; // staging for UpdateSubresource, held by the batch until it has run
    std::vector<PendingClear> pendingClears_;
    bool writesHostMemory_ = false; // the recording batch writes a texture whose image lives in host memory
    uint64_t writeStamp_ = 0;       // the last NextWriteStamp

    StageBindings vs_;
    StageBindings ps_;
    PrivateRef<VertexShader> vertexShader_;
    PrivateRef<PixelShader> pixelShader_;
    PrivateRef<InputLayout> inputLayout_;
    PrivateRef<Buffer> vertexBuffers_[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT];
    UINT strides_[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    UINT offsets_[D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT] = {};
    PrivateRef<Buffer> indexBuffer_;
    DXGI_FORMAT indexFormat_ = DXGI_FORMAT_UNKNOWN;
    UINT indexOffset_ = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    PrivateRef<RenderTargetView> renderTargets_[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT];
    PrivateRef<DepthStencilView> depthStencil_;
    PrivateRef<BlendState> blendState_;
    FLOAT blendFactor_[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    UINT sampleMask_ = 0xffffffff;
    PrivateRef<DepthStencilState> depthStencilState_;
    UINT stencilRef_ = 0;
    PrivateRef<RasterizerState> rasterizerState_;
    D3D11_VIEWPORT viewports_[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
    UINT viewportCount_ = 0;
    D3D11_RECT scissors_[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
    UINT scissorCount_ = 0;
};

} // namespace kest::d3d11
