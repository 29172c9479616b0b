// The 40-byte vertex of the system's meshes and its five-element input layout, for tests of the graphics
// layer, which do not build on the system's own sources.
#pragma once

#include <d3d11.h>

struct Vertex {
    float position[3];
    float uvR[2];
    float uvG[2];
    float uvB[2];
    float chroma;
};
static_assert(sizeof(Vertex) == 40);

extern const D3D11_INPUT_ELEMENT_DESC kVertexLayout[5];
