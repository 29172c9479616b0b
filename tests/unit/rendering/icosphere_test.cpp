/*
 * Checks CreateIcosphere's output: vertex and index counts for each subdivision level, with every
 * index in range. It also checks the first corner and first triangle of the plain icosahedron, and
 * the order in which the first subdivision numbers its midpoints and emits its triangles. A
 * radius-0.1 sphere at level 2 must have every vertex on the sphere, fixed texture coordinates and
 * outward-facing triangles.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Icosphere.h"

namespace Kest {
namespace {

// Each level splits every triangle into four. Indices are 60 * 4^n and vertices 10 * 4^n + 2, so n
// = 3 gives 3840 and 642. A negative level is expected to give the same counts as level 0.
struct Counts {
    int subdivisions;
    size_t vertices;
    size_t indices;
};

class IcosphereCounts : public testing::TestWithParam<Counts> {};

TEST_P(IcosphereCounts, FollowTheSubdivisions) {
    const Counts expected = GetParam();
    const MeshGeometry sphere = CreateIcosphere(1.0f, expected.subdivisions);
    EXPECT_EQ(sphere.vertices.size(), expected.vertices);
    EXPECT_EQ(sphere.indices.size(), expected.indices);
    // An ASSERT stops at the first index out of range, instead of reporting every one after it.
    for (uint32_t index : sphere.indices) {
        ASSERT_LT(index, sphere.vertices.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Icosphere, IcosphereCounts,
                         testing::Values(Counts{-3, 12, 60}, Counts{0, 12, 60}, Counts{1, 42, 240},
                                         Counts{2, 162, 960}, Counts{3, 642, 3840}));

float Length(const float p[3]) {
    return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
}

// With radius 2, every coordinate of the first corner is expected at twice its radius-1 value.
TEST(Icosphere, IcosahedronCornersAndFirstTriangle) {
    const MeshGeometry sphere = CreateIcosphere(2.0f, 0);
    EXPECT_NEAR(sphere.vertices[0].position[0], 2.0f * -0.5257311f, 1e-6f);
    EXPECT_NEAR(sphere.vertices[0].position[1], 2.0f * 0.8506508f, 1e-6f);
    EXPECT_EQ(sphere.vertices[0].position[2], 0.0f);
    EXPECT_EQ((std::vector<uint32_t>(sphere.indices.begin(), sphere.indices.begin() + 3)),
              (std::vector<uint32_t>{0, 11, 5}));
}

// Midpoints are numbered as their edges are first met, and shared edges get one midpoint.
TEST(Icosphere, FirstPassNumbersMidpointsInTheOrderTheirEdgesAreMet) {
    const MeshGeometry once = CreateIcosphere(1.0f, 1);
    const MeshGeometry corners = CreateIcosphere(1.0f, 0);
    // It adds two corners and divides one axis by the sum's length. That puts the midpoint on the
    // unit sphere, so it also equals the position expected at radius 1. Dividing by the length
    // makes halving the sum unnecessary.
    const auto direction_of_midpoint = [&](int a, int b, int axis) {
        float mid[3];
        for (int i = 0; i < 3; ++i) {
            mid[i] = corners.vertices[a].position[i] + corners.vertices[b].position[i];
        }
        return mid[axis] / Length(mid);
    };
    // These are the edges of the first triangle (0, 11, 5) in order, so they should get midpoints
    // 12, 13 and 14.
    const int edges[3][2] = {{0, 11}, {11, 5}, {5, 0}};
    for (int k = 0; k < 3; ++k) {
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(once.vertices[12 + k].position[axis],
                        direction_of_midpoint(edges[k][0], edges[k][1], axis), 1e-6f)
                << "vertex " << 12 + k << " axis " << axis;
        }
    }
    // Twelve indices make four triangles: the three corner triangles (0, 12, 14), (11, 13, 12) and
    // (5, 14, 13), then the middle triangle (12, 13, 14).
    const std::vector<uint32_t> first_four(once.indices.begin(), once.indices.begin() + 12);
    EXPECT_EQ(first_four, (std::vector<uint32_t>{0, 12, 14, 11, 13, 12, 5, 14, 13, 12, 13, 14}));
}

// The calibration target: every vertex on the sphere, plain texture coordinates, and every face seen from
// outside (its normal points away from the centre), so back-face culling keeps the outside.
TEST(Icosphere, CalibrationTargetLiesOnTheSphereAndFacesOutwards) {
    const MeshGeometry sphere = CreateIcosphere(0.1f, 2);
    for (const Vertex& v : sphere.vertices) {
        EXPECT_NEAR(Length(v.position), 0.1f, 1e-6f);
        // Only one component of each texture coordinate is checked, and it must be 1.
        EXPECT_EQ(v.uvR[0], 1.0f);
        EXPECT_EQ(v.uvG[1], 1.0f);
        EXPECT_EQ(v.uvB[0], 1.0f);
        EXPECT_EQ(v.chroma, 1.0f);
    }
    // The sphere is centred at the origin, so p0 points outwards. A positive dot product with e1 ×
    // e2 means the triangle is wound so its front faces outwards.
    for (size_t i = 0; i < sphere.indices.size(); i += 3) {
        const float* p0 = sphere.vertices[sphere.indices[i]].position;
        const float* p1 = sphere.vertices[sphere.indices[i + 1]].position;
        const float* p2 = sphere.vertices[sphere.indices[i + 2]].position;
        const float e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
        const float e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
        const float normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
        EXPECT_GT(normal[0] * p0[0] + normal[1] * p0[1] + normal[2] * p0[2], 0.0f) << "triangle " << i / 3;
    }
}

} // namespace
} // namespace Kest
