// The lens-distortion mesh: a 65 x 65 grid over the eye camera's view whose vertices are pulled in radially
// by the lens polynomial in the field angle, with slightly different texture coordinates for red, green and
// blue to undo the lenses' colour fringing, and a colour weight that fades the outer two rings of vertices to
// black.
#pragma once

#include "EyeLayout.h"

#include "../Rendering/RenderingTypes.h"
#include "../Rendering/Vertex.h"

#include <KestClient.h>

#include <cstdint>
#include <vector>

namespace Kest {

// The distortion settings. Only aspect and zoom reach LensDistortion; the mesh uses the same numbers as fixed
// values.
struct DistortionParameters {
    uint8_t enabled = 1;
    float strength = -1.05f;
    float xCenterOffset = 0.0f;
    float yCenterOffset = 0.0f;
    float aspect = 0.8888889f;
    float zoom = 1.1f;
    uint16_t numColumns = 64;
    uint16_t numRows = 64;
    float uvROffset = 0.002f;
    float uvBOffset = -0.003f;
};

// Where the lens function puts the point (x, y), scaled by the zoom; (0, 0) stays where it is. Both eyes get
// the same answer.
float2 LensDistortion(EKXR_Eye eye, float x, float y, const DistortionParameters& parameters);

// Replaces the lists' contents with the mesh: 4225 vertices, row by row from the view's bottom (row 0) to its
// top, and 24576 indices, two triangles per cell. textureRect is (uLeft, vTop, uRight, vBottom). Both eyes
// get the same mesh.
void BuildDistortionMesh(EKXR_Eye eye, const EyeViewRect& view, const float4& textureRect,
                         std::vector<Vertex>& vertices, std::vector<uint32_t>& indices);

} // namespace Kest
