// What the sprite batches of one device, and of one device context, share: taken from their pools by
// SpriteBatchDeviceResources::For and SpriteBatchContextResources::For, made when no live set exists.
#pragma once

#include <cstddef>
#include <memory>

#include <d3d11.h>

#include "ComReference.h"
#include "CommonStates.h"

namespace Toolkit {

// Sprites in the ring of one context's vertex buffer, and the indices for them.
constexpr size_t kMaxBatchSize = 2048;
// A run is not split into a piece smaller than this at the ring's end: the ring restarts instead.
constexpr size_t kMinBatchSize = 128;
constexpr size_t kVerticesPerSprite = 4;
constexpr size_t kIndicesPerSprite = 6;

// 36 bytes, as the input layout describes it.
struct SpriteVertex {
    float position[3]; // pixels before the transform; z is the layer depth
    float color[4];
    float textureCoordinate[2];
};
static_assert(sizeof(SpriteVertex) == 36, "the input layout's stride");

struct SpriteBatchDeviceResources {
    explicit SpriteBatchDeviceResources(ID3D11Device* device);

    static std::shared_ptr<SpriteBatchDeviceResources> For(ID3D11Device* device);

    ComReference<ID3D11VertexShader> vertexShader;
    ComReference<ID3D11PixelShader> pixelShader;
    ComReference<ID3D11InputLayout> inputLayout;
    ComReference<ID3D11Buffer> indexBuffer;
    CommonStates stateObjects;
};

struct SpriteBatchContextResources {
    explicit SpriteBatchContextResources(ID3D11DeviceContext* context);

    static std::shared_ptr<SpriteBatchContextResources> For(ID3D11DeviceContext* context);

    ComReference<ID3D11DeviceContext> deviceContext;
    ComReference<ID3D11Buffer> vertexBuffer;
    ComReference<ID3D11Buffer> constantBuffer;
    size_t vertexBufferPosition = 0; // sprites of the ring used since its last discard
    bool inImmediateMode = false;    // a batch on this context is inside an immediate-mode pair
};

} // namespace Toolkit
