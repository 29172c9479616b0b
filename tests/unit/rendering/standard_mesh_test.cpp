// The ready-made meshes: quads with texture rectangles, the quad that fills a camera's view, the cube, and
// that every builder goes through the backend's CreateMesh.
#include <gtest/gtest.h>

#include "scene_fixture.h"

#include <glm/geometric.hpp>

#include <cmath>

#include <string>
#include <vector>

namespace {

// One expected corner: its position, and the single texture coordinate pair that all three of the
// vertex's uv channels must carry.
struct ExpectedVertex {
    glm::vec3 position;
    glm::vec2 uv;
};

// Asserts the vertex count first, so the loop never indexes past either vector. Positions pass
// within tolerance; with the default 0, EXPECT_NEAR passes only on exact equality. The uvs are
// compared exactly, and chroma must be 1 on every vertex.
void ExpectVertices(const Kest::IMesh& mesh, const std::vector<ExpectedVertex>& expected,
                    const std::string& name, float tolerance = 0.0f) {
    ASSERT_EQ(mesh.vertices.size(), expected.size()) << name;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Kest::Vertex& got = mesh.vertices[i];
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(got.position[axis], expected[i].position[axis], tolerance)
                << name << ", vertex " << i << ", axis " << axis;
        }
        // The three channels are walked as pointers to two floats each, and every one of them must
        // hold the same expected pair.
        for (const float* uv : {got.uvR, got.uvG, got.uvB}) {
            EXPECT_EQ(uv[0], expected[i].uv.x) << name << ", vertex " << i;
            EXPECT_EQ(uv[1], expected[i].uv.y) << name << ", vertex " << i;
        }
        EXPECT_EQ(got.chroma, 1.0f) << name << ", vertex " << i;
    }
}

// The normal of each triangle by the winding rule: (second - first) x (third - first).
std::vector<glm::vec3> Normals(const Kest::IMesh& mesh) {
    std::vector<glm::vec3> normals;
    // The i + 2 guard drops a trailing group of fewer than three indices. For example, 6 indices
    // give i = 0 and 3, which is two normals.
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const auto at = [&](size_t k) {
            const float* p = mesh.vertices[mesh.indices[i + k]].position;
            return glm::vec3(p[0], p[1], p[2]);
        };
        // Not normalised: callers only look at a sign, either of z or of a dot product, and the
        // length does not change that.
        normals.push_back(glm::cross(at(1) - at(0), at(2) - at(0)));
    }
    return normals;
}

// Two triangles that share corners 0 and 2 along the diagonal.
const std::vector<uint32_t> kQuadIndices = {0, 1, 2, 2, 3, 0};

// The rectangle's four numbers land on the corners as (x0, y1), (x0, y0), (x1, y0), (x1, y1),
// going bottom-left, top-left, top-right, bottom-right. So {0.25, 0.5, 0.75, 1.0} puts (0.25, 1.0)
// at (-1, -1). Swapping the x values in the "reversed" case mirrors the picture left to right.
// Every quad lies on z = 1.
TEST_F(SceneTest, QuadsTakeTheirTextureRectangle) {
    struct QuadCase {
        const char* name;
        std::shared_ptr<Kest::IMesh> mesh;
        std::vector<ExpectedVertex> vertices;
    };
    const QuadCase cases[] = {
        {"unit",
         backend->CreateUnitQuad(),
         {{{-1, -1, 1}, {0, 1}}, {{-1, 1, 1}, {0, 0}}, {{1, 1, 1}, {1, 0}}, {{1, -1, 1}, {1, 1}}}},
        {"rectangle",
         backend->CreateQuad({0.25f, 0.5f, 0.75f, 1.0f}),
         {{{-1, -1, 1}, {0.25f, 1.0f}},
          {{-1, 1, 1}, {0.25f, 0.5f}},
          {{1, 1, 1}, {0.75f, 0.5f}},
          {{1, -1, 1}, {0.75f, 1.0f}}}},
        {"reversed mirrors",
         backend->CreateQuad({1.0f, 0.0f, 0.0f, 1.0f}),
         {{{-1, -1, 1}, {1, 1}}, {{-1, 1, 1}, {1, 0}}, {{1, 1, 1}, {0, 0}}, {{1, -1, 1}, {0, 1}}}},
    };
    for (const QuadCase& quad : cases) {
        ExpectVertices(*quad.mesh, quad.vertices, quad.name);
        EXPECT_EQ(quad.mesh->indices, kQuadIndices) << quad.name;
        // Both triangles face a viewer looking along +z.
        for (const glm::vec3& normal : Normals(*quad.mesh)) {
            // Traced on the unit quad: (corner 1 - corner 0) = (0, 2, 0) and (corner 2 - corner 0)
            // = (2, 2, 0). Their cross product has z = 0*2 - 2*2 = -4, which is below 0.
            EXPECT_LT(normal.z, 0.0f) << quad.name;
        }
    }
}

