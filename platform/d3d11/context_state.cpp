// The context's bound state: the Set calls keep references, the Get calls answer from them.
#include "context.h"

#include <algorithm>

namespace kest::d3d11 {
namespace {

// Hands out the held object as its public interface with one added reference, which the Get caller
// then owns and must release. An empty slot yields null and adds nothing. The return relies on
// Impl converting implicitly to Interface.
template <class Interface, class Impl>
Interface* Publish(const PrivateRef<Impl>& ref) {
    Impl* object = ref.get();
    if (object == nullptr) {
        return nullptr;
    }
    object->AddRef();
    return object;
}

// Viewports and scissor rectangles are bound and read back alike. A list longer than the pipeline holds, or a
// missing one, is ignored.
template <class T>
void SetRasterizerList(UINT count, const T* items, T* bound, UINT& boundCount) {
    // A rejected call leaves the bound list and its count exactly as they were. A count of zero
    // with null items passes this check and empties the list.
    if (count > D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE ||
        (count != 0 && items == nullptr)) {
        return;
    }
    // Entries past count keep their old values, but every read is bounded by boundCount, so they
    // are never returned.
    std::copy(items, items + count, bound);
    boundCount = count;
}

// With null `items` this reports how many are bound; otherwise it fills up to *count and zeroes the rest.
template <class T>
void GetRasterizerList(UINT* count, T* items, const T* bound, UINT boundCount) {
    // With no count there is nothing to report or to bound the copy by.
    if (count == nullptr) {
        return;
    }
    // Size query: the caller learns how many entries to allocate before asking again.
    if (items == nullptr) {
        *count = boundCount;
        return;
    }
    // Example: 3 bound and *count 5 gives items[0..2] copied, items[3..4] zeroed and *count 3.
    // With *count 2, two are copied and *count stays 2.
    for (UINT i = 0; i < *count; ++i) {
        items[i] = i < boundCount ? bound[i] : T{};
    }
    *count = std::min(*count, boundCount);
}

// A Get call's object output, which the caller may leave null; only an output given takes a reference.
template <class Interface, class Impl>
void PublishTo(Interface** out, const PrivateRef<Impl>& ref) {
    // A null output is skipped entirely, so no reference is taken that nobody would release.
    if (out != nullptr) {
        *out = Publish<Interface>(ref);
    }
}

} // namespace

// Slots at or past the API slot count are dropped without error, while earlier slots in the same
// call still bind. With N slots, start N-1 and count 3 binds slot N-1 only. A null array unbinds
// the whole range. The cast assumes every buffer passed in is this layer's Buffer.
void Context::SetConstantBuffers(StageBindings& stage, UINT start, UINT count, ID3D11Buffer* const* buffers) {
    for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT; ++i) {
        ID3D11Buffer* buffer = buffers != nullptr ? buffers[i] : nullptr;
        stage.constantBuffers[start + i].Reset(static_cast<Buffer*>(buffer));
    }
}

// Same rules as SetConstantBuffers, for shader resource views.
void Context::SetViews(StageBindings& stage, UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT; ++i) {
        ID3D11ShaderResourceView* view = views != nullptr ? views[i] : nullptr;
        stage.views[start + i].Reset(static_cast<ShaderResourceView*>(view));
    }
}

// Same rules as SetConstantBuffers, for samplers.
void Context::SetSamplers(StageBindings& stage, UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    for (UINT i = 0; i < count && start + i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT; ++i) {
        ID3D11SamplerState* sampler = samplers != nullptr ? samplers[i] : nullptr;
        stage.samplers[start + i].Reset(static_cast<SamplerState*>(sampler));
    }
}

// Unlike the Set helpers, slots past the limit are still written, as null, so all count entries of
// the caller's array end up defined. Each non-null entry carries a reference the caller must
// release. A null array writes nothing.
void Context::GetConstantBuffers(StageBindings& stage, UINT start, UINT count, ID3D11Buffer** buffers) {
    for (UINT i = 0; buffers != nullptr && i < count; ++i) {
        buffers[i] = start + i < D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT
                         ? Publish<ID3D11Buffer>(stage.constantBuffers[start + i])
                         : nullptr;
    }
}

// Same rules as GetConstantBuffers, for shader resource views.
void Context::GetViews(StageBindings& stage, UINT start, UINT count, ID3D11ShaderResourceView** views) {
    for (UINT i = 0; views != nullptr && i < count; ++i) {
        views[i] = start + i < D3D11_COMMONSHADER_INPUT_RESOURCE_SLOT_COUNT
                       ? Publish<ID3D11ShaderResourceView>(stage.views[start + i])
                       : nullptr;
    }
}

// Same rules as GetConstantBuffers, for samplers.
void Context::GetSamplers(StageBindings& stage, UINT start, UINT count, ID3D11SamplerState** samplers) {
    for (UINT i = 0; samplers != nullptr && i < count; ++i) {
        samplers[i] = start + i < D3D11_COMMONSHADER_SAMPLER_SLOT_COUNT
                          ? Publish<ID3D11SamplerState>(stage.samplers[start + i])
                          : nullptr;
    }
}

