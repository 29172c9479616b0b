/*
 * Builds the vertex and index lists that circle, ring and pattern meshes are made of. CirclePoint
 * places points on a circle, AppendCirclePoints turns them into pattern vertices, and AppendFan
 * and AppendPatternStrip add index triples that refer to those vertices. ReserveMore checks the
 * sizes and reserves room before a builder appends anything, so the indices stay within 32 bits.
 */
#include "PatternGeometry.h"

#include <cmath>
#include <new>

namespace Kest {

namespace {

constexpr double TWO_PI = 6.283185307179586;

} // namespace

Vertex PatternVertex(float x, float y) {
    return {{x, y, 1.0f}, {x, y}, {x, y}, {x, y}, 1.0f};
}

float2 CirclePoint(uint64_t i, double divisor, float centreX, float centreY, float radius) {
    // For example, with divisor 4 and i = 1 the angle is pi / 2, so the point is (centreX, centreY
    // + radius).
    const auto angle = static_cast<float>(static_cast<double>(i) * TWO_PI / divisor);
    return {centreX + std::cos(angle) * radius, centreY + std::sin(angle) * radius};
}

void AppendCirclePoints(std::vector<Vertex>& vertices, uint64_t count, double divisor, float centreX,
                        float centreY, float radius) {
    for (uint64_t i = 0; i < count; ++i) {
        const float2 point = CirclePoint(i, divisor, centreX, centreY, radius);
        vertices.push_back(PatternVertex(point.x, point.y));
    }
}

void AppendFan(std::vector<uint32_t>& indices, uint32_t first, uint32_t count) {
    // With fewer than three points no triangle is added. With count 4 it adds (first + 1, first,
    // first + 2) and then (first + 2, first, first + 3).
    for (uint32_t i = 1; i + 1 < count; ++i) {
        indices.insert(indices.end(), {first + i, first, first + i + 1});
    }
}

void AppendPatternStrip(std::vector<uint32_t>& indices, uint64_t length, uint64_t vertexCount) {
    if (length == 0) {
        return;
    }
    // k = 0, then 3, 4, ..., length + 1; each triangle's largest index is k + 3, so past the first that does
    // not fit none does.
    for (uint64_t k = 0; k <= length + 1; k = k == 0 ? 3 : k + 1) {
        if (k + 3 >= vertexCount) {
            break;
        }
        const auto at = static_cast<uint32_t>(k);
        indices.insert(indices.end(), {at + 1, at, at + 3});
    }
}

template <class T>
void ReserveMore(std::vector<T>& list, uint64_t count) {
    // The first test is written as a subtraction so that size + count cannot overflow. The second
    // test keeps every index of the grown list representable as uint32_t.
    if (count > list.max_size() - list.size() || list.size() + count > UINT32_MAX) {
        throw std::bad_alloc();
    }
    list.reserve(list.size() + static_cast<size_t>(count));
}

template void ReserveMore(std::vector<Vertex>& list, uint64_t count);
template void ReserveMore(std::vector<uint32_t>& list, uint64_t count);

} // namespace Kest
