// Whole scenes drawn into a render texture and read back at chosen pixels: a textured quad, a full-screen
// quad seen by a camera that moved and turned, and the cube around a camera.
#include <gtest/gtest.h>

#include "scene_fixture.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

// The entity's constants reach only the vertex stage, which hands the alpha on.
constexpr const char* kTexturedShader = R"(
cbuffer CameraConstantsBuffer : register(b0) { float4x4 camera_VP; };
cbuffer EntityConstantsBuffer : register(b1) { float4x4 entity_Xform; float1 alpha; };
Texture2D diffuseTexture : register(t0);
SamplerState diffuseSampler : register(s0);
struct VOut { float4 position : SV_Position; float2 uv : TEXCOORD0; float alpha : TEXCOORD1; };
VOut main(float4 position : POSITION, float2 uv : TEXCOORD0) {
    VOut result;
    result.position = mul(position, mul(entity_Xform, camera_VP));
    result.uv = uv;
    result.alpha = alpha;
    return result;
}
float4 PShader(VOut input) : SV_Target {
    return float4(diffuseTexture.Sample(diffuseSampler, input.uv).rgb, input.alpha);
}
)";

// Red where the cube's x is at +-1, green for y, blue for z.
constexpr const char* kFaceShader = R"(
cbuffer CameraConstantsBuffer : register(b0) { float4x4 camera_VP; };
cbuffer EntityConstantsBuffer : register(b1) { float4x4 entity_Xform; float1 alpha; };
struct VOut { float4 position : SV_Position; float3 local : TEXCOORD0; };
VOut main(float4 position : POSITION) {
    VOut result;
    result.position = mul(position, mul(entity_Xform, camera_VP));
    result.local = position.xyz;
    return result;
}
float4 PShader(VOut input) : SV_Target {
    return float4(step(0.999, abs(input.local)), 1);
}
)";

const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kWhite{255, 255, 255, 255};
const Rgba kMagenta{255, 0, 255, 255};

class SceneImageTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        target = backend->CreateRenderTexture(64, 64, false, "");
        ASSERT_TRUE(target->IsValid());
        target->SetClearColor(1, 0, 1, 1);
        target->Clear();
        target->BindTarget();
        camera = backend->CreateCamera(target->GetViewport());
    }

    void TearDown() override {
        camera.reset();
        target.reset();
        SceneTest::TearDown();
    }

    // Red, green / blue, white, with the top row first; each quarter 2 x 2 texels, so that filtering inside a
    // quarter keeps its colour.
    std::shared_ptr<Kest::ITexture> Quarters() {
        std::vector<Rgba> pixels;
        for (const auto& [left, right] : {std::pair{kRed, kGreen}, std::pair{kBlue, kWhite}}) {
            for (int row = 0; row < 2; ++row) {
                pixels.insert(pixels.end(), {left, left, right, right});
            }
        }
        return MakeTexture(4, 4, pixels);
    }

    void Draw(std::shared_ptr<Kest::IMesh> mesh, std::shared_ptr<Kest::IShader> shader) {
        auto entity = backend->CreateEntity();
        entity->SetMesh(std::move(mesh));
        entity->SetShader(std::move(shader));
        camera->Bind();
        entity->Draw();
    }

    Rgba At(UINT x, UINT y) {
        return ReadPixel(device, context, target->GetTexture()->GetNativeTexture(), x, y);
    }

    void ExpectQuarters(const char* name) {
        EXPECT_EQ(At(16, 16), kRed) << name;
        EXPECT_EQ(At(48, 16), kGreen) << name;
        EXPECT_EQ(At(16, 48), kBlue) << name;
        EXPECT_EQ(At(48, 48), kWhite) << name;
    }

    std::shared_ptr<Kest::IRenderTexture> target;
    std::shared_ptr<Kest::ICamera> camera;
};

// A square 90-degree camera sees exactly the unit quad at z = 1: the image's top row at the top.
TEST_F(SceneImageTest, ATexturedQuadFillsASquareNinetyDegreeView) {
    auto shader = MakeShader(kTexturedShader);
    shader->SetTexture(Quarters());
    Draw(backend->CreateUnitQuad(), shader);
    ExpectQuarters("unit quad");
}

TEST_F(SceneImageTest, AFullScreenQuadFillsTheViewOfAMovedAndTurnedCamera) {
    camera->position = {0.5f, -1.0f, 2.0f};
    camera->SetOrientation(0.2f, -0.3f, 0.1f, std::sqrt(1.0f - 0.14f));
    auto shader = MakeShader(kTexturedShader);
    shader->SetTexture(Quarters());
    Draw(backend->CreateFullScreenQuad(camera), shader);
    ExpectQuarters("full-screen quad");
    EXPECT_NE(At(1, 1), kMagenta);
    EXPECT_NE(At(62, 62), kMagenta);
}

// From the centre, looking between +z and +x: the z = +1 face on the left, the x = +1 face on the right. A
// cube wound the wrong way would be culled and leave the clear colour.
TEST_F(SceneImageTest, TheCubeSurroundsACameraAtItsCentre) {
    camera->target = {1.0f, 0.0f, 1.0f};
    camera->UpdateView();
    Draw(backend->CreateCube(), MakeShader(kFaceShader));
    EXPECT_EQ(At(16, 32), kBlue);
    EXPECT_EQ(At(48, 32), kRed);
    // Looking up and down, the top and bottom faces.
    EXPECT_EQ(At(32, 1), kGreen);
    EXPECT_EQ(At(32, 62), kGreen);
}

// Pattern meshes lie at z = 1, where the square view spans -1 to +1: facing the camera, they cover the
// centre; the octagon's cut corners and the area outside the unit circle keep the clear colour.
TEST_F(SceneImageTest, TheOctagonAndACircleFaceTheCameraAndLeaveTheCornersClear) {
    Draw(backend->CreateOctagon(), MakeShader(kFaceShader));
    EXPECT_NE(At(32, 32), kMagenta);
    EXPECT_NE(At(16, 2), kMagenta); // by the top edge, short of the cut
    EXPECT_EQ(At(2, 2), kMagenta);
    EXPECT_EQ(At(61, 61), kMagenta);

    target->Clear();
    backend->AddCircle(1.0f, 32, 0);
    Draw(backend->CreateCircleMesh(), MakeShader(kFaceShader));
    EXPECT_NE(At(32, 32), kMagenta);
    EXPECT_EQ(At(6, 6), kMagenta);
    EXPECT_EQ(At(57, 6), kMagenta);
}

} // namespace
