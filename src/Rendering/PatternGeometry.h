// The pieces the circle, ring and pattern meshes are made of: vertices in the plane z = 1 whose texture
// coordinates are their x and y, points on circles, fans and the pattern strip.
#pragma once

#include "RenderingTypes.h"
#include "Vertex.h"

#include <cstdint>
#include <vector>

namespace Kest {

// A vertex at (x, y, 1) with every texture coordinate (x, y) and chroma 1.
Vertex PatternVertex(float x, float y);

// Point i on the circle of `radius` about (centreX, centreY), at angle i x 2 pi / divisor: the angle is
// reckoned in double precision and taken in single precision; points run counter-clockwise from +x.
float2 CirclePoint(uint64_t i, double divisor, float centreX, float centreY, float radius);

// Appends the points i = 0, 1, ... while i < count of CirclePoint as pattern vertices.
void AppendCirclePoints(std::vector<Vertex>& vertices, uint64_t count, double divisor, float centreX,
                        float centreY, float radius);

// Appends the fan of `count` points that start at vertex `first`: (first + i, first, first + i + 1) for
// i = 1 to count - 2.
void AppendFan(std::vector<uint32_t>& indices, uint32_t first, uint32_t count);

// Appends the pattern strip of `length` triangles, (k + 1, k, k + 3) for k = 0 and then k = 3 to length + 1,
// leaving out every triangle that names a vertex at or past `vertexCount`.
void AppendPatternStrip(std::vector<uint32_t>& indices, uint64_t length, uint64_t vertexCount);

// Throws std::bad_alloc when `count` more elements can never fit in the list (or be indexed in 32 bits), and
// otherwise reserves room for them, so a builder fails before it appends anything.
template <class T>
void ReserveMore(std::vector<T>& list, uint64_t count);

} // namespace Kest
