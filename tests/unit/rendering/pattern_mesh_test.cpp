// The circle and ring lists and the pattern meshes, as the backend hands them to CreateMesh.
#include <gtest/gtest.h>

#include "../../../src/Rendering/Backend_D3D.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace {

struct Lists {
    std::vector<Kest::Vertex> vertices;
    std::vector<uint32_t> indices;
};

// Keeps what each builder hands to CreateMesh; makes no Direct3D objects.
class RecordingBackend : public Kest::Backend_D3D {
public:
    using Backend_D3D::circleIndices;
    using Backend_D3D::circleVertices;
    using Backend_D3D::ringIndices;
    using Backend_D3D::ringVertices;

    // Records the lists and returns no mesh, so these tests see only what the builders pass in.
    std::shared_ptr<Kest::IMesh> CreateMesh(std::vector<Kest::Vertex> vertices,
                                            std::vector<uint32_t> indices) override {
        meshes.push_back({std::move(vertices), std::move(indices)});
        return nullptr;
    }

    // One entry per CreateMesh call, in call order.
    std::vector<Lists> meshes;
};

// Every pattern vertex lies on z = 1, all three texture coordinates copy its x and y, and chroma
// is 1.
void ExpectPatternVertex(const Kest::Vertex& v, float x, float y, const std::string& name) {
    EXPECT_NEAR(v.position[0], x, 1e-6f) << name;
    EXPECT_NEAR(v.position[1], y, 1e-6f) << name;
    EXPECT_EQ(v.position[2], 1.0f) << name;
    for (const float* uv : {v.uvR, v.uvG, v.uvB}) {
        EXPECT_EQ(uv[0], v.position[0]) << name;
        EXPECT_EQ(uv[1], v.position[1]) << name;
    }
    EXPECT_EQ(v.chroma, 1.0f) << name;
}

// The mean of `count` vertices from `first`: the centre of a circle of evenly spread points.
glm::vec2 Centre(const std::vector<Kest::Vertex>& vertices, size_t first, size_t count) {
    // The four points (1, 0), (0, 1), (-1, 0) and (0, -1) average to (0, 0).
    glm::vec2 sum(0.0f);
    for (size_t i = first; i < first + count; ++i) {
        sum += glm::vec2(vertices[i].position[0], vertices[i].position[1]);
    }
    return sum / float(count);
}

