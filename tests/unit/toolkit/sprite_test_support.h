// What the sprite batch and font tests share: small textures, the calls a context's trace recorded, and the
// vertices the batch wrote.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <vector>

#include "SpriteBatchResources.h"
#include "com_holder.h"
#include "kest_platform/context_trace.h"

// A texture of R8G8B8A8_UNORM of one colour, and its view.
Com<ID3D11ShaderResourceView> SolidTexture(ID3D11Device* device, UINT width, UINT height, uint32_t rgba);

struct SpriteDraw {
    UINT sprites;
    UINT firstSprite;
    ID3D11ShaderResourceView* texture;
    bool operator==(const SpriteDraw&) const = default;
};

// The vertex buffer the batch bound (its ring).
Com<ID3D11Buffer> BoundVertexBuffer(ID3D11DeviceContext* context);
std::vector<D3D11_MAP> MapsOf(const std::vector<kest::platform::ContextTraceEntry>& trace,
                              ID3D11Resource* buffer);
std::vector<SpriteDraw> DrawsOf(const std::vector<kest::platform::ContextTraceEntry>& trace);
// The vertices of the sprites the trace's draws drew, in the order of the draws, as the batch left them in
// its ring.
std::vector<Toolkit::SpriteVertex> DrawnVertices(ID3D11DeviceContext* context,
                                                 const std::vector<kest::platform::ContextTraceEntry>& trace);
