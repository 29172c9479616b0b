/*
 * Builds small solid textures and turns a context trace into checkable facts: MapsOf keeps the map
 * types recorded for one buffer, DrawsOf turns each DrawIndexed into a sprite count and first
 * sprite at six indices per sprite, and DrawnVertices maps the bound vertex buffer and copies four
 * vertices per sprite for each of those draws. DrawnVertices relies on BoundVertexBuffer and
 * DrawsOf, and on the batch's ring still being bound when it runs.
 */
#include "sprite_test_support.h"

#include <gtest/gtest.h>

#include <cstring>

// Row pitch is width x 4 bytes for four 8-bit channels; failures use EXPECT rather than ASSERT
// because gtest's ASSERT macros need a function returning void.
Com<ID3D11ShaderResourceView> SolidTexture(ID3D11Device* device, UINT width, UINT height, uint32_t rgba) {
    std::vector<uint32_t> pixels(size_t(width) * height, rgba);
    D3D11_TEXTURE2D_DESC desc{width,
                              height,
                              1,
                              1,
                              DXGI_FORMAT_R8G8B8A8_UNORM,
                              {1, 0},
                              D3D11_USAGE_IMMUTABLE,
                              D3D11_BIND_SHADER_RESOURCE,
                              0,
                              0};
    const D3D11_SUBRESOURCE_DATA data{pixels.data(), width * 4, 0};
    Com<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&desc, &data, &texture), S_OK);
    Com<ID3D11ShaderResourceView> view;
    EXPECT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    return view;
}

Com<ID3D11Buffer> BoundVertexBuffer(ID3D11DeviceContext* context) {
    Com<ID3D11Buffer> buffer;
    UINT stride = 0;
    UINT offset = 0;
    context->IAGetVertexBuffers(0, 1, &buffer, &stride, &offset);
    return buffer;
}

std::vector<D3D11_MAP> MapsOf(const std::vector<kest::platform::ContextTraceEntry>& trace,
                              ID3D11Resource* buffer) {
    std::vector<D3D11_MAP> maps;
    for (const auto& entry : trace) {
        if (entry.call == kest::platform::ContextTraceEntry::Call::Map && entry.resource == buffer) {
            maps.push_back(entry.mapType);
        }
    }
    return maps;
}

std::vector<SpriteDraw> DrawsOf(const std::vector<kest::platform::ContextTraceEntry>& trace) {
    std::vector<SpriteDraw> draws;
    for (const auto& entry : trace) {
        if (entry.call == kest::platform::ContextTraceEntry::Call::DrawIndexed) {
            // Each sprite is two triangles, six indices, so count and start must be multiples of
            // six; with base vertex 0, start / 6 is the sprite's index in the ring.
            EXPECT_EQ(entry.count % 6, 0u);
            EXPECT_EQ(entry.start % 6, 0u);
            EXPECT_EQ(entry.baseVertex, 0);
            draws.push_back({entry.count / 6, entry.start / 6, entry.pixelView0});
        }
    }
    return draws;
}

std::vector<Toolkit::SpriteVertex>
DrawnVertices(ID3D11DeviceContext* context, const std::vector<kest::platform::ContextTraceEntry>& trace) {
    Com<ID3D11Buffer> buffer = BoundVertexBuffer(context);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // The layer hands out the buffer's current storage for a no-overwrite map.
    EXPECT_EQ(context->Map(buffer, 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &mapped), S_OK);
    std::vector<Toolkit::SpriteVertex> vertices;
    // A failed map leaves pData null from the zero initialisation, giving no vertices.
    if (mapped.pData == nullptr) {
        return vertices;
    }
    const auto* ring = static_cast<const Toolkit::SpriteVertex*>(mapped.pData);
    for (const SpriteDraw& draw : DrawsOf(trace)) {
        vertices.insert(vertices.end(), ring + draw.firstSprite * 4,
                        ring + (draw.firstSprite + draw.sprites) * 4);
    }
    context->Unmap(buffer, 0);
    return vertices;
}