TEST(PatternMeshes, CirclesAreFansThatLaterCirclesFollow) {
    RecordingBackend backend;
    // Called before any AddCircle, it passes empty lists.
    backend.CreateCircleMesh();
    ASSERT_EQ(backend.meshes.size(), 1u);
    EXPECT_TRUE(backend.meshes[0].vertices.empty());
    EXPECT_TRUE(backend.meshes[0].indices.empty());

    // Radius 1 with four segments places points at 0, 90, 180 and 270 degrees. The fan uses vertex
    // 0 as its pivot, giving 4 - 2 = 2 triangles.
    backend.AddCircle(1.0f, 4, 0);
    const float points[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    ASSERT_EQ(backend.circleVertices.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        ExpectPatternVertex(backend.circleVertices[i], points[i][0], points[i][1],
                            "point " + std::to_string(i));
    }
    EXPECT_EQ(backend.circleIndices, (std::vector<uint32_t>{1, 0, 2, 2, 0, 3}));

    // Nothing for no segments; offset 2 centres the circle at (2, 2), and its fan follows the first's
    // vertices.
    backend.AddCircle(1.0f, 0, 0);
    backend.AddCircle(1.0f, -3, 0);
    // The four new vertices start at index 4, so this circle's fan is the first one's indices
    // shifted by 4.
    backend.AddCircle(1.0f, 4, 2);
    ASSERT_EQ(backend.circleVertices.size(), 8u);
    ExpectPatternVertex(backend.circleVertices[4], 3.0f, 2.0f, "offset");
    ExpectPatternVertex(backend.circleVertices[5], 2.0f, 3.0f, "offset");
    EXPECT_EQ(backend.circleIndices, (std::vector<uint32_t>{1, 0, 2, 2, 0, 3, 5, 4, 6, 6, 4, 7}));

    // The mesh copies the lists, which keep their contents.
    backend.CreateCircleMesh();
    backend.CreateCircleMesh();
    ASSERT_EQ(backend.meshes.size(), 3u);
    EXPECT_EQ(backend.meshes[1].indices, backend.circleIndices);
    EXPECT_EQ(backend.meshes[2].indices, backend.circleIndices);
    EXPECT_EQ(backend.meshes[2].vertices.size(), 8u);
}

TEST(PatternMeshes, RingsJoinEachSegmentToTheNext) {
    RecordingBackend backend;
    // For each segment the outer vertex comes first, then the inner one. Segment s joins vertices
    // 2s and 2s+1 to the next pair, and the last segment wraps back to 0 and 1. That gives 4
    // segments * 2 triangles = 24 indices.
    backend.AddRing(1.0f, 2.0f, 4, 0);
    ASSERT_EQ(backend.ringVertices.size(), 8u);
    ExpectPatternVertex(backend.ringVertices[0], 2.0f, 0.0f, "outer 0");
    ExpectPatternVertex(backend.ringVertices[1], 1.0f, 0.0f, "inner 0");
    ExpectPatternVertex(backend.ringVertices[2], 0.0f, 2.0f, "outer 1");
    ExpectPatternVertex(backend.ringVertices[3], 0.0f, 1.0f, "inner 1");
    EXPECT_EQ(backend.ringIndices, (std::vector<uint32_t>{1, 0, 3, 3, 0, 2, 3, 2, 5, 5, 2, 4,
                                                          5, 4, 7, 7, 4, 6, 7, 6, 1, 1, 6, 0}));
    // A second ring follows the first's vertices; under 3 segments a ring has no triangles.
    backend.AddRing(1.0f, 2.0f, 3, 0);
    EXPECT_EQ(std::vector<uint32_t>(backend.ringIndices.begin() + 24, backend.ringIndices.begin() + 30),
              (std::vector<uint32_t>{9, 8, 11, 11, 8, 10}));
    const size_t indices = backend.ringIndices.size();
    backend.AddRing(1.0f, 2.0f, 2, 0);
    EXPECT_EQ(backend.ringVertices.size(), 18u);
    EXPECT_EQ(backend.ringIndices.size(), indices);
    backend.CreateRingMesh();
    ASSERT_EQ(backend.meshes.size(), 1u);
    EXPECT_EQ(backend.meshes[0].vertices.size(), 18u);
}

TEST(PatternMeshes, TheOctagonIsAFanOfTheCutSquare) {
    RecordingBackend backend;
    backend.CreateOctagon();
    ASSERT_EQ(backend.meshes.size(), 1u);
    const Lists& octagon = backend.meshes[0];
    const float corners[8][2] = {{-0.5f, -1}, {0.5f, -1}, {1, -0.5f}, {1, 0.5f},
                                 {0.5f, 1},   {-0.5f, 1}, {-1, 0.5f}, {-1, -0.5f}};
    ASSERT_EQ(octagon.vertices.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        ExpectPatternVertex(octagon.vertices[i], corners[i][0], corners[i][1], "corner " + std::to_string(i));
    }
    // It is a fan about corner 0: 8 - 2 = 6 triangles.
    EXPECT_EQ(octagon.indices, (std::vector<uint32_t>{1, 0, 2, 2, 0, 3, 3, 0, 4, 4, 0, 5, 5, 0, 6, 6, 0, 7}));
}

TEST(PatternMeshes, ConcentricSquaresShrinkAndStepDownLeft) {
    RecordingBackend backend;
    // 400 vertices make 100 four-corner diamonds.
    backend.CreateConcentricSquares({0.5f, 0.25f}, 1.0f);
    ASSERT_EQ(backend.meshes.size(), 1u);
    const Lists& squares = backend.meshes[0];
    ASSERT_EQ(squares.vertices.size(), 400u);
    EXPECT_EQ(squares.indices.size(), 1176u);
    EXPECT_EQ(std::vector<uint32_t>(squares.indices.begin(), squares.indices.begin() + 9),
              (std::vector<uint32_t>{1, 0, 3, 4, 3, 6, 5, 4, 7}));
    // The first diamond: radius 1.9975 about the centre moved by (-0.0025, -0.0025), corners on its axes.
    ExpectPatternVertex(squares.vertices[0], 0.4975f + 1.9975f, 0.2475f, "first corner");
    ExpectPatternVertex(squares.vertices[1], 0.4975f, 0.2475f + 1.9975f, "second corner");
    // Each diamond's radius shrinks by 0.0025 and its centre moves by (-0.0025, -0.0025). The
    // second diamond's first corner is therefore at x = (0.5 - 0.005) + 1.995.
    ExpectPatternVertex(squares.vertices[4], 0.495f + 1.995f, 0.245f, "second diamond");

    // A size of zero or below still makes a mesh, but an empty one, recorded at index 1 and 2.
    backend.CreateConcentricSquares({0.0f, 0.0f}, 0.0f);
    backend.CreateConcentricSquares({0.0f, 0.0f}, -1.0f);
    for (size_t i : {1, 2}) {
        EXPECT_TRUE(backend.meshes[i].vertices.empty());
        EXPECT_TRUE(backend.meshes[i].indices.empty());
    }
}

TEST(PatternMeshes, ACircleTrailStepsByItsDirection) {
    // Toward the viewer, three quarters of 10 is 7.5, and the test expects 7 circles.
    struct TrailCase {
        glm::vec3 direction;
        size_t circles;
        glm::vec2 step;
    };
    const TrailCase cases[] = {
        {{0, 0, 1}, 7, {-0.01f, -0.01f}}, // three quarters of the count towards the viewer
        {{1, 0, 0}, 10, {0.01f, 0.0f}},
        {{0, 1, 0}, 10, {0.0f, 0.01f}},
    };
    for (const TrailCase& c : cases) {
        RecordingBackend backend;
        backend.CreateCircleTrail(c.direction, 10, 1.0f, 4.0f);
        ASSERT_EQ(backend.meshes.size(), 1u);
        const Lists& trail = backend.meshes[0];
        // The trail's circles, then the spiral's 100 (radius 2 shrinking by 0.0025 stays positive).
        ASSERT_EQ(trail.vertices.size(), 4 * (c.circles + 100));
        for (size_t k = 0; k < c.circles; ++k) {
            const glm::vec2 centre = Centre(trail.vertices, 4 * k, 4);
            // Circle k sits at (k + 1) steps, so the first circle is already one step from the
            // origin.
            EXPECT_NEAR(centre.x, c.step.x * float(k + 1), 1e-5f) << k;
            EXPECT_NEAR(centre.y, c.step.y * float(k + 1), 1e-5f) << k;
        }
        // Two strips, the second beginning again at k = 0.
        EXPECT_EQ(trail.indices[0], 1u);
        // With 10 circles this is 3 * 32 = 96. With 7 circles it is 3 * 20 = 60.
        const size_t first = 3 * (4 * c.circles - 8);
        EXPECT_EQ(std::vector<uint32_t>(trail.indices.begin() + first, trail.indices.begin() + first + 3),
                  (std::vector<uint32_t>{1, 0, 3}));
    }
}

TEST(PatternMeshes, DiscsSitOnTheCircleWithOneAxisDividedByTheAspect) {
    RecordingBackend backend;
    // The first two calls differ only in the flag that picks which axis is divided. The third call
    // also moves the centre to (1, 3).
    backend.CreateDiscsOnCircle(false, 2.0f, 4, 8, 0.05f, 1.0f, 0.0f, 0.0f);
    backend.CreateDiscsOnCircle(true, 2.0f, 4, 8, 0.05f, 1.0f, 0.0f, 0.0f);
    backend.CreateDiscsOnCircle(false, 2.0f, 4, 8, 0.05f, 1.0f, 1.0f, 3.0f);
    ASSERT_EQ(backend.meshes.size(), 3u);
    const Lists& divideX = backend.meshes[0];
    ASSERT_EQ(divideX.vertices.size(), 32u);
    // Disc 0 sits at (1, 0) on the circle, so dividing x by 2 gives 0.5. Disc 1 sits at (0, 1),
    // and with x divided its y stays 1.
    EXPECT_NEAR(Centre(divideX.vertices, 0, 8).x, 0.5f, 1e-5f);
    EXPECT_NEAR(Centre(divideX.vertices, 8, 8).y, 1.0f, 1e-5f);
    const Lists& divideY = backend.meshes[1];
    EXPECT_NEAR(Centre(divideY.vertices, 0, 8).x, 1.0f, 1e-5f);
    EXPECT_NEAR(Centre(divideY.vertices, 8, 8).y, 0.5f, 1e-5f);
    // About another centre, the point on the circle is divided: ((1 + 1) / 2, 3).
    const glm::vec2 moved = Centre(backend.meshes[2].vertices, 0, 8);
    EXPECT_NEAR(moved.x, 1.0f, 1e-5f);
    EXPECT_NEAR(moved.y, 3.0f, 1e-5f);
    // The strip of 32 - 16 triangles ends in the closing triangle (16, 17, 1).
    EXPECT_EQ(divideX.indices.size(), 3u * 17);
    EXPECT_EQ(std::vector<uint32_t>(divideX.indices.end() - 3, divideX.indices.end()),
              (std::vector<uint32_t>{16, 17, 1}));
}

// Every index within the vertices, whole triangles, whatever the counts.
void ExpectWellFormed(const Lists& mesh, const std::string& name) {
    // The mesh must hold whole triangles and every index must name an existing vertex, even when a
    // count is odd, fractional, zero or negative.
    EXPECT_EQ(mesh.indices.size() % 3, 0u) << name;
    for (uint32_t index : mesh.indices) {
        ASSERT_LT(index, mesh.vertices.size()) << name;
    }
}

TEST(PatternMeshes, AnySegmentCountGivesWellFormedMeshesPromptly) {
    const auto start = std::chrono::steady_clock::now();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The trail takes these floats directly, including 2.4, NaN and both infinities. The other
    // builders get them truncated, so 2.4 becomes 2 and the non-finite values become 0.
    for (float segments : {-1.0f, 0.0f, 1.0f, 2.0f, 2.4f, 3.0f, 5.0f, nan, infinity, -infinity}) {
        const std::string name = "segments " + std::to_string(segments);
        // The integer builders take the finite counts, as a caller's conversion would give them.
        const int whole = std::isfinite(segments) ? int(segments) : 0;
        RecordingBackend backend;
        for (int discCount : {0, 1, 3, 7}) {
            // Odd and even disc counts alternate the divided axis, so both branches run for each
            // segment count.
            backend.CreateDiscsOnCircle(discCount % 2 == 0, 1.5f, discCount, whole, 0.1f, 1.0f, 0.0f, 0.0f);
        }
        for (const glm::vec3& direction : {glm::vec3(0, 0, 1), glm::vec3(1, 0, 0), glm::vec3(0, 0, -1)}) {
            backend.CreateCircleTrail(direction, 5, 0.01f, segments);
        }
        backend.AddCircle(1.0f, whole, 0);
        backend.AddCircle(1.0f, whole, 1);
        backend.AddRing(1.0f, 2.0f, whole, 0);
        backend.AddRing(1.0f, 2.0f, whole, 1);
        backend.CreateCircleMesh();
        backend.CreateRingMesh();
        for (const Lists& mesh : backend.meshes) {
            ExpectWellFormed(mesh, name);
        }
    }
    // Well under the time a runaway loop would take; the margin is wide on purpose.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(PatternMeshes, ImpossibleSizesThrowBeforeAnythingIsAppended) {
    RecordingBackend backend;
    // Both calls must throw before CreateMesh, which is why meshes is expected to stay empty.
    EXPECT_THROW(backend.CreateCircleTrail({0, 0, 0}, 10, 0.1f, 1e30f), std::bad_alloc);
    EXPECT_THROW(backend.CreateDiscsOnCircle(false, 1.0f, 1 << 30, 1 << 30, 0.1f, 1.0f, 0.0f, 0.0f),
                 std::bad_alloc);
    EXPECT_TRUE(backend.meshes.empty());
}

} // namespace