// Each vertex and pixel stage entry point forwards to the shared helper with that stage's
// bindings, vs_ or ps_. Only these two stages keep bindings in this file.
void Context::VSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    SetConstantBuffers(vs_, start, count, buffers);
}
void Context::PSSetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    SetConstantBuffers(ps_, start, count, buffers);
}
void Context::VSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    SetViews(vs_, start, count, views);
}
void Context::PSSetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views) {
    SetViews(ps_, start, count, views);
}
void Context::VSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    SetSamplers(vs_, start, count, samplers);
}
void Context::PSSetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    SetSamplers(ps_, start, count, samplers);
}
// The Get forwarders mirror the Set ones and read from the same vs_ and ps_ bindings.
void Context::VSGetConstantBuffers(UINT start, UINT count, ID3D11Buffer** buffers) {
    GetConstantBuffers(vs_, start, count, buffers);
}
void Context::PSGetConstantBuffers(UINT start, UINT count, ID3D11Buffer** buffers) {
    GetConstantBuffers(ps_, start, count, buffers);
}
void Context::VSGetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView** views) {
    GetViews(vs_, start, count, views);
}
void Context::PSGetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView** views) {
    GetViews(ps_, start, count, views);
}
void Context::VSGetSamplers(UINT start, UINT count, ID3D11SamplerState** samplers) {
    GetSamplers(vs_, start, count, samplers);
}
void Context::PSGetSamplers(UINT start, UINT count, ID3D11SamplerState** samplers) {
    GetSamplers(ps_, start, count, samplers);
}

// Class instances are ignored; only the shader itself is held.
void Context::VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) {
    vertexShader_.Reset(static_cast<VertexShader*>(shader));
}
void Context::PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) {
    pixelShader_.Reset(static_cast<PixelShader*>(shader));
}
// Reports zero class instances, since none are ever kept.
void Context::VSGetShader(ID3D11VertexShader** shader, ID3D11ClassInstance**, UINT* numInstances) {
    PublishTo(shader, vertexShader_);
    platform::CopyOut(numInstances, UINT{0});
}
void Context::PSGetShader(ID3D11PixelShader** shader, ID3D11ClassInstance**, UINT* numInstances) {
    PublishTo(shader, pixelShader_);
    platform::CopyOut(numInstances, UINT{0});
}

// Replaces the held layout; a null layout unbinds it.
void Context::IASetInputLayout(ID3D11InputLayout* layout) {
    inputLayout_.Reset(static_cast<InputLayout*>(layout));
}
void Context::IAGetInputLayout(ID3D11InputLayout** layout) {
    PublishTo(layout, inputLayout_);
}

// Each slot keeps its stride and offset beside its buffer. A null strides or offsets array stores
// 0 for the range, and a null buffers array unbinds it. Slots past the limit are dropped, as in
// SetConstantBuffers.
void Context::IASetVertexBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                                 const UINT* offsets) {
    for (UINT i = 0; i < count && start + i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++i) {
        vertexBuffers_[start + i].Reset(buffers != nullptr ? static_cast<Buffer*>(buffers[i]) : nullptr);
        strides_[start + i] = strides != nullptr ? strides[i] : 0;
        offsets_[start + i] = offsets != nullptr ? offsets[i] : 0;
    }
}

// Each of the three outputs may be null independently. A slot past the limit reads back as a null
// buffer with stride 0 and offset 0, so every requested entry is written.
void Context::IAGetVertexBuffers(UINT start, UINT count, ID3D11Buffer** buffers, UINT* strides,
                                 UINT* offsets) {
    for (UINT i = 0; i < count; ++i) {
        const bool valid = start + i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT;
        if (buffers != nullptr) {
            buffers[i] = valid ? Publish<ID3D11Buffer>(vertexBuffers_[start + i]) : nullptr;
        }
        if (strides != nullptr) {
            strides[i] = valid ? strides_[start + i] : 0;
        }
        if (offsets != nullptr) {
            offsets[i] = valid ? offsets_[start + i] : 0;
        }
    }
}

// The format and offset are stored even when the buffer is null, and IAGetIndexBuffer returns them
// as given.
void Context::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
    indexBuffer_.Reset(static_cast<Buffer*>(buffer));
    indexFormat_ = format;
    indexOffset_ = offset;
}

void Context::IAGetIndexBuffer(ID3D11Buffer** buffer, DXGI_FORMAT* format, UINT* offset) {
    PublishTo(buffer, indexBuffer_);
    platform::CopyOut(format, indexFormat_);
    platform::CopyOut(offset, indexOffset_);
}

void Context::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
    topology_ = topology;
}
void Context::IAGetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY* topology) {
    platform::CopyOut(topology, topology_);
}

