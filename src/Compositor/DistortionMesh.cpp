/*
 * Builds the lens-distortion grid. LensFactor gives the radial pull at a point, and
 * BuildDistortionMesh samples it at 65 by 65 view points, scaled by one factor w that it derives
 * from a LensDistortion call at the left edge. Each vertex carries its pulled-in position, red and
 * blue coordinates offset along that pull, and a border weight for the shaders.
 */
#include "DistortionMesh.h"

#include <algorithm>
#include <cmath>

namespace Kest {
namespace {

constexpr int GRID_CELLS = 64;
constexpr int GRID_POINTS = GRID_CELLS + 1;
constexpr float GRID_STEP = 0.015625f; // 1 / 64
constexpr float MESH_ASPECT = 0.8888889f;
constexpr float RED_OFFSET = 0.002f;
constexpr float BLUE_OFFSET = 0.003f;

// The radial factor k of the lens at (x, y): the polynomial in the field angle (degrees) over the radius.
// All in single precision, in the order written; 0 at the centre.
float LensFactor(float x, float y, float aspect) {
    const float ax = x * aspect;
    const float s = ax * ax + y * y;
    // The negated comparison also returns 0 when s is NaN, not only at the centre, so the division
    // below never sees an rr of 0.
    if (!(s > 0.0f)) {
        return 0.0f;
    }
    const float rr = std::sqrt(s);
    // The field angle in degrees: 57.29578 converts the arctangent's radians.
    const float theta = std::atan(rr / 1.1337869f) * 57.29578f;
    const float theta2 = theta * theta;
    const float theta3 = theta2 * theta;
    const float theta4 = theta3 * theta;
    const float c3 = 3.9330266e-6f;
    const float c4 = 5.737139e-8f;
    const float c2 = 8.301087e-5f;
    const float c1 = 0.021158652f;
    const float c0 = 0.0009229738f;
    const float p = (((theta3 * c3 - theta4 * c4) - theta2 * c2) + theta * c1) - c0;
    return p / rr;
}

} // namespace

float2 LensDistortion(EKXR_Eye, float x, float y, const DistortionParameters& parameters) {
    const float k = LensFactor(x, y, parameters.aspect);
    return {k * x * parameters.zoom, k * y * parameters.zoom};
}

void BuildDistortionMesh(EKXR_Eye eye, const EyeViewRect& view, const float4& textureRect,
                         std::vector<Vertex>& vertices, std::vector<uint32_t>& indices) {
    const float l = view.left;
    const float t = view.top;
    const float r = view.right;
    const float b = view.bottom;
    const float uLeft = textureRect.x;
    const float vTop = textureRect.y;
    const float uRight = textureRect.z;
    const float vBottom = textureRect.w;

    vertices.clear();
    // Scales the mesh so that the middle of the view's left edge lands on the edge again.
    const DistortionParameters parameters;
    const float edge = LensDistortion(eye, l, (t + b) * 0.5f, parameters).x;
    // Algebraically, w = (l + edge) / (2 * edge), which is halfway between 1 and l / edge. Here
    // edge uses the settings' aspect and zoom, while the grid points below use MESH_ASPECT and no
    // zoom.
    const float w = (l - edge) / (2.0f * edge) + 1.0f;

    vertices.reserve(GRID_POINTS * GRID_POINTS);
    for (int i = 0; i < GRID_POINTS; ++i) {
        for (int j = 0; j < GRID_POINTS; ++j) {
            const float fx = static_cast<float>(j) * GRID_STEP;
            const float fy = static_cast<float>(i) * GRID_STEP;
            const float x = fx * (r - l) + l;
            // Row i = 0 lies at the view's bottom b and row 64 at its top t; v likewise runs from
            // vBottom to vTop.
            const float y = fy * (t - b) + b;
            const float k = LensFactor(x, y, MESH_ASPECT);
            const float dx = k * x * w;
            const float dy = k * y * w;

            const float u = fx * (uRight - uLeft) + uLeft;
            const float v = fy * (vTop - vBottom) + vBottom;
            // The red and blue coordinates shift by 0.002 and 0.003 of the displaced position, in
            // opposite directions around green. The signs flip when u is positive or v is
            // negative.
            const float su = u > 0.0f ? -1.0f : 1.0f;
            const float sv = v < 0.0f ? -1.0f : 1.0f;

            const int ring = std::min({i, GRID_CELLS - i, j, GRID_CELLS - j});
            // ring is the vertex's distance in grid steps from the nearest border, so the border
            // gets weight 0, the next ring 0.5 and everything inside 1.
            const float chroma = ring < 2 ? static_cast<float>(ring) * 0.5f : 1.0f;

            vertices.push_back({{dx, dy, 0.0f},
                                {u + RED_OFFSET * dx * su, v + RED_OFFSET * dy * sv},
                                {u, v},
                                {u - BLUE_OFFSET * dx * su, v - BLUE_OFFSET * dy * sv},
                                chroma});
        }
    }

    indices.clear();
    indices.reserve(GRID_CELLS * GRID_CELLS * 6);
    for (uint32_t row = 0; row < GRID_CELLS; ++row) {
        for (uint32_t column = 0; column < GRID_CELLS; ++column) {
            const uint32_t n = row * GRID_POINTS + column;
            // 65 and 66 are the next row's vertex at n and its right neighbour. Each cell is split
            // along its n to n+66 diagonal.
            indices.insert(indices.end(), {n, n + 66, n + 1, n, n + 65, n + 66});
        }
    }
}

} // namespace Kest