TEST_F(SceneTest, AFullScreenQuadFillsTheCamerasViewOneUnitAhead) {
    auto camera = backend->CreateCamera(backend->CreateViewport());
    auto quad = backend->CreateFullScreenQuad(camera);
    // The expected half-width is 2560 / 1440, about 1.7778, for the viewport that CreateViewport
    // gives. The half-height stays 1.
    const float wide = 2560.0f / 1440.0f;
    ExpectVertices(
        *quad,
        {{{-wide, -1, 1}, {0, 1}}, {{-wide, 1, 1}, {0, 0}}, {{wide, 1, 1}, {1, 0}}, {{wide, -1, 1}, {1, 1}}},
        "full screen", 1e-4f);
    EXPECT_EQ(quad->indices, kQuadIndices);

    // From a camera that moved and turned, the corners are still one unit ahead of it, where it looks.
    camera->position = {0.5f, -1.0f, 2.0f};
    // The first three parts square to 0.04 + 0.09 + 0.01 = 0.14. The last one, sqrt(0.86), about
    // 0.927, makes the orientation unit length.
    camera->SetOrientation(0.2f, -0.3f, 0.1f, std::sqrt(1.0f - 0.14f));
    quad = backend->CreateScreenQuad(camera, {0, 0, 1, 1});
    for (size_t i = 0; i < 4; ++i) {
        const float* p = quad->vertices[i].position;
        // Taking each world-space corner back through the camera's view matrix must land it at z =
        // 1, x = ±wide and y = ±1, whatever the camera's position and turn.
        const glm::vec4 seen = camera->view * glm::vec4(p[0], p[1], p[2], 1.0f);
        EXPECT_NEAR(seen.z, 1.0f, 1e-4f) << i;
        EXPECT_NEAR(std::abs(seen.x), wide, 1e-4f) << i;
        EXPECT_NEAR(std::abs(seen.y), 1.0f, 1e-4f) << i;
    }

    // Without a camera there is no view to fill.
    EXPECT_TRUE(backend->CreateFullScreenQuad(nullptr)->vertices.empty());
}

TEST_F(SceneTest, TheCubeHasEightCornersAndFacesInwards) {
    auto cube = backend->CreateCube();
    ExpectVertices(*cube,
                   {{{-1, -1, 1}, {0, 1}},
                    {{-1, 1, 1}, {0, 1}},
                    {{1, 1, 1}, {1, 0}},
                    {{1, -1, 1}, {1, 1}},
                    {{-1, -1, -1}, {0, 1}},
                    {{-1, 1, -1}, {0, 1}},
                    {{1, 1, -1}, {1, 0}},
                    {{1, -1, -1}, {1, 1}}},
                   "cube");
    // 36 indices make 12 triangles, two for each of the six faces. The first six repeat the quad's
    // order.
    const std::vector<uint32_t> indices = {0, 1, 2, 2, 3, 0, 5, 4, 7, 7, 6, 5, 4, 0, 3, 3, 7, 4,
                                           1, 5, 6, 6, 2, 1, 4, 5, 1, 1, 0, 4, 3, 2, 6, 6, 7, 3};
    EXPECT_EQ(cube->indices, indices);
    // Each face's normal points back at the centre.
    const std::vector<glm::vec3> normals = Normals(*cube);
    for (size_t triangle = 0; triangle < normals.size(); ++triangle) {
        const float* p = cube->vertices[cube->indices[triangle * 3]].position;
        // A negative dot with one of the triangle's own corners means the normal points toward the
        // origin. For the first triangle, (0, 0, -4) · (-1, -1, 1) = -4.
        EXPECT_LT(glm::dot(normals[triangle], glm::vec3(p[0], p[1], p[2])), 0.0f) << triangle;
    }
}

// A backend that makes its meshes another way replaces CreateMesh (and the two quads) only.
class CountingBackend : public TestBackend {
public:
    // Each override counts, then forwards to the base, so the builders still get real meshes while
    // the test sees which virtual calls they made.
    std::shared_ptr<Kest::IMesh> CreateMesh(std::vector<Kest::Vertex> vertices,
                                            std::vector<uint32_t> indices) override {
        ++meshes;
        return TestBackend::CreateMesh(std::move(vertices), std::move(indices));
    }
    std::shared_ptr<Kest::IMesh> CreateQuad(const Kest::float4& uvRect) override {
        ++quads;
        return TestBackend::CreateQuad(uvRect);
    }
    std::shared_ptr<Kest::IMesh> CreateScreenQuad(std::shared_ptr<Kest::ICamera> camera,
                                                  const Kest::float4& uvRect) override {
        ++screenQuads;
        return TestBackend::CreateScreenQuad(std::move(camera), uvRect);
    }
    int meshes = 0;
    int quads = 0;
    int screenQuads = 0;
};

// Five builder calls give four CreateMesh calls. Two CreateQuad calls come from the unit quad and
// the direct call. One CreateScreenQuad call comes from the full-screen quad. So those builders
// reach the overridable methods rather than calling the base ones directly.
TEST_F(SceneTest, EveryBuilderGoesThroughTheBackendsOwnCreateMesh) {
    CountingBackend counting;
    // Borrows the fixture's device and context, because the builders need them to make meshes.
    counting.device = device;
    counting.context = context;
    counting.CreateUnitQuad();
    counting.CreateQuad({0, 0, 1, 1});
    counting.CreateFullScreenQuad(counting.CreateCamera(counting.CreateViewport()));
    counting.CreateCube();
    counting.CreateEmptyMesh();
    EXPECT_EQ(counting.meshes, 4);
    EXPECT_EQ(counting.quads, 2);
    EXPECT_EQ(counting.screenQuads, 1);
    // Cleared before counting goes out of scope, so it ends up holding none of the fixture's
    // objects.
    counting.device = nullptr;
    counting.context = nullptr;
}

} // namespace