// Any open pass is ended before the attachments change, so it does not carry on against the
// targets it began with.
void Context::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                 ID3D11DepthStencilView* depthStencilView) {
    EndRendering();
    // Every target slot is reset, not just the first count. Binding 2 targets after 4 leaves slots
    // 2 and up unbound, unlike the shader-stage Sets, which touch only the given range.
    for (UINT i = 0; i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT; ++i) {
        ID3D11RenderTargetView* view = views != nullptr && i < count ? views[i] : nullptr;
        renderTargets_[i].Reset(static_cast<RenderTargetView*>(view));
    }
    depthStencil_.Reset(static_cast<DepthStencilView*>(depthStencilView));
}

// Only the first count entries are written. Indices past the simultaneous target count come back
// null.
void Context::OMGetRenderTargets(UINT count, ID3D11RenderTargetView** views,
                                 ID3D11DepthStencilView** depthStencilView) {
    for (UINT i = 0; views != nullptr && i < count; ++i) {
        views[i] = i < D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT
                       ? Publish<ID3D11RenderTargetView>(renderTargets_[i])
                       : nullptr;
    }
    PublishTo(depthStencilView, depthStencil_);
}

void Context::OMSetBlendState(ID3D11BlendState* state, const FLOAT blendFactor[4], UINT sampleMask) {
    blendState_.Reset(static_cast<BlendState*>(state));
    for (int i = 0; i < 4; ++i) {
        // A null blend factor stores 1,1,1,1, the same value ClearState restores.
        blendFactor_[i] = blendFactor != nullptr ? blendFactor[i] : 1.0f;
    }
    sampleMask_ = sampleMask;
}

void Context::OMGetBlendState(ID3D11BlendState** state, FLOAT blendFactor[4], UINT* sampleMask) {
    PublishTo(state, blendState_);
    // The four factors are copied only when the caller supplies an array.
    if (blendFactor != nullptr) {
        std::copy(blendFactor_, blendFactor_ + 4, blendFactor);
    }
    platform::CopyOut(sampleMask, sampleMask_);
}

void Context::OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) {
    // The stencil reference is stored alongside the state even when the state is null.
    depthStencilState_.Reset(static_cast<DepthStencilState*>(state));
    stencilRef_ = stencilRef;
}

void Context::OMGetDepthStencilState(ID3D11DepthStencilState** state, UINT* stencilRef) {
    PublishTo(state, depthStencilState_);
    platform::CopyOut(stencilRef, stencilRef_);
}

void Context::RSSetState(ID3D11RasterizerState* state) {
    rasterizerState_.Reset(static_cast<RasterizerState*>(state));
}

void Context::RSGetState(ID3D11RasterizerState** state) {
    PublishTo(state, rasterizerState_);
}

void Context::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
    // Viewports and scissors share one pair of list helpers, which differ only in their element
    // type.
    SetRasterizerList(count, viewports, viewports_, viewportCount_);
}

void Context::RSGetViewports(UINT* count, D3D11_VIEWPORT* viewports) {
    GetRasterizerList(count, viewports, viewports_, viewportCount_);
}

void Context::RSSetScissorRects(UINT count, const D3D11_RECT* rects) {
    SetRasterizerList(count, rects, scissors_, scissorCount_);
}

void Context::RSGetScissorRects(UINT* count, D3D11_RECT* rects) {
    GetRasterizerList(count, rects, scissors_, scissorCount_);
}

// Returns every binding in this file to its empty value. Any open pass is ended first, for the
// same reason as in OMSetRenderTargets.
void Context::ClearState() {
    EndRendering();
    // Each stage's slots are replaced by a default-constructed set of bindings.
    vs_ = StageBindings{};
    ps_ = StageBindings{};
    vertexShader_.Reset(nullptr);
    pixelShader_.Reset(nullptr);
    inputLayout_.Reset(nullptr);
    for (UINT i = 0; i < D3D11_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++i) {
        vertexBuffers_[i].Reset(nullptr);
        strides_[i] = 0;
        offsets_[i] = 0;
    }
    indexBuffer_.Reset(nullptr);
    indexFormat_ = DXGI_FORMAT_UNKNOWN;
    indexOffset_ = 0;
    topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    for (auto& target : renderTargets_) {
        target.Reset(nullptr);
    }
    depthStencil_.Reset(nullptr);
    blendState_.Reset(nullptr);
    // These defaults match the values OMSetBlendState stores for a null blend factor.
    std::fill(blendFactor_, blendFactor_ + 4, 1.0f);
    // An all-ones mask enables every sample.
    sampleMask_ = 0xffffffff;
    depthStencilState_.Reset(nullptr);
    stencilRef_ = 0;
    rasterizerState_.Reset(nullptr);
    // Zeroing the counts is enough: old viewports and rects stay in the arrays, but no read
    // reaches past the counts.
    viewportCount_ = 0;
    scissorCount_ = 0;
}

} // namespace kest::d3d11
