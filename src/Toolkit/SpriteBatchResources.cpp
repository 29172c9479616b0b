/*
 * Builds the Direct3D objects that sprite batches share, one set per device and one per device
 * context, and hands them out through two pools keyed by the raw device or context pointer. The
 * device set holds the sprite shaders, an input layout that matches SpriteVertex, and an index
 * buffer covering every sprite of the ring. The context set holds a CPU-writable vertex buffer for
 * the ring and a 64-byte constant buffer. The For functions are the way in, so every batch on one
 * device or context gets the same objects while a set is alive.
 */
#include "SpriteBatchResources.h"

#include <cstdint>
#include <vector>

#include "ComException.h"
#include "SharedResourcePool.h"

namespace Toolkit {
namespace {

#include "Shaders/Compiled/SpriteEffect.h"

SharedResourcePool<ID3D11Device*, SpriteBatchDeviceResources> spriteDevicePool;
SharedResourcePool<ID3D11DeviceContext*, SpriteBatchContextResources> spriteContextPool;

// Each element is appended right after the previous one, at offsets 0, 12 and 28, which gives the
// 36-byte stride checked against SpriteVertex.
const D3D11_INPUT_ELEMENT_DESC kSpriteInputLayout[] = {
    {"SV_Position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT,
     D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA,
     0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA,
     0},
};

// Each sprite's corners are top-left, top-right, bottom-left, bottom-right: both triangles run clockwise.
std::vector<uint16_t> SpriteIndices() {
    std::vector<uint16_t> indices;
    indices.reserve(kMaxBatchSize * kIndicesPerSprite);
    for (size_t k = 0; k < kMaxBatchSize; ++k) {
        // The largest base is 2047 * 4 = 8188, and 8188 + 3 = 8191 still fits in 16 bits. For
        // example, sprite 1 gets indices 4, 5, 6, 5, 7, 6.
        const auto v = static_cast<uint16_t>(k * kVerticesPerSprite);
        for (uint16_t offset : {0, 1, 2, 1, 3, 2}) {
            indices.push_back(static_cast<uint16_t>(v + offset));
        }
    }
    return indices;
}

ComReference<ID3D11Buffer> MakeBuffer(ID3D11Device* device, UINT size, D3D11_USAGE usage, UINT bind,
                                      const void* initialData) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = size;
    desc.Usage = usage;
    desc.BindFlags = bind;
    // Only dynamic buffers get CPU write access, which lets the context's vertex and constant
    // buffers be mapped for writing. The default-usage index buffer gets none.
    desc.CPUAccessFlags = usage == D3D11_USAGE_DYNAMIC ? D3D11_CPU_ACCESS_WRITE : 0;
    D3D11_SUBRESOURCE_DATA data{initialData, 0, 0};
    ComReference<ID3D11Buffer> buffer;
    // With no initial data, a null pointer is passed and the buffer starts out uninitialised. The
    // pitches in data matter only for textures.
    ThrowIfFailed(device->CreateBuffer(&desc, initialData != nullptr ? &data : nullptr,
                                       buffer.ReleaseAndGetAddressOf()));
    return buffer;
}

ComReference<ID3D11Device> DeviceOf(ID3D11DeviceContext* context) {
    ComReference<ID3D11Device> device;
    // The device returned by GetDevice comes with a reference, and the result holds that
    // reference.
    context->GetDevice(device.ReleaseAndGetAddressOf());
    return device;
}

} // namespace

SpriteBatchDeviceResources::SpriteBatchDeviceResources(ID3D11Device* device) : stateObjects(device) {
    ThrowIfFailed(device->CreateVertexShader(SpriteEffect_SpriteVertexShader,
                                             sizeof SpriteEffect_SpriteVertexShader, nullptr,
                                             vertexShader.ReleaseAndGetAddressOf()));
    ThrowIfFailed(device->CreatePixelShader(SpriteEffect_SpritePixelShader,
                                            sizeof SpriteEffect_SpritePixelShader, nullptr,
                                            pixelShader.ReleaseAndGetAddressOf()));
    // The 3 is the element count of kSpriteInputLayout. Direct3D checks the layout against the
    // input signature of the vertex shader bytecode.
    ThrowIfFailed(device->CreateInputLayout(kSpriteInputLayout, 3, SpriteEffect_SpriteVertexShader,
                                            sizeof SpriteEffect_SpriteVertexShader,
                                            inputLayout.ReleaseAndGetAddressOf()));
    const std::vector<uint16_t> indices = SpriteIndices();
    // 2048 sprites * 6 indices * 2 bytes = 24576 bytes.
    indexBuffer = MakeBuffer(device, static_cast<UINT>(indices.size() * sizeof(uint16_t)),
                             D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, indices.data());
}

std::shared_ptr<SpriteBatchDeviceResources> SpriteBatchDeviceResources::For(ID3D11Device* device) {
    return spriteDevicePool.GetOrCreate(device);
}

SpriteBatchContextResources::SpriteBatchContextResources(ID3D11DeviceContext* context) {
    const ComReference<ID3D11Device> device = DeviceOf(context);
    // 64 bytes is the size of one SpriteMatrix (16 floats).
    constantBuffer = MakeBuffer(device.Get(), 64, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, nullptr);
    deviceContext = ComReference<ID3D11DeviceContext>(context);
    // 2048 sprites * 4 vertices * 36 bytes = 294912 bytes, written through the CPU because the
    // buffer is dynamic.
    vertexBuffer =
        MakeBuffer(device.Get(), static_cast<UINT>(kMaxBatchSize * kVerticesPerSprite * sizeof(SpriteVertex)),
                   D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, nullptr);
}

std::shared_ptr<SpriteBatchContextResources> SpriteBatchContextResources::For(ID3D11DeviceContext* context) {
    return spriteContextPool.GetOrCreate(context);
}

} // namespace Toolkit
