/*
 * Builds an icosphere from an icosahedron's 12 corners and 20 triangles. Each pass splits every
 * triangle into four through its edge midpoints, and a per-pass cache lets the two triangles on an
 * edge share one new position. Only after the last pass are positions scaled onto the sphere and
 * flattened into the lists.
 */
#include "Icosphere.h"

#include <array>
#include <cmath>
#include <unordered_map>

namespace Kest {
namespace {

using Position = std::array<float, 3>;
using Face = std::array<uint32_t, 3>;

// An edge is the unordered pair of its two position indices, packed smaller first.
using MidpointCache = std::unordered_map<uint64_t, uint32_t>;

// Both orders give one key: (5, 3) and (3, 5) each become 5 << 32 | 3. The values are widened to
// 64 bits before the shift, so the high index is kept.
uint64_t EdgeKey(uint32_t a, uint32_t b) {
    const uint64_t low = a < b ? a : b;
    const uint64_t high = a < b ? b : a;
    return (high << 32) | low;
}

// The midpoint of edge (a, b) in this pass, appended the first time the edge is met.
uint32_t GetEdgeMidpoint(MidpointCache& cache, std::vector<Position>& positions, uint32_t a, uint32_t b) {
    // The offered index is positions.size() before the push, so it names the midpoint about to be
    // appended; an edge already cached keeps its earlier index and adds nothing.
    const auto [entry, inserted] = cache.try_emplace(EdgeKey(a, b), static_cast<uint32_t>(positions.size()));
    if (inserted) {
        const Position pa = positions[a];
        const Position pb = positions[b];
        positions.push_back({(pa[0] + pb[0]) * 0.5f, (pa[1] + pb[1]) * 0.5f, (pa[2] + pb[2]) * 0.5f});
    }
    return entry->second;
}

} // namespace

MeshGeometry CreateIcosphere(float radius, int subdivisions) {
    const float t = (std::sqrt(5.0f) + 1.0f) * 0.5f;
    std::vector<Position> positions = {
        {-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
        {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1},
    };
    std::vector<Face> faces = {
        {0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
        {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
        {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1},
    };

    // Each pass makes four faces per face and one position per edge: 12 positions and 20 faces
    // become 42 and 80, then 162 and 320.
    for (int pass = 0; pass < subdivisions; ++pass) {
        MidpointCache cache;
        std::vector<Face> subdivided;
        subdivided.reserve(faces.size() * 4);
        for (const auto& [a, b, c] : faces) {
            const uint32_t ab = GetEdgeMidpoint(cache, positions, a, b);
            const uint32_t bc = GetEdgeMidpoint(cache, positions, b, c);
            const uint32_t ca = GetEdgeMidpoint(cache, positions, c, a);
            // The corner triangles keep the parent's winding, since a, ab, ca runs the same way as
            // a, b, c; the fourth joins the three midpoints.
            subdivided.push_back({a, ab, ca});
            subdivided.push_back({b, bc, ab});
            subdivided.push_back({c, ca, bc});
            subdivided.push_back({ab, bc, ca});
        }
        faces = std::move(subdivided);
    }

    MeshGeometry geometry;
    geometry.vertices.reserve(positions.size());
    for (const auto& [x, y, z] : positions) {
        const float s = 1.0f / std::sqrt(x * x + y * y + z * z);
        geometry.vertices.push_back(
            Vertex{{x * s * radius, y * s * radius, z * s * radius}, {1, 1}, {1, 1}, {1, 1}, 1.0f});
    }
    geometry.indices.reserve(faces.size() * 3);
    for (const Face& face : faces) {
        geometry.indices.insert(geometry.indices.end(), face.begin(), face.end());
    }
    return geometry;
}

} // namespace Kest
