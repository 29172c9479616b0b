// The one vertex format of every mesh: a position, one texture coordinate per colour channel (so the lens
// distortion can bend red, green and blue apart) and a colour weight.
#pragma once

#include <cstddef>

#include <d3d11.h>

namespace Kest {

struct Vertex {
    float position[3];
    float uvR[2];
    float uvG[2];
    float uvB[2];
    float chroma;
};

static_assert(sizeof(Vertex) == 40);
static_assert(offsetof(Vertex, position) == 0);
static_assert(offsetof(Vertex, uvR) == 12);
static_assert(offsetof(Vertex, uvG) == 20);
static_assert(offsetof(Vertex, uvB) == 28);
static_assert(offsetof(Vertex, chroma) == 36);

// The input layout that matches Vertex: five elements in slot 0, each following the previous one.
inline constexpr UINT VERTEX_LAYOUT_ELEMENT_COUNT = 5;
extern const D3D11_INPUT_ELEMENT_DESC VERTEX_LAYOUT[VERTEX_LAYOUT_ELEMENT_COUNT];

} // namespace Kest
