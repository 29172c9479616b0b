// The circle and ring lists and the flat pattern meshes in the plane z = 1. Each mesh goes through CreateMesh
// by the virtual table. Sizes are reckoned in 64 bits and the lists reserved before anything is appended, so
// a size that cannot be met throws std::bad_alloc at once and leaves the lists as they were.
#include "Backend_D3D.h"
#include "PatternGeometry.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace Kest {

namespace {

// Points on one circle of a trail: ceil(segments) for a positive count, none for anything else (a count that
// is not a number or not finite included).
uint64_t TrailPointCount(float segments) {
    if (!std::isfinite(segments) || segments <= 0.0f) {
        return 0;
    }
    const double points = std::ceil(static_cast<double>(segments));
    // No list holds 2^62 vertices: such a count is refused when the list is reserved.
    return points >= 0x1p62 ? (uint64_t{1} << 62) : static_cast<uint64_t>(points);
}

// The length of the strip over `vertexCount` vertices after the first circle (2 x segments of them): the
// difference rounded up when it is positive, else 0.
uint64_t StripLengthAfter(uint64_t vertexCount, double segments) {
    const double length = static_cast<double>(vertexCount) - 2.0 * segments;
    return length > 0.0 ? static_cast<uint64_t>(std::ceil(length)) : 0;
}

// Moves the centre of the next circle of a trail: right, or up, or down and left by `diagonalStep`.
void StepTrailCentre(const float3& direction, float diagonalStep, float& cx, float& cy) {
    if (direction.x > 0.0f) {
        cx += 0.01f;
    } else if (direction.y > 0.0f) {
        cy += 0.01f;
    } else {
        cx -= diagonalStep;
        cy -= diagonalStep;
    }
}

} // namespace

void Backend_D3D::AddCircle(float radius, int segments, int offset) {
    if (segments <= 0) {
        return;
    }
    const auto count = static_cast<uint32_t>(segments);
    ReserveMore(circleVertices, count);
    ReserveMore(circleIndices, count > 2 ? 3 * uint64_t{count - 2} : 0);
    const auto first = static_cast<uint32_t>(circleVertices.size());
    const auto centre = static_cast<float>(offset);
    AppendCirclePoints(circleVertices, count, count, centre, centre, radius);
    AppendFan(circleIndices, first, count);
}

void Backend_D3D::AddRing(float radius1, float radius2, int segments, int offset) {
    if (segments <= 0) {
        return;
    }
    const auto count = static_cast<uint32_t>(segments);
    ReserveMore(ringVertices, 2 * uint64_t{count});
    ReserveMore(ringIndices, count >= 3 ? 6 * uint64_t{count} : 0);
    const auto first = static_cast<uint32_t>(ringVertices.size());
    const auto centre = static_cast<float>(offset);
    // Each segment's point at radius2 (vertex 2i), then at radius1 (vertex 2i + 1).
    for (uint32_t i = 0; i < count; ++i) {
        const float2 outer = CirclePoint(i, count, centre, centre, radius2);
        const float2 inner = CirclePoint(i, count, centre, centre, radius1);
        ringVertices.push_back(PatternVertex(outer.x, outer.y));
        ringVertices.push_back(PatternVertex(inner.x, inner.y));
    }
    // Each segment joined to the next, the last to the first, by two triangles; fewer than 3 segments make
    // no area, as for circles.
    if (count < 3) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t j = (i + 1) % count;
        const uint32_t here = first + 2 * i;
        const uint32_t next = first + 2 * j;
        ringIndices.insert(ringIndices.end(), {here + 1, here, next + 1, next + 1, here, next});
    }
}

std::shared_ptr<IMesh> Backend_D3D::CreateCircleMesh() {
    return CreateMesh(circleVertices, circleIndices);
}

std::shared_ptr<IMesh> Backend_D3D::CreateRingMesh() {
    return CreateMesh(ringVertices, ringIndices);
}

std::shared_ptr<IMesh> Backend_D3D::CreateOctagon() {
    // The square from -1 to +1 with each corner cut off 0.5 from it, counter-clockwise from the bottom.
    std::vector<Vertex> vertices = {
        PatternVertex(-0.5f, -1.0f), PatternVertex(0.5f, -1.0f),  PatternVertex(1.0f, -0.5f),
        PatternVertex(1.0f, 0.5f),   PatternVertex(0.5f, 1.0f),   PatternVertex(-0.5f, 1.0f),
        PatternVertex(-1.0f, 0.5f),  PatternVertex(-1.0f, -0.5f),
    };
    std::vector<uint32_t> indices;
    AppendFan(indices, 0, 8);
    return CreateMesh(std::move(vertices), std::move(indices));
}

