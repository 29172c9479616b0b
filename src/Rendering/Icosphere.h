// A sphere made by subdividing a regular icosahedron: only the lists, which the caller turns into a mesh.
#pragma once

#include <cstdint>
#include <vector>

#include "Vertex.h"

namespace Kest {

// A triangle list: three indices to a triangle.
struct MeshGeometry {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
};

// Subdivisions of 0 or less give the icosahedron itself. Midpoints are averaged from the unnormalised
// positions and every position is pushed out to the sphere once at the end, so later passes' directions
// depend on that order: the result is defined by it, not just "a sphere".
MeshGeometry CreateIcosphere(float radius, int subdivisions);

} // namespace Kest
