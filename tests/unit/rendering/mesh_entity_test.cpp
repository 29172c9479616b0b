// Meshes and entities: the buffers a mesh makes and draws from, meshes without geometry or with grown lists,
// and the bytes of the 80-byte entity constants.
#include <gtest/gtest.h>

#include "scene_fixture.h"
#include "scoped_setting.h"

#include "../../../src/Rendering/Transform.h"

#include <glm/matrix.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The entity constants at register b1 start with a float4x4 matrix followed by alpha, which is the
// start of the layout the constants tests read back. PShader paints green with the entity's alpha.
constexpr const char* kSolidShader = R"(
cbuffer CameraConstantsBuffer : register(b0) { float4x4 camera_VP; };
cbuffer EntityConstantsBuffer : register(b1) { float4x4 entity_Xform; float1 alpha; };
float4 main(float4 position : POSITION) : SV_Position { return mul(position, mul(entity_Xform, camera_VP)); }
float4 PShader() : SV_Target { return float4(0, 1, 0, alpha); }
)";

// Vertex i is at (i, -i, 0.5). Each vertex holds 10 floats (40 bytes), so float 10 of a buffer is
// vertex 1's x.
std::vector<Kest::Vertex> Corners(int count) {
    std::vector<Kest::Vertex> vertices(count);
    for (int i = 0; i < count; ++i) {
        vertices[i] = {{float(i), float(-i), 0.5f}, {0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}, 1.0f};
    }
    return vertices;
}

// The Com members take the references that the IAGet calls hand out and release them when this
// struct is destroyed.
struct BoundGeometry {
    Com<ID3D11Buffer> vertices;
    Com<ID3D11Buffer> indices;
    UINT stride = 0;
    DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
};

class MeshTest : public SceneTest {
protected:
    // Reads back the slot-0 vertex buffer, the index buffer and the topology that the last Draw
    // left on the context.
    BoundGeometry Bound() {
        BoundGeometry bound;
        UINT offset = 0;
        context->IAGetVertexBuffers(0, 1, &bound.vertices, &bound.stride, &offset);
        UINT indexOffset = 0;
        context->IAGetIndexBuffer(&bound.indices, &bound.indexFormat, &indexOffset);
        context->IAGetPrimitiveTopology(&bound.topology);
        return bound;
    }
};

