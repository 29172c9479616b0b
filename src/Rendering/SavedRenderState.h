// The pipeline bindings that SaveRenderState captures from the immediate context, each interface with the
// one reference that the capture took.
#pragma once

#include <d3d11.h>

namespace Kest {

struct SavedRenderState {
    static constexpr UINT kConstantBufferSlots = D3D11_COMMONSHADER_CONSTANT_BUFFER_API_SLOT_COUNT;
    static constexpr UINT kViewports = D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
    // Room for each stage's class instances; the counts below say how many entries are filled.
    static constexpr UINT kClassInstances = 256;

    ID3D11Buffer* vertexConstantBuffers[kConstantBufferSlots];
    // Only this many entries of viewports hold captured values.
    UINT viewportCount;
    D3D11_VIEWPORT viewports[kViewports];
    // A single render-target view, so only slot 0 is kept.
    ID3D11RenderTargetView* renderTargetView;
    ID3D11DepthStencilView* depthStencilView;
    ID3D11VertexShader* vertexShader;
    ID3D11ClassInstance* vertexClassInstances[kClassInstances];
    UINT vertexClassInstanceCount;
    ID3D11PixelShader* pixelShader;
    ID3D11ClassInstance* pixelClassInstances[kClassInstances];
    UINT pixelClassInstanceCount;
    ID3D11ShaderResourceView* pixelShaderResource;
    ID3D11SamplerState* pixelSampler;
    ID3D11InputLayout* inputLayout;
    // One vertex buffer, with its stride and offset, so only input slot 0 is kept.
    ID3D11Buffer* vertexBuffer;
    UINT vertexStride;
    UINT vertexOffset;
    // The format and offset are needed to bind the index buffer again.
    ID3D11Buffer* indexBuffer;
    DXGI_FORMAT indexFormat;
    UINT indexOffset;
    D3D11_PRIMITIVE_TOPOLOGY topology;
};

} // namespace Kest