std::shared_ptr<IMesh> Backend_D3D::CreateDiscsOnCircle(bool divideY, float aspect, int discCount,
                                                        int segments, float discRadius, float circleRadius,
                                                        float centreX, float centreY) {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    const uint64_t discs = discCount > 0 && segments > 0 ? static_cast<uint64_t>(discCount) : 0;
    const uint64_t points = segments > 0 ? static_cast<uint64_t>(segments) : 0;
    ReserveMore(vertices, discs * points);
    for (uint64_t k = 0; k < discs; ++k) {
        // The disc's centre: its point on the circle, then x (or y) divided by the aspect ratio.
        float2 disc = CirclePoint(k, static_cast<double>(discs), centreX, centreY, circleRadius);
        if (divideY) {
            disc.y /= aspect;
        } else {
            disc.x /= aspect;
        }
        AppendCirclePoints(vertices, points, static_cast<double>(points), disc.x, disc.y, discRadius);
    }
    const uint64_t n = vertices.size();
    if (n > 2 * points) {
        const uint64_t length = n - 2 * points;
        ReserveMore(indices, 3 * length + 3);
        AppendPatternStrip(indices, length, n);
        // The closing triangle (L, L + 1, 1), when it names only vertices there are.
        if (length >= 2 && length + 1 < n) {
            const auto at = static_cast<uint32_t>(length);
            indices.insert(indices.end(), {at, at + 1, 1});
        }
    }
    return CreateMesh(std::move(vertices), std::move(indices));
}

std::shared_ptr<IMesh> Backend_D3D::CreateCircleTrail(const float3& direction, int count, float radius,
                                                      float segments) {
    const uint64_t points = TrailPointCount(segments);
    const double divisor = points > 0 ? static_cast<double>(segments) : 1.0;
    const double stripSegments = points > 0 ? static_cast<double>(segments) : 0.0;
    const int trailCircles = direction.z > 0.0f ? static_cast<int>(static_cast<float>(count) * 0.75f) : count;
    const uint64_t circles = trailCircles > 0 ? static_cast<uint64_t>(trailCircles) : 0;
    // The spiral's radii: from 2 x radius down by 0.0025 while positive, at most 100.
    std::vector<float> spiral;
    for (float r = 2.0f * radius; spiral.size() < 100;) {
        r -= 0.0025f;
        if (!(r > 0.0f)) {
            break;
        }
        spiral.push_back(r);
    }
    const uint64_t circleCount = circles + spiral.size();
    if (points > 0 && circleCount > UINT32_MAX / points) {
        throw std::bad_alloc();
    }
    const uint64_t total = circleCount * points;
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    ReserveMore(vertices, total);
    ReserveMore(indices, 2 * 3 * total);

    float cx = 0.0f;
    float cy = 0.0f;
    for (uint64_t c = 0; c < circles; ++c) {
        StepTrailCentre(direction, 0.01f, cx, cy);
        AppendCirclePoints(vertices, points, divisor, cx, cy, radius);
    }
    // Its triangles may name the spiral's vertices, which follow.
    AppendPatternStrip(indices, StripLengthAfter(vertices.size(), stripSegments), total);
    for (float r : spiral) {
        StepTrailCentre(direction, 0.0025f, cx, cy);
        AppendCirclePoints(vertices, points, divisor, cx, cy, r);
    }
    // Over all the vertices, beginning again at k = 0.
    AppendPatternStrip(indices, StripLengthAfter(vertices.size(), stripSegments), vertices.size());
    return CreateMesh(std::move(vertices), std::move(indices));
}

std::shared_ptr<IMesh> Backend_D3D::CreateConcentricSquares(const float2& centre, float size) {
    std::vector<Vertex> vertices;
    float s = 2.0f * size;
    float cx = centre.x;
    float cy = centre.y;
    for (int ring = 0; ring < 100; ++ring) {
        s -= 0.0025f;
        if (!(s > 0.0f)) {
            break;
        }
        cx -= 0.0025f;
        cy -= 0.0025f;
        // A diamond: its corners on the axes through its centre, at angles j x 2 pi x 0.25.
        AppendCirclePoints(vertices, 4, 4.0, cx, cy, s);
    }
    std::vector<uint32_t> indices;
    if (vertices.size() > 8) {
        AppendPatternStrip(indices, vertices.size() - 8, vertices.size());
    }
    return CreateMesh(std::move(vertices), std::move(indices));
}

} // namespace Kest