TEST_F(MeshTest, FourVerticesAndSixIndicesMakeDynamicBuffersDrawnAsATriangleList) {
    const std::vector<Kest::Vertex> vertices = Corners(4);
    const std::vector<uint32_t> indices = {0, 1, 2, 2, 3, 0};
    auto mesh = backend->CreateMesh(vertices, indices);
    EXPECT_EQ(mesh->vertices.size(), 4u);
    mesh->Draw();

    BoundGeometry bound = Bound();
    ASSERT_TRUE(bound.vertices && bound.indices);
    // 40 bytes per vertex. The buffer sizes below are 4 * 40 = 160 and 6 indices * 4 bytes = 24.
    EXPECT_EQ(bound.stride, 40u);
    EXPECT_EQ(bound.indexFormat, DXGI_FORMAT_R32_UINT);
    EXPECT_EQ(bound.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    D3D11_BUFFER_DESC description{};
    bound.vertices->GetDesc(&description);
    EXPECT_EQ(description.ByteWidth, 160u);
    EXPECT_EQ(description.Usage, D3D11_USAGE_DYNAMIC);
    EXPECT_EQ(description.BindFlags, UINT(D3D11_BIND_VERTEX_BUFFER));
    EXPECT_EQ(description.CPUAccessFlags, UINT(D3D11_CPU_ACCESS_WRITE));
    bound.indices->GetDesc(&description);
    EXPECT_EQ(description.ByteWidth, 24u);
    EXPECT_EQ(description.BindFlags, UINT(D3D11_BIND_INDEX_BUFFER));

    const std::vector<uint8_t> vertexBytes = ReadBuffer(bound.vertices);
    ASSERT_EQ(vertexBytes.size(), 160u);
    EXPECT_EQ(std::memcmp(vertexBytes.data(), vertices.data(), 160), 0);
    const std::vector<uint8_t> indexBytes = ReadBuffer(bound.indices);
    ASSERT_EQ(indexBytes.size(), 24u);
    EXPECT_EQ(std::memcmp(indexBytes.data(), indices.data(), 24), 0);
}

// Direct3D has no zero-byte buffers: a mesh without geometry makes none and draws nothing.
TEST_F(MeshTest, EmptyMeshesMakeNoBuffersAndDrawNothing) {
    // These are three ways to have no geometry: no lists at all, empty lists, and vertices without
    // indices.
    auto never = backend->CreateEmptyMesh();
    auto emptied = backend->CreateMesh({}, {});
    auto noIndices = backend->CreateMesh(Corners(3), {});
    for (const auto& mesh : {never, emptied, noIndices}) {
        mesh->UpdateBuffers();
        mesh->Draw();
        // A null here means no vertex buffer was bound, which holds only because nothing in this
        // test bound one earlier.
        EXPECT_EQ(Bound().vertices.get(), nullptr);
    }
}

TEST_F(MeshTest, UpdatingRewritesInPlaceAndGrowsBuffersForLongerLists) {
    auto mesh = backend->CreateMesh(Corners(3), {0, 1, 2});
    mesh->Draw();
    // The raw pointer is used only to compare identity; it is not released through it.
    ID3D11Buffer* const first = Bound().vertices.get();

    mesh->vertices[1].position[0] = 7.0f;
    mesh->UpdateBuffers();
    mesh->Draw();
    BoundGeometry bound = Bound();
    EXPECT_EQ(bound.vertices.get(), first);
    // Float 10 is vertex 1's x, so the value written above reached the buffer that was already
    // there.
    EXPECT_EQ(Floats(ReadBuffer(bound.vertices))[10], 7.0f);

    // Lists that grew get buffers large enough for them.
    mesh->vertices = Corners(6);
    // Six vertices need 6 * 40 = 240 bytes and six indices need 24, more than the 120 and 12 bytes
    // the first lists needed.
    mesh->indices = {0, 1, 2, 3, 4, 5};
    mesh->UpdateBuffers();
    mesh->Draw();
    BoundGeometry grown = Bound();
    const std::vector<uint8_t> vertexBytes = ReadBuffer(grown.vertices);
    ASSERT_EQ(vertexBytes.size(), 240u);
    EXPECT_EQ(std::memcmp(vertexBytes.data(), mesh->vertices.data(), 240), 0);
    EXPECT_EQ(ReadBuffer(grown.indices).size(), 24u);

    // A mapping that fails writes nothing.
    mesh->vertices[0].position[0] = 99.0f;
    {
        // This setting lasts only for this block, so only this UpdateBuffers sees the failing Map.
        ScopedSetting failing("KEST_SIM_D3D11_FAIL", "Map");
        mesh->UpdateBuffers();
    }
    // Vertex 0's x was 0 from Corners and stays 0, not 99.
    EXPECT_EQ(Floats(ReadBuffer(grown.vertices))[0], 0.0f);
}

// `change` runs before the draw. withParent decides whether the entity is drawn through
// DrawWithParent with `parent`.
struct ConstantsCase {
    const char* name;
    void (*change)(Kest::IEntity& entity);
    bool withParent;
    glm::mat4 parent;
    glm::mat4 expectedXform;
    float expectedAlpha;
};

// The 80 bytes are 20 floats: the transposed 4x4 transform, alpha, and three floats expected to be
// 1. "moved without update" shows that a new position reaches the constants only after
// Transform::Update. With a parent, the expected matrix is parent * transpose(moved).
TEST_F(SceneTest, EntityConstantsCarryTheTransposedTransformAndTheAlpha) {
    BindTarget(4, 4);
    glm::mat4 moved(1.0f);
    moved[3] = glm::vec4(1, 2, 3, 1);
    glm::mat4 parent(2.0f);
    // This makes parent non-symmetric, so the order of the product changes the result.
    parent[0][1] = 5.0f;
    const ConstantsCase cases[] = {
        {"new", [](Kest::IEntity&) {}, false, {}, glm::mat4(1.0f), 1.0f},
        {"alpha", [](Kest::IEntity& e) { e.SetAlpha(0.5f); }, false, {}, glm::mat4(1.0f), 0.5f},
        {"moved without update",
         [](Kest::IEntity& e) {
             e.GetTransform()->position = {1, 2, 3};
         },
         false,
         {},
         glm::mat4(1.0f),
         1.0f},
        {"moved",
         [](Kest::IEntity& e) {
             e.GetTransform()->position = {1, 2, 3};
             e.GetTransform()->Update();
         },
         false,
         {},
         glm::transpose(moved),
         1.0f},
        {"parent first",
         [](Kest::IEntity& e) {
             e.GetTransform()->position = {1, 2, 3};
             e.GetTransform()->Update();
         },
         true, parent, parent * glm::transpose(moved), 1.0f},
    };
    auto mesh = backend->CreateMesh(Corners(3), {0, 1, 2});
    auto shader = MakeShader(kSolidShader);
    for (const ConstantsCase& constants : cases) {
        auto entity = backend->CreateEntity();
        entity->SetMesh(mesh);
        entity->SetShader(shader);
        constants.change(*entity);
        if (constants.withParent) {
            entity->DrawWithParent(constants.parent);
        } else {
            entity->Draw();
        }
        // Slot 1 of the vertex stage is the b1 register where the shader reads entity_Xform and
        // alpha.
        const std::vector<float> uploaded = Floats(VertexConstants(1));
        ASSERT_EQ(uploaded.size(), 20u) << constants.name;
        EXPECT_EQ(std::vector<float>(uploaded.begin(), uploaded.begin() + 16),
                  Floats(constants.expectedXform))
            << constants.name;
        EXPECT_EQ(uploaded[16], constants.expectedAlpha) << constants.name;
        EXPECT_EQ(std::vector<float>(uploaded.begin() + 17, uploaded.end()), std::vector<float>(3, 1.0f))
            << constants.name;
        // The shader's texture slot is emptied after the draw.
        Com<ID3D11ShaderResourceView> view;
        context->PSGetShaderResources(0, 1, &view);
        EXPECT_EQ(view.get(), nullptr);
    }
}

// A caller that forgot the mesh or the shader gets nothing drawn, and nothing bound.
TEST_F(SceneTest, AnEntityWithoutMeshOrShaderDrawsNothing) {
    BindTarget(4, 4);
    auto withoutShader = backend->CreateEntity();
    withoutShader->SetMesh(backend->CreateMesh(Corners(3), {0, 1, 2}));
    auto withoutMesh = backend->CreateEntity();
    withoutMesh->SetShader(MakeShader(kSolidShader));
    // The third entity has neither a mesh nor a shader.
    for (const auto& entity : {withoutShader, withoutMesh, backend->CreateEntity()}) {
        entity->Draw();
        EXPECT_TRUE(VertexConstants(1).empty());
    }
    // The pixel is still all zeros, so none of the three entities drew anything.
    EXPECT_EQ(ReadPixel(device, context, target, 2, 2), (Rgba{0, 0, 0, 0}));
}

TEST_F(SceneTest, CreatingAnEntityLogsTheSizeOfItsConstants) {
    testing::internal::CaptureStdout();
    auto entity = backend->CreateEntity();
    const std::string printed = testing::internal::GetCapturedStdout();
    // 80 is the 20 floats checked in the constants test.
    EXPECT_NE(printed.find("Constants struct size: 80\n"), std::string::npos) << printed;
}

} // namespace
