// The lens-distortion mesh: its size, the lens function and chosen vertices of the grid, the colour channels'
// coordinates, the fade at the border, and the triangles.
#include <gtest/gtest.h>

#include "../../../src/Compositor/DistortionMesh.h"

#include <cstring>
#include <string>

namespace {

using Kest::EKXR_Eye;

// Given as left, top, right, bottom: a view spanning -1 to 1 on both axes, top at +1.
constexpr Kest::EyeViewRect kUnitView{-1.0f, 1.0f, 1.0f, -1.0f};
// The whole texture, u and v from 0 to 1; the upside-down case below uses v from -1 to 0 instead.
constexpr Kest::float4 kWholeTexture{0.0f, 0.0f, 1.0f, 1.0f};
constexpr float kTolerance = 2e-6f;

TEST(LensDistortion, PullsPointsInByTheFieldAngle) {
    const Kest::DistortionParameters parameters;
    struct Case {
        float x, y, expectedX, expectedY;
    };
    const Case cases[] = {
        {-1.0f, 0.0f, -0.966839f, 0.0f},
        {1.0f, 0.0f, 0.966839f, 0.0f},
        {0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& point : cases) {
        for (const EKXR_Eye eye : {EKXR_Eye::Left, EKXR_Eye::Right}) {
            const Kest::float2 moved = Kest::LensDistortion(eye, point.x, point.y, parameters);
            EXPECT_NEAR(moved.x, point.expectedX, 1e-5f) << point.x << ", " << point.y;
            EXPECT_NEAR(moved.y, point.expectedY, 1e-5f) << point.x << ", " << point.y;
        }
    }
    // Only aspect and zoom count.
    Kest::DistortionParameters zoomed;
    zoomed.zoom = 2.2f;
    zoomed.strength = 7.0f;
    // Strength 7 is set only to show that it has no effect. The tolerance is ten times the one
    // above because the expected value is doubled.
    EXPECT_NEAR(Kest::LensDistortion(EKXR_Eye::Left, -1.0f, 0.0f, zoomed).x, -0.966839f * 2.0f, 2e-5f);
}

// row and column index the 65 x 65 grid, so row 0 is the bottom edge. position is the distorted
// position, uvR, uvG and uvB are the per-channel texture coordinates, and chroma is the colour
// weight.
struct VertexCase {
    const char* name;
    Kest::float4 textureRect;
    int row;
    int column;
    float position[2];
    float uvR[2];
    float uvG[2];
    float uvB[2];
    float chroma;
};

// For the view (-1, 1, 1, -1) the edge scale is 1.017149. Red moves out by 0.002 of the distorted position
// and blue in by 0.003, each towards the texture's inside.
TEST(DistortionMesh, ChosenVerticesOfTheGrid) {
    // clang-format off
    const VertexCase cases[] = {
        {"left edge, middle", kWholeTexture, 32, 0, {-0.894018f, 0.0f},
         {-0.001788f, 0.5f}, {0.0f, 0.5f}, {0.002682f, 0.5f}, 0.0f},
        {"bottom-left corner", kWholeTexture, 0, 0, {-0.744043f, -0.744043f},
         {-0.001488f, 0.998512f}, {0.0f, 1.0f}, {0.002232f, 1.002232f}, 0.0f},
        {"top-right corner", kWholeTexture, 64, 64, {0.744043f, 0.744043f},
         {0.998512f, 0.001488f}, {1.0f, 0.0f}, {1.002232f, -0.002232f}, 0.0f},
        {"centre", kWholeTexture, 32, 32, {0.0f, 0.0f},
         {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, 1.0f},
        // v below 0 turns the vertical offsets round.
        {"upside-down texture", {0.0f, -1.0f, 1.0f, 0.0f}, 64, 64, {0.744043f, 0.744043f},
         {0.998512f, -1.001488f}, {1.0f, -1.0f}, {1.002232f, -0.997768f}, 0.0f},
    };
    // clang-format on
    for (const VertexCase& expected : cases) {
        std::vector<Kest::Vertex> vertices;
        std::vector<uint32_t> indices;
        Kest::BuildDistortionMesh(EKXR_Eye::Left, kUnitView, expected.textureRect, vertices, indices);
        // 65 x 65 = 4225 vertices, the corners of a 64 x 64 grid of cells.
        ASSERT_EQ(vertices.size(), 4225u);
        // At the bottom-left corner, green's coordinate is (0, 1): rows rise up the view while v
        // runs down the texture.
        const Kest::Vertex& got = vertices[expected.row * 65 + expected.column];
        EXPECT_NEAR(got.position[0], expected.position[0], kTolerance) << expected.name;
        EXPECT_NEAR(got.position[1], expected.position[1], kTolerance) << expected.name;
        // The mesh is flat; the tests elsewhere place it one unit in front with the entity's
        // transform.
        EXPECT_EQ(got.position[2], 0.0f) << expected.name;
        for (int i = 0; i < 2; ++i) {
            // Worked example: at the left edge's middle the distorted x is -0.894018, so red sits
            // 0.894018 × 0.002 = 0.001788 outward and blue 0.894018 × 0.003 = 0.002682 inward of
            // green's 0.
            EXPECT_NEAR(got.uvR[i], expected.uvR[i], kTolerance) << expected.name << ", red " << i;
            EXPECT_NEAR(got.uvG[i], expected.uvG[i], kTolerance) << expected.name << ", green " << i;
            EXPECT_NEAR(got.uvB[i], expected.uvB[i], kTolerance) << expected.name << ", blue " << i;
        }
        // Compared exactly because the weights are the exact values 0, 0.5 and 1.
        EXPECT_EQ(got.chroma, expected.chroma) << expected.name;
    }
}

// Weight 0 on the outermost ring of vertices, 0.5 on the next, 1 inside.
TEST(DistortionMesh, TheBorderFadesOverTwoRings) {
    std::vector<Kest::Vertex> vertices;
    std::vector<uint32_t> indices;
    Kest::BuildDistortionMesh(EKXR_Eye::Right, kUnitView, kWholeTexture, vertices, indices);
    for (int row = 0; row <= 64; ++row) {
        for (int column = 0; column <= 64; ++column) {
            // ring is the number of grid steps to the nearest border; for example, row 1, column
            // 30 gives ring 1 and weight 0.5.
            const int ring = std::min(std::min(row, 64 - row), std::min(column, 64 - column));
            const float weight = ring == 0 ? 0.0f : ring == 1 ? 0.5f : 1.0f;
            // ASSERT stops at the first mismatch instead of reporting up to 4225 failures.
            ASSERT_EQ(vertices[row * 65 + column].chroma, weight) << row << ", " << column;
        }
    }
}

TEST(DistortionMesh, TwoTrianglesACellWoundForAViewerLookingAlongZ) {
    std::vector<Kest::Vertex> vertices;
    std::vector<uint32_t> indices;
    Kest::BuildDistortionMesh(EKXR_Eye::Left, kUnitView, kWholeTexture, vertices, indices);
    // 64 × 64 cells × 2 triangles × 3 indices = 24576.
    ASSERT_EQ(indices.size(), 24576u);
    // The first cell uses vertices 0 and 1 on row 0 and 65 and 66 on row 1. The last cell starts
    // at 63 × 65 + 63 = 4158 and ends at 64 × 65 + 64 = 4224.
    EXPECT_EQ(std::vector<uint32_t>(indices.begin(), indices.begin() + 6),
              (std::vector<uint32_t>{0, 66, 1, 0, 65, 66}));
    EXPECT_EQ(std::vector<uint32_t>(indices.end() - 6, indices.end()),
              (std::vector<uint32_t>{4158, 4224, 4159, 4158, 4223, 4224}));
    for (size_t i = 0; i < indices.size(); i += 3) {
        const float* a = vertices[indices[i]].position;
        const float* b = vertices[indices[i + 1]].position;
        const float* c = vertices[indices[i + 2]].position;
        // z is the cross product of two edges in x and y. For the first triangle (0, 66, 1) it is
        // -dx·dy, which is negative, meaning clockwise with x right and y up.
        const float z = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        ASSERT_LT(z, 0.0f) << "triangle " << i / 3;
    }
}

// Lists that held a mesh before hold exactly one afterwards, and the eye changes nothing.
TEST(DistortionMesh, RebuildingReplacesAndBothEyesAreAlike) {
    std::vector<Kest::Vertex> left;
    std::vector<uint32_t> leftIndices;
    Kest::BuildDistortionMesh(EKXR_Eye::Left, kUnitView, kWholeTexture, left, leftIndices);
    // The right lists start out holding a full mesh. Rebuilding into them must leave exactly one
    // mesh's worth, not an appended second one.
    std::vector<Kest::Vertex> right = left;
    std::vector<uint32_t> rightIndices = leftIndices;
    Kest::BuildDistortionMesh(EKXR_Eye::Right, kUnitView, kWholeTexture, right, rightIndices);
    ASSERT_EQ(right.size(), 4225u);
    ASSERT_EQ(rightIndices.size(), 24576u);
    // A byte comparison, so every field of every vertex must match exactly between the eyes, not
    // just within a tolerance.
    EXPECT_EQ(std::memcmp(left.data(), right.data(), left.size() * sizeof(Kest::Vertex)), 0);
    EXPECT_EQ(leftIndices, rightIndices);
}

} // namespace
